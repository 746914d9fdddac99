// One row of the posterior computation shared by gettau_ and gettau2_.
#ifndef MVMIX_MIXTURE_POSTERIOR_ROW_H
#define MVMIX_MIXTURE_POSTERIOR_ROW_H

#include <cmath>

#include "kernel/blas.h"
#include "kernel/colmajor.h"
#include "mvmix.h"

namespace mvmix {

// Fills b with the shifted terms exp(log(prop_k) + den_jk - s) of row j
// (0.0 for components with prop_k <= 0) and returns the shift s and the row
// sum. Returns false, leaving den untouched, when the row has no usable
// component (s = 0.0).
inline bool posterior_row(const double *den, const double *prop, int n, int g, index_t j,
                          double *b, double *s, double *sum) {
  blas::copy(g, den + j, n, b, 1);
  for (index_t k = 0; k < g; ++k) b[k] = prop[k] > 0 ? std::log(prop[k]) + b[k] : 0.0;
  nonzeromax_(b, &g, s);
  if (*s == 0.0) return false;
  double total = 0.0;
  for (index_t k = 0; k < g; ++k)
    if (prop[k] > 0) {
      b[k] = std::exp(b[k] - *s);
      total = total + b[k];
    }
  *sum = total;
  return true;
}

// Writes b / sum into row j of den (copied, then scaled by 1/sum).
inline void store_posterior_row(double *den, int n, int g, index_t j, const double *b,
                                double sum) {
  blas::copy(g, b, 1, den + j, n);
  blas::scal(g, 1.0 / sum, den + j, n);
}

}  // namespace mvmix

#endif
