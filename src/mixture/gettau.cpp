// gettau_: posterior probabilities and mixture log-likelihood from the n x g
// component log-densities in den, overwritten in place by tau.
//
// Row by row: b_k = log(prop_k) + den_jk for components with prop_k > 0 (0.0
// marks a component that takes no part), shifted by the row's largest such
// term s (as nonzeromax_ finds it) before exponentiation, so very negative
// log-densities do not underflow. loglik accumulates log(S) + s with S the
// shifted row sum. Status 6: a row with no usable component; 7: a
// normalising sum below 1. The rows are taken in blocks (posterior_block),
// in order, so a failure leaves the rows before it converted.
#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "mixture/posterior_block.h"
#include "mvmix.h"

extern "C" void gettau_(double *den, const double *prop, double *loglik, const int *n, const int *g,
                        int *status) {
  *status = 0;
  *loglik = 0.0;
  if (*n <= 0) return;
  const mvmix::index_t nn = *n, rows = mvmix::block_rows(1);
  mvmix::PosteriorWork w(rows, *g);
  if (!w.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  w.set_proportions(prop);
  for (mvmix::index_t j0 = 0; j0 < nn; j0 += rows) {
    const mvmix::index_t m = nn - j0 < rows ? nn - j0 : rows;
    mvmix::index_t failed = 0;
    const int s = mvmix::posterior_block(den, nn, j0, m, loglik, &failed, w);
    if (s != 0) {
      *status = s;
      return;
    }
  }
}
