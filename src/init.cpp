// Entry hooks R calls when it loads and unloads the shared library:
// R_init_<name> / R_unload_<name> for <name>.so, that is mvmix.so of the
// installed package and libmvmix.so of the CMake build. Loading registers
// the routine table and takes the default thread count (a library that stays
// mapped after an unload keeps its count otherwise); unloading stops the
// worker threads (R finds these hooks only where the library's dynamic
// symbol lookup is on; the package's .onUnload stops them too).
#include <R_ext/Rdynload.h>

#include "entry/register.h"
#include "threads/pool.h"

extern "C" void R_init_mvmix(DllInfo *dll) {
  mvmix::register_routines(dll);
  mvmix::set_thread_count(0);
}
extern "C" void R_init_libmvmix(DllInfo *dll) {
  mvmix::register_routines(dll);
  mvmix::set_thread_count(0);
}
extern "C" void R_unload_mvmix(DllInfo *) { mvmix::stop_threads(); }
extern "C" void R_unload_libmvmix(DllInfo *) { mvmix::stop_threads(); }
