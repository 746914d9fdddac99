// scaestepmvt_: undivided weighted sums of a t M-step. Per component i, with
// w_j = tau[j, i], the t weight wt_j = wt[j, i] and d_j = x_j - mu_i:
//   summu[k, i]       = sum_j x_jk * w_j * wt_j
//   sumsigma[r, c, i] = sum_j d_jr * d_jc * w_j * wt_j   (r <= c, mirrored)
// The t M-step divides the location sums by sumtauwt and the scatter by
// sumtau (the scatter about its new location).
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
              const double *wt, const double *mu, double *summu, double *sumsigma, index_t j0,
              index_t j1) {
  const index_t nn = *n, pp = *p;
  for (index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *u = mvmix::column(wt, nn, i);
    const double *m = mvmix::column(mu, pp, i);
    double *s = mvmix::slice(sumsigma, pp, i);
    for (index_t k = 0; k < pp; ++k) {
      const double *xk = mvmix::column(x, nn, k);
      double acc = 0.0;
      for (index_t j = j0; j < j1; ++j) acc += xk[j] * w[j] * u[j];
      summu[k + pp * i] = acc;
    }
    for (index_t c = 0; c < pp; ++c) {
      const double *xc = mvmix::column(x, nn, c);
      for (index_t r = 0; r <= c; ++r) {
        const double *xr = mvmix::column(x, nn, r);
        double acc = 0.0;
        for (index_t j = j0; j < j1; ++j) acc += (xr[j] - m[r]) * (xc[j] - m[c]) * w[j] * u[j];
        s[mvmix::at(r, c, pp)] = acc;
        s[mvmix::at(c, r, pp)] = acc;
      }
    }
  }
}

}  // namespace

extern "C" void scaestepmvt_(const double *x, const int *n, const int *p, const int *g,
                             const double *tau, const double *wt, const double *mu, double *summu,
                             double *sumsigma) {
  const index_t nn = *n, pp = *p, pg = pp * (*g > 0 ? *g : 0);
  if (mvmix::threaded_rows(nn)) {
    const std::size_t size = static_cast<std::size_t>(1 * pg + pg * pp);
    mvmix::Scratch<double> total(size);
    if (total.ok() && mvmix::sum_row_tasks(
                          nn, mvmix::block_rows(*p), size,
                          [&](index_t j0, index_t j1, double *out) {
                            row_sums(x, n, p, g, tau, wt, mu, out + 0 * pg, out + 1 * pg, j0, j1);
                          },
                          total.get())) {
      const double *t = total.get();
      std::copy(t + 0 * pg, t + 0 * pg + pg, summu);
      std::copy(t + 1 * pg, t + 1 * pg + pg * pp, sumsigma);
      return;
    }
  }
  row_sums(x, n, p, g, tau, wt, mu, summu, sumsigma, 0, nn);
}
