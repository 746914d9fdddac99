// oldmyrevsort_: R's own descending sort with a companion index vector.
#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" void oldmyrevsort_(double *v, int *idx, const int *m) { Rf_revsort(v, idx, *m); }
