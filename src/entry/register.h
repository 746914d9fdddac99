// Registration of the library's .C routines with R.
#ifndef MVMIX_ENTRY_REGISTER_H
#define MVMIX_ENTRY_REGISTER_H

#include <R_ext/Rdynload.h>

namespace mvmix {

// Registers the routine table with the loaded library and switches off the
// lookup of unregistered symbols.
void register_routines(DllInfo *dll);

}  // namespace mvmix

#endif
