// mstepmsn_: skew-normal M-step, in closed form from the E-step's tau, eu,
// eu2, sumtau and sumeu2; then the covariance structure (for every covtype).
//
// Per component and variable k, from the entry values of mu and delta (the
// two updates are simultaneous):
//   delta_k = sum_j ((x_jk - mu_k) eu_j) tau_j / sumeu2,
//   mu_k    = sum_j (x_jk - eu_j delta_k) tau_j / sumtau,
// both zero for an empty component (sumtau < 2). Then, with the new mu and
// delta, the scale matrix
//   sigma_rc = sum_j [(x_jr - mu_r)(x_jc - mu_c) - eu_j delta_r (x_jc - mu_c)
//              - eu_j delta_c (x_jr - mu_r) + eu2_j delta_r delta_c] tau_j / sumtau
// for sumtau strictly above 2, and zero otherwise: a component of size
// exactly 2 keeps new mu and delta but gets a zero scale matrix.
#include "kernel/colmajor.h"
#include "mixture/empty_component.h"
#include "mvmix.h"

extern "C" void mstepmsn_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *eu,
                          const double *eu2, const double *sumtau, const double *sumeu2,
                          double *mu, double *sigma, double *delta) {
  const mvmix::index_t nn = *n, pp = *p;
  for (mvmix::index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *e = mvmix::column(eu, nn, i);
    double *mu_i = mvmix::column(mu, pp, i);
    double *del = mvmix::column(delta, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    for (mvmix::index_t k = 0; k < pp; ++k) {
      const double *xk = mvmix::column(x, nn, k);
      const double m = mu_i[k], d = del[k];
      double A = 0.0, B = 0.0;
      for (mvmix::index_t j = 0; j < nn; ++j) {
        A += ((xk[j] - m) * e[j]) * w[j];
        B += (xk[j] - e[j] * d) * w[j];
      }
      if (empty) {
        mu_i[k] = 0.0;
        del[k] = 0.0;
      } else {
        del[k] = A / sumeu2[i];
        mu_i[k] = B / sumtau[i];
      }
    }
  }

  for (mvmix::index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *e = mvmix::column(eu, nn, i);
    const double *e2 = mvmix::column(eu2, nn, i);
    const double *mu_i = mvmix::column(mu, pp, i);
    const double *del = mvmix::column(delta, pp, i);
    double *sig = mvmix::slice(sigma, pp, i);
    // Strictly above the empty-component threshold, unlike the update above.
    const bool estimated = sumtau[i] > mvmix::kEmptyBelow;
    for (mvmix::index_t c = 0; c < pp; ++c) {
      const double *xc = mvmix::column(x, nn, c);
      for (mvmix::index_t r = 0; r <= c; ++r) {
        const double *xr = mvmix::column(x, nn, r);
        double V = 0.0;
        for (mvmix::index_t j = 0; j < nn; ++j) {
          const double dr = xr[j] - mu_i[r], dc = xc[j] - mu_i[c];
          V += ((((dr * dc - (e[j] * del[r]) * dc) - (e[j] * del[c]) * dr) +
                 e2[j] * (del[r] * del[c])) *
                w[j]);
        }
        const double v = estimated ? V / sumtau[i] : 0.0;
        sig[mvmix::at(r, c, pp)] = v;
        sig[mvmix::at(c, r, pp)] = v;
      }
    }
  }
  getcov_(sigma, sumtau, n, p, g, covtype);
}
