// Entry hooks R calls when it loads the shared library: R_init_<name> for
// <name>.so, that is mvmix.so of the installed package and libmvmix.so of
// the CMake build. Both register the routine table.
#include <R_ext/Rdynload.h>

#include "entry/register.h"

extern "C" void R_init_mvmix(DllInfo *dll) { mvmix::register_routines(dll); }
extern "C" void R_init_libmvmix(DllInfo *dll) { mvmix::register_routines(dll); }
