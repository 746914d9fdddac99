// absrng_: smallest and largest absolute diagonal entry of an m x m matrix.
// The first element is read whatever m is; NaN propagates through fmin2/fmax2.
#include <cmath>

#include "kernel/colmajor.h"
#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" void absrng_(const double *a, const int *m, double *amin, double *amax) {
  *amin = std::fabs(a[0]);
  *amax = *amin;
  const mvmix::index_t mm = *m;
  for (mvmix::index_t i = 1; i < mm; ++i) {
    const double t = std::fabs(a[i * (mm + 1)]);
    *amin = Rf_fmin2(t, *amin);
    *amax = Rf_fmax2(t, *amax);
  }
}
