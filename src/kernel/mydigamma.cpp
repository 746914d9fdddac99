// mydigamma_: digamma function at z, from R's mathematics library.
#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" double mydigamma_(const double *z) { return Rf_digamma(*z); }
