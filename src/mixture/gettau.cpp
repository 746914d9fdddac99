// gettau_: posterior probabilities and mixture log-likelihood from the n x g
// component log-densities in den, overwritten in place by tau.
//
// Row by row: b_k = log(prop_k) + den_jk for components with prop_k > 0 (0.0
// marks a component that takes no part), shifted by the row's largest such
// term s (nonzeromax_) before exponentiation, so very negative log-densities
// do not underflow. loglik accumulates log(S) + s with S the shifted row sum.
// Status 6: a row with no usable component; 7: a normalising sum below 1.
#include <cmath>

#include "kernel/blas.h"
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mixture/posterior_row.h"
#include "mvmix.h"

extern "C" void gettau_(double *den, const double *prop, double *loglik, const int *n,
                        const int *g, int *status) {
  *status = 0;
  *loglik = 0.0;
  if (*n <= 0) return;
  mvmix::Scratch<double> b(mvmix::count(*g));
  if (!b.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  for (mvmix::index_t j = 0; j < *n; ++j) {
    double s = 0.0, sum = 0.0;
    if (!mvmix::posterior_row(den, prop, *n, *g, j, b.get(), &s, &sum)) {
      *status = 6;
      return;
    }
    *loglik = (std::log(sum) + s) + *loglik;
    if (sum < 1.0) {
      *status = 7;
      return;
    }
    mvmix::store_posterior_row(den, *n, *g, j, b.get(), sum);
  }
}
