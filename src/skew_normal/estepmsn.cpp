// estepmsn_: skew-normal E-step. Log-densities into tau and the latent
// moments eu, eu2 (denmsn2_), posteriors and loglik by gettau_ with the
// incoming proportions, then per component in one pass sumtau = sum tau and
// sumeu2 = sum tau * eu2, and the new proportions (0 for an empty component;
// all sums and proportions 0 when n <= 0). Status 2: density failure, 3:
// posterior failure; the sums and prop are then untouched.
#include "kernel/colmajor.h"
#include "mixture/empty_component.h"
#include "mvmix.h"

extern "C" void estepmsn_(const double *x, const int *n, const int *p, const int *g,
                          double *prop, const double *mu, const double *sigma,
                          const double *delta, double *tau, double *eu, double *eu2,
                          double *sumtau, double *sumeu2, double *loglik, int *status) {
  *status = 0;
  *loglik = 0.0;
  int inner = 0;
  denmsn2_(x, n, p, g, mu, sigma, delta, tau, eu, eu2, &inner);
  if (inner != 0) {
    *status = 2;
    return;
  }
  gettau_(tau, prop, loglik, n, g, &inner);
  if (inner != 0) {
    *status = 3;
    return;
  }
  const mvmix::index_t nn = *n;
  for (mvmix::index_t i = 0; i < *g; ++i) {
    if (nn <= 0) {
      sumtau[i] = 0.0;
      sumeu2[i] = 0.0;
      prop[i] = 0.0;
      continue;
    }
    const double *t = mvmix::column(tau, nn, i);
    const double *e2 = mvmix::column(eu2, nn, i);
    double st = 0.0, ste2 = 0.0;
    for (mvmix::index_t j = 0; j < nn; ++j) {
      st += t[j];
      ste2 += t[j] * e2[j];
    }
    sumtau[i] = st;
    sumeu2[i] = ste2;
    prop[i] = mvmix::new_proportion(st, static_cast<double>(*n));
  }
}
