// scaestepmst_: undivided weighted sums of a skew-t M-step. Per component i,
// with w_j = tau[j, i], the conditional expectations ew_j, ewu_j, ewu2_j of
// row j, d_j = x_j - mu_i and delta = delta_i (both as given):
//   summu[k, i]       = sum_j (ew_j x_jk - delta_k ewu_j) w_j
//   sumdelta[k, i]    = sum_j d_jk (w_j ewu_j)
//   sumsigma[r, c, i] = sum_j (d_jr d_jc ew_j - d_jc delta_r ewu_j
//                              - d_jr delta_c ewu_j + ewu2_j delta_r delta_c) w_j
// The M-step divides them by sumew, sumewu2 and sumtau, all three taken about
// the entry mu and delta.
#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void scaestepmst_(const double *x, const int *n, const int *p, const int *g,
                             const double *tau, const double *ew, const double *ewu,
                             const double *ewu2, const double *mu, const double *delta,
                             double *summu, double *sumdelta, double *sumsigma) {
  using mvmix::index_t;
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
      for (index_t j = 0; j < nn; ++j) {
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
        for (index_t j = 0; j < nn; ++j) {
          const double dr = xr[j] - m[r], dc = xc[j] - m[c];
          acc += (dr * dc * a[j] - dc * dl[r] * b[j] - dr * dl[c] * b[j] + b2[j] * dl[r] * dl[c]) * w[j];
        }
        s[mvmix::at(r, c, pp)] = acc;
        s[mvmix::at(c, r, pp)] = acc;
      }
    }
  }
}
