// skew_: start values of the skewness vectors from a partition, by the sign of
// a third-moment ratio per component and variable.
//
// For a component with sumtau > 2 (strictly), variable k gets
//   m3 = sum_j (tau_j * (x_jk - mu_k))^3   (the weight is cubed with the deviation)
//   r  = (m3 / sumtau) / sigma_kk          (the variance itself, not its 3/2 power)
// and delta_k = 0 when |r| <= 0.1, 5 when r > 0.1, -5 otherwise (a NaN ratio,
// from a zero variance, fails the first two tests and gives -5). A component
// with sumtau <= 2 gets a zero skewness vector. Only delta is written.
#include <cmath>

#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void skew_(const double *x, const int *n, const int *p, const int *g,
                      const double *tau, const double *sumtau, const double *mu,
                      const double *sigma, double *delta) {
  const mvmix::index_t nn = *n, pp = *p;
  for (mvmix::index_t i = 0; i < *g; ++i) {
    const double *t = mvmix::column(tau, nn, i);
    const double *m = mvmix::column(mu, pp, i);
    const double *s = mvmix::slice(sigma, pp, i);
    double *d = mvmix::column(delta, pp, i);
    for (mvmix::index_t k = 0; k < pp; ++k) {
      if (!(sumtau[i] > 2.0)) {
        d[k] = 0.0;
        continue;
      }
      const double *xk = mvmix::column(x, nn, k);
      double m3 = 0.0;
      for (mvmix::index_t j = 0; j < nn; ++j) m3 += std::pow(t[j] * (xk[j] - m[k]), 3.0);
      const double r = (m3 / sumtau[i]) / s[mvmix::at(k, k, pp)];
      if (std::fabs(r) <= 0.1)
        d[k] = 0.0;
      else if (r > 0.1)
        d[k] = 5.0;
      else
        d[k] = -5.0;
    }
  }
}
