// Registration of the routines that R's .C can call, with their argument
// counts and types, so that a call with the wrong number of arguments or a
// wrong type is an R error instead of a crash. The routine lists live in the
// routines_*.inc files, one per subsystem. Routines that take values or a
// function pointer (R_zeroin2, R_zeroin, Zeroin_, Tequ, SingularityHandler)
// cannot be called through .C and are not registered; dynamic lookup is
// switched off so that .C cannot reach them by name either.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "entry/register.h"
#include "mvmix.h"

#define MVMIX_ROUTINE(name, ...) static R_NativePrimitiveArgType name##_types[] = {__VA_ARGS__};
#include "entry/routines_kernel.inc"
#include "entry/routines_mixture.inc"
#include "entry/routines_normal_t.inc"
#include "entry/routines_skew_normal.inc"
#include "entry/routines_skew_t.inc"
#include "entry/routines_entry.inc"
#undef MVMIX_ROUTINE

// The detour through void (*)(void) is the generic function-pointer type.
#define MVMIX_ROUTINE(name, ...) \
  {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), \
   static_cast<int>(sizeof(name##_types) / sizeof(name##_types[0])), name##_types},
static const R_CMethodDef c_routines[] = {
#include "entry/routines_kernel.inc"
#include "entry/routines_mixture.inc"
#include "entry/routines_normal_t.inc"
#include "entry/routines_skew_normal.inc"
#include "entry/routines_skew_t.inc"
#include "entry/routines_entry.inc"
    {nullptr, nullptr, 0, nullptr}};
#undef MVMIX_ROUTINE

// The .Call entries of the fitting engine (arguments are R objects).
#define MVMIX_CALL(name, nargs) \
  {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), nargs},
static const R_CallMethodDef call_routines[] = {
    MVMIX_CALL(mvmix_engine_fit, 6)
    MVMIX_CALL(mvmix_engine_estep, 4)
    MVMIX_CALL(mvmix_engine_sums, 5)
    MVMIX_CALL(mvmix_engine_mstep, 5)
    MVMIX_CALL(mvmix_engine_fit_map, 5)
    MVMIX_CALL(mvmix_engine_start_moments, 4)
    MVMIX_CALL(mvmix_engine_positive_definite, 1)
    MVMIX_CALL(mvmix_engine_agglomerate, 4)
    MVMIX_CALL(mvmix_engine_kmeans, 3)
    MVMIX_CALL(mvmix_engine_ward, 1)
    MVMIX_CALL(mvmix_engine_runs, 6)
    MVMIX_CALL(mvmix_engine_searches, 3)
    MVMIX_CALL(mvmix_engine_partitions, 2)
    {nullptr, nullptr, 0}};
#undef MVMIX_CALL

namespace mvmix {

void register_routines(DllInfo *dll) {
  R_registerRoutines(dll, c_routines, call_routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
}

}  // namespace mvmix
