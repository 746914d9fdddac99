// nonzeromax_: the largest entry of v that is neither 0.0 nor NaN, or 0.0 when
// there is none. Negative entries take part, so the result of an all-negative
// vector is its least negative entry (the shift of a log-sum-exp).
#include <cmath>

#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void nonzeromax_(const double *v, const int *m, double *vmax) {
  *vmax = 0.0;
  const mvmix::index_t mm = *m;
  if (mm <= 0) return;
  for (mvmix::index_t i = 0; i < mm; ++i)
    if (std::fabs(v[i]) > 0) {
      *vmax = v[i];
      break;
    }
  if (mm == 1) return;
  for (mvmix::index_t i = 0; i < mm; ++i)
    if (std::fabs(v[i]) > 0 && v[i] > *vmax) *vmax = v[i];
}
