// mydnorm_: standard normal density at z (not logged), from R's mathematics library.
#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" double mydnorm_(const double *z) { return Rf_dnorm4(*z, 0.0, 1.0, 0); }
