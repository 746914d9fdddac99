// estepmvn_: normal E-step. Log-densities into tau, posteriors and loglik by
// gettau_ with the incoming proportions, then the component sizes sumtau and
// the new proportions (0 for an empty component). Status 2: density failure,
// 3: posterior failure; the sums and prop are then untouched.
#include "kernel/colmajor.h"
#include "mixture/empty_component.h"
#include "mvmix.h"

extern "C" void estepmvn_(const double *x, const int *n, const int *p, const int *g,
                          double *prop, const double *mu, const double *sigma, double *tau,
                          double *sumtau, double *loglik, int *status) {
  int inner = 0;
  denmvn_(x, n, p, g, mu, sigma, tau, &inner);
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
    const double *t = mvmix::column(tau, nn, i);
    double s = 0.0;
    for (mvmix::index_t j = 0; j < nn; ++j) s += t[j];
    sumtau[i] = s;
    prop[i] = mvmix::new_proportion(s, static_cast<double>(*n));
  }
  *status = 0;
}
