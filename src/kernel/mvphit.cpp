// mvphit_: Student t distribution function with df degrees of freedom at z,
// lower tail, from R's mathematics library.
#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" double mvphit_(const double *z, const double *df) { return Rf_pt(*z, *df, 1, 0); }
