// mstepmst_: skew-t M-step, one simultaneous update from the incoming
// locations mu and skewness vectors delta. With d = x_j - mu:
//   sigma = sum tau (ew d d^T - ewu (d delta^T + delta d^T) + ewu2 delta delta^T) / sumtau
// (each pair a <= b once, mirrored), then the covariance structure unless it
// is unrestricted (code 3), then
//   mu    = sum tau (ew x_j - ewu delta) / sumew
//   delta = sum tau ewu (x_j - mu) / sumewu2.
// An empty component (sumtau below 2) gets zeros; the degrees of freedom are
// updated by the EM loop, not here.
#include "kernel/colmajor.h"
#include "mixture/empty_component.h"
#include "mvmix.h"

using mvmix::at;
using mvmix::column;
using mvmix::index_t;

extern "C" void mstepmst_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *ew,
                          const double *ewu, const double *ewu2, const double *sumtau,
                          const double *sumew, const double *sumewu2, double *mu,
                          double *sigma, double *delta) {
  const index_t nn = *n, pp = *p;

  for (index_t i = 0; i < *g; ++i) {
    const double *t = column(tau, nn, i), *e = column(ew, nn, i);
    const double *eu = column(ewu, nn, i), *eu2 = column(ewu2, nn, i);
    const double *mu_i = column(mu, pp, i), *delta_i = column(delta, pp, i);
    double *sigma_i = mvmix::slice(sigma, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    for (index_t a = 0; a < pp; ++a) {
      const double *xa = column(x, nn, a);
      for (index_t b = a; b < pp; ++b) {
        const double *xb = column(x, nn, b);
        double s = 0.0;
        for (index_t j = 0; j < nn; ++j) {
          const double da = xa[j] - mu_i[a], db = xb[j] - mu_i[b];
          s += t[j] * (e[j] * da * db - eu[j] * db * delta_i[a] - eu[j] * da * delta_i[b] +
                       eu2[j] * delta_i[a] * delta_i[b]);
        }
        const double v = empty ? 0.0 : s / sumtau[i];
        sigma_i[at(a, b, pp)] = v;
        sigma_i[at(b, a, pp)] = v;
      }
    }
  }

  if (*covtype != 3) getcov_(sigma, sumtau, n, p, g, covtype);

  for (index_t i = 0; i < *g; ++i) {
    const double *t = column(tau, nn, i), *e = column(ew, nn, i), *eu = column(ewu, nn, i);
    double *mu_i = column(mu, pp, i), *delta_i = column(delta, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    for (index_t a = 0; a < pp; ++a) {
      const double *xa = column(x, nn, a);
      const double m0 = mu_i[a], d0 = delta_i[a];
      double sa = 0.0, sb = 0.0;
      for (index_t j = 0; j < nn; ++j) {
        sa += t[j] * (e[j] * xa[j] - d0 * eu[j]);
        sb += t[j] * eu[j] * (xa[j] - m0);
      }
      mu_i[a] = empty ? 0.0 : sa / sumew[i];
      delta_i[a] = empty ? 0.0 : sb / sumewu2[i];
    }
  }
}
