// scaestepmvt_: undivided weighted sums of a t M-step. Per component i, with
// w_j = tau[j, i], the t weight wt_j = wt[j, i] and d_j = x_j - mu_i:
//   summu[k, i]       = sum_j x_jk * w_j * wt_j
//   sumsigma[r, c, i] = sum_j d_jr * d_jc * w_j * wt_j   (r <= c, mirrored)
// The t M-step divides the location sums by sumtauwt and the scatter by
// sumtau (the scatter about its new location).
#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void scaestepmvt_(const double *x, const int *n, const int *p, const int *g,
                             const double *tau, const double *wt, const double *mu,
                             double *summu, double *sumsigma) {
  using mvmix::index_t;
  const index_t nn = *n, pp = *p;
  for (index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *u = mvmix::column(wt, nn, i);
    const double *m = mvmix::column(mu, pp, i);
    double *s = mvmix::slice(sumsigma, pp, i);
    for (index_t k = 0; k < pp; ++k) {
      const double *xk = mvmix::column(x, nn, k);
      double acc = 0.0;
      for (index_t j = 0; j < nn; ++j) acc += xk[j] * w[j] * u[j];
      summu[k + pp * i] = acc;
    }
    for (index_t c = 0; c < pp; ++c) {
      const double *xc = mvmix::column(x, nn, c);
      for (index_t r = 0; r <= c; ++r) {
        const double *xr = mvmix::column(x, nn, r);
        double acc = 0.0;
        for (index_t j = 0; j < nn; ++j)
          acc += (xr[j] - m[r]) * (xc[j] - m[c]) * w[j] * u[j];
        s[mvmix::at(r, c, pp)] = acc;
        s[mvmix::at(c, r, pp)] = acc;
      }
    }
  }
}
