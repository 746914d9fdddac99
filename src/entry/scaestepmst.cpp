// scaestepmst_: undivided weighted sums of a skew-t M-step. Per component i,
// with w_j = tau[j, i], the conditional expectations ew_j, ewu_j, ewu2_j of
// row j, d_j = x_j - mu_i and delta = delta_i (both as given):
//   summu[k, i]       = sum_j (ew_j x_jk - delta_k ewu_j) w_j
//   sumdelta[k, i]    = sum_j d_jk (w_j ewu_j)
//   sumsigma[r, c, i] = sum_j (d_jr d_jc ew_j - d_jc delta_r ewu_j
//                              - d_jr delta_c ewu_j + ewu2_j delta_r delta_c) w_j
// The M-step divides them by sumew, sumewu2 and sumtau, all three taken about
// the entry mu and delta.
// A sample of threaded_rows rows is summed in row tasks on the pool, each
// task's sums (the same loops over its rows) added in task order.
#include <algorithm>

#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "kernel/scratch.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace {

using mvmix::index_t;

// The sums of rows j0 .. j1-1.
void row_sums(const double *x, const int *n, const int *p, const int *g, const double *tau,
              const double *ew, const double *ewu, const double *ewu2, const double *mu,
              const double *delta, double *summu, double *sumdelta, double *sumsigma, index_t j0,
              index_t j1) {
  const index_t nn = *n, pp = *p;
  for (index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *a = mvmix::column(ew, nn, i);
    const double *b = mvmix::column(ewu, nn, i);
    const double *b2 = mvmix::column(ewu2, nn, i);
    const double *m = mvmix::column(mu, pp, i);
    const double *dl = mvmix::column(delta, pp, i);
    double *s = mvmix::slice(sumsigma, pp, i);
    for (index_t k = 0; k < pp; ++k) {
      const double *xk = mvmix::column(x, nn, k);
      double loc = 0.0, skw = 0.0;
      for (index_t j = j0; j < j1; ++j) {
        loc += (a[j] * xk[j] - dl[k] * b[j]) * w[j];
        skw += (xk[j] - m[k]) * (w[j] * b[j]);
      }
      summu[k + pp * i] = loc;
      sumdelta[k + pp * i] = skw;
    }
    for (index_t c = 0; c < pp; ++c) {
      const double *xc = mvmix::column(x, nn, c);
      for (index_t r = 0; r <= c; ++r) {
        const double *xr = mvmix::column(x, nn, r);
        double acc = 0.0;
        for (index_t j = j0; j < j1; ++j) {
          const double dr = xr[j] - m[r], dc = xc[j] - m[c];
          acc += (dr * dc * a[j] - dc * dl[r] * b[j] - dr * dl[c] * b[j] + b2[j] * dl[r] * dl[c]) *
                 w[j];
        }
        s[mvmix::at(r, c, pp)] = acc;
        s[mvmix::at(c, r, pp)] = acc;
      }
    }
  }
}

}  // namespace

extern "C" void scaestepmst_(const double *x, const int *n, const int *p, const int *g,
                             const double *tau, const double *ew, const double *ewu,
                             const double *ewu2, const double *mu, const double *delta,
                             double *summu, double *sumdelta, double *sumsigma) {
  const index_t nn = *n, pp = *p, pg = pp * (*g > 0 ? *g : 0);
  if (mvmix::threaded_rows(nn)) {
    const std::size_t size = static_cast<std::size_t>(2 * pg + pg * pp);
    mvmix::Scratch<double> total(size);
    if (total.ok() && mvmix::sum_row_tasks(
                          nn, mvmix::block_rows(*p), size,
                          [&](index_t j0, index_t j1, double *out) {
                            row_sums(x, n, p, g, tau, ew, ewu, ewu2, mu, delta, out + 0 * pg,
                                     out + 1 * pg, out + 2 * pg, j0, j1);
                          },
                          total.get())) {
      const double *t = total.get();
      std::copy(t + 0 * pg, t + 0 * pg + pg, summu);
      std::copy(t + 1 * pg, t + 1 * pg + pg, sumdelta);
      std::copy(t + 2 * pg, t + 2 * pg + pg * pp, sumsigma);
      return;
    }
  }
  row_sums(x, n, p, g, tau, ew, ewu, ewu2, mu, delta, summu, sumdelta, sumsigma, 0, nn);
}
