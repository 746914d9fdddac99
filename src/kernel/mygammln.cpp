// mygammln_: log of the absolute value of the gamma function at z, from R's mathematics library.
#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" double mygammln_(const double *z) { return Rf_lgammafn(*z); }
