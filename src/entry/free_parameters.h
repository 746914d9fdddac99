// Number of free parameters of a fitted mixture, for AIC and BIC:
// d = base(covtype) + extra(family). The base counts g locations of p values,
// g - 1 free proportions and the covariance parameters of the structure (one
// common full matrix, one common diagonal, g full matrices, g diagonals or g
// single variances); the family adds g degrees of freedom (t, skew-t) and g
// skewness vectors of p values (skew-normal, skew-t). An unknown code adds 0.
// p (p + 1) is even, so the halving is exact. Counted in index_t so that
// g * p * (p + 1) cannot overflow int.
#ifndef MVMIX_ENTRY_FREE_PARAMETERS_H
#define MVMIX_ENTRY_FREE_PARAMETERS_H

#include "kernel/colmajor.h"

namespace mvmix {

inline index_t free_parameters(int covtype, int family, int p, int g) {
  const index_t pp = p, gg = g;
  index_t base = 0;
  switch (covtype) {
    case 1: base = gg * pp + (gg - 1) + pp * (pp + 1) / 2; break;
    case 2: base = gg * pp + (gg - 1) + pp; break;
    case 3: base = gg * pp + (gg - 1) + gg * (pp * (pp + 1) / 2); break;
    case 4: base = 2 * gg * pp + (gg - 1); break;
    case 5: base = gg * pp + 2 * gg - 1; break;
    default: base = 0; break;
  }
  index_t extra = 0;
  switch (family) {
    case 2: extra = gg; break;
    case 3: extra = gg * pp; break;
    case 4: extra = gg + gg * pp; break;
    default: extra = 0; break;
  }
  return base + extra;
}

}  // namespace mvmix

#endif
