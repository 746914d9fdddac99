// mvphin_: standard normal distribution function at z, lower tail, from R's mathematics library.
#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" double mvphin_(const double *z) { return Rf_pnorm5(*z, 0.0, 1.0, 1, 0); }
