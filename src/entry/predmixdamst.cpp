// predmixdamst_: posterior membership probabilities of observations under a
// given skew-t mixture: log-densities into tau, then gettau_ in place (the
// log-likelihood is discarded). Status 22: the density failed (11 or 22);
// 23: the posterior step failed.
#include "mvmix.h"

extern "C" void predmixdamst_(const double *x, const int *n, const int *p, const int *g,
                              const double *prop, const double *mu, const double *sigma,
                              const double *dof, const double *delta, double *tau,
                              int *status) {
  *status = 0;
  denmst_(x, n, p, g, mu, sigma, dof, delta, tau, status);
  if (*status != 0) {
    *status = 22;
    return;
  }
  double loglik = 0.0;
  gettau_(tau, prop, &loglik, n, g, status);
  if (*status != 0) *status = 23;
}
