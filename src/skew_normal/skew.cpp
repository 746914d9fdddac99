// skew_: start values of the skewness vectors from a partition, by the sign of
// a third-moment ratio per component and variable.
//
// For a component with sumtau > 2 (strictly), variable k gets
//   m3 = sum_j (tau_j * (x_jk - mu_k))^3   (the weight is cubed with the deviation)
//   r  = (m3 / sumtau) / sigma_kk          (the variance itself, not its 3/2 power)
// and delta_k = 0 when |r| <= 0.1, 5 when r > 0.1, -5 otherwise (a NaN ratio,
// from a zero variance, fails the first two tests and gives -5). A component
// with sumtau <= 2 gets a zero skewness vector. Only delta is written.
// A sample of threaded_rows rows has its sums m3 formed in row tasks on the
// pool, each task's sums added in task order (when their scratch is had).
#include <cmath>

#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "kernel/scratch.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace {

using mvmix::index_t;

// The skewness vector of a third-moment ratio (see above).
double skew_start(double r) {
  if (std::fabs(r) <= 0.1) return 0.0;
  return r > 0.1 ? 5.0 : -5.0;
}

// skew_ with the sums m3 of every component (sumtau > 2) and variable formed
// in row tasks; false, with nothing written, when their scratch cannot be
// had.
bool threaded_skew(const double *x, index_t nn, index_t pp, index_t gg, const double *tau,
                   const double *sumtau, const double *mu, const double *sigma, double *delta) {
  mvmix::Scratch<double> m3(static_cast<std::size_t>(pp * gg));
  if (!m3.ok() ||
      !mvmix::sum_row_tasks(
          nn, mvmix::block_rows(static_cast<int>(pp)), static_cast<std::size_t>(pp * gg),
          [&](index_t j0, index_t j1, double *out) {
            for (index_t i = 0; i < gg; ++i) {
              const double *t = mvmix::column(tau, nn, i), *m = mvmix::column(mu, pp, i);
              for (index_t k = 0; k < pp; ++k) {
                double s = 0.0;
                if (sumtau[i] > 2.0) {
                  const double *xk = mvmix::column(x, nn, k);
                  for (index_t j = j0; j < j1; ++j) s += std::pow(t[j] * (xk[j] - m[k]), 3.0);
                }
                out[k + pp * i] = s;
              }
            }
          },
          m3.get()))
    return false;
  for (index_t i = 0; i < gg; ++i) {
    const double *s = mvmix::slice(sigma, pp, i);
    for (index_t k = 0; k < pp; ++k)
      delta[k + pp * i] = sumtau[i] > 2.0
                              ? skew_start((m3[k + pp * i] / sumtau[i]) / s[mvmix::at(k, k, pp)])
                              : 0.0;
  }
  return true;
}

}  // namespace

extern "C" void skew_(const double *x, const int *n, const int *p, const int *g,
                      const double *tau, const double *sumtau, const double *mu,
                      const double *sigma, double *delta) {
  const mvmix::index_t nn = *n, pp = *p;
  if (mvmix::threaded_rows(nn) && threaded_skew(x, nn, pp, *g > 0 ? *g : 0, tau, sumtau, mu,
                                                sigma, delta))
    return;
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
