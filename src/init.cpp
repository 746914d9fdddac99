// Entry hooks R calls when it loads and unloads the shared library:
// R_init_<name> / R_unload_<name> for <name>.so, that is mvmix.so of the
// installed package and libmvmix.so of the CMake build. Loading registers
// the routine table; unloading stops the worker threads.
#include <R_ext/Rdynload.h>

#include "entry/register.h"
#include "threads/pool.h"

extern "C" void R_init_mvmix(DllInfo *dll) { mvmix::register_routines(dll); }
extern "C" void R_init_libmvmix(DllInfo *dll) { mvmix::register_routines(dll); }
extern "C" void R_unload_mvmix(DllInfo *) { mvmix::stop_threads(); }
extern "C" void R_unload_libmvmix(DllInfo *) { mvmix::stop_threads(); }
