// Posterior probabilities of a block of rows, shared by gettau_ and the
// E-steps that convert each block of log-densities while it is in cache.
// Row by row the arithmetic is that of gettau_: b_k = log(prop_k) + den_jk
// for components with prop_k > 0 (0.0 for the others), the shift s = the
// largest b_k that is neither 0.0 nor NaN (0.0 when there is none), the sum
// S of exp(b_k - s) over the components that take part, in increasing k, and
// the row written as b_k * (1/S) (the exponentials come from exp_array).
#ifndef MVMIX_MIXTURE_POSTERIOR_BLOCK_H
#define MVMIX_MIXTURE_POSTERIOR_BLOCK_H

#include "kernel/colmajor.h"
#include "kernel/scratch.h"

namespace mvmix {

// Scratch for blocks of up to `rows` rows (a multiple of 4) and g
// components, with log(prop_k) taken once per call.
struct PosteriorWork {
  PosteriorWork(index_t rows, int g);
  bool ok() const;
  // log(prop[k]) where prop[k] > 0; call before the first block.
  void set_proportions(const double *prop);

  index_t rows;
  int g;
  const double *prop = nullptr;
  Scratch<double> logprop, b, shift, sum, logsum, scale;
};

// Converts rows j0 .. j0+rows-1 of den (n x g) into posteriors, in row order,
// adding (log S + s) + *loglik for each row. Returns 0, or the status of the
// first row that fails, with *failed set to its index: 6 when it has no
// usable component (s = 0.0; not added to *loglik), 7 when S < 1 (added).
// Rows before the failing one are converted; it and the rows after it keep
// their log-densities.
int posterior_block(double *den, index_t n, index_t j0, index_t rows, double *loglik,
                    index_t *failed, PosteriorWork &w);

// The status and the log-likelihood terms of posterior_block for the same
// rows, with den left as it is.
int posterior_block_status(const double *den, index_t n, index_t j0, index_t rows,
                           double *loglik, index_t *failed, PosteriorWork &w);

}  // namespace mvmix

#endif
