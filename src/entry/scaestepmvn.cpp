// scaestepmvn_: undivided weighted sums of a normal M-step. Per component i,
// with w_j = tau[j, i] and d_j = x_j - mu_i (mu as given):
//   summu[k, i]      = sum_j x_jk * w_j
//   sumsigma[r, c, i] = sum_j d_jr * d_jc * w_j   (r <= c, mirrored)
// Dividing by sumtau gives the M-step's location, and, when mu is that new
// location, its scale matrix (before the empty-component rule and getcov_).
#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void scaestepmvn_(const double *x, const int *n, const int *p, const int *g,
                             const double *tau, const double *mu, double *summu,
                             double *sumsigma) {
  using mvmix::index_t;
  const index_t nn = *n, pp = *p;
  for (index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *m = mvmix::column(mu, pp, i);
    double *s = mvmix::slice(sumsigma, pp, i);
    for (index_t k = 0; k < pp; ++k) {
      const double *xk = mvmix::column(x, nn, k);
      double acc = 0.0;
      for (index_t j = 0; j < nn; ++j) acc += xk[j] * w[j];
      summu[k + pp * i] = acc;
    }
    for (index_t c = 0; c < pp; ++c) {
      const double *xc = mvmix::column(x, nn, c);
      for (index_t r = 0; r <= c; ++r) {
        const double *xr = mvmix::column(x, nn, r);
        double acc = 0.0;
        for (index_t j = 0; j < nn; ++j) acc += (xr[j] - m[r]) * (xc[j] - m[c]) * w[j];
        s[mvmix::at(r, c, pp)] = acc;
        s[mvmix::at(c, r, pp)] = acc;
      }
    }
  }
}
