// denmst3_: the skew-t density pass of denmst2_ with the conditional
// expectation eu as well, followed by the posterior probabilities and the
// log-likelihood (gettau_ turns den into tau in place). Status 23: the
// posterior step failed; after a density failure it does not run.
#include "mvmix.h"
#include "skew_t/density.h"

extern "C" void denmst3_(const double *x, const int *n, const int *p, const int *g,
                         const double *prop, const double *mu, const double *sigma,
                         const double *dof, const double *delta, double *den, double *ew,
                         double *dofcontrib, double *ewu, double *ewu2, double *eu,
                         double *loglik, int *status, const int *dofflag) {
  const mvmix::SkewTMoments moments{ew, dofcontrib, ewu, ewu2, eu, dofflag};
  mvmix::skew_t_density(x, *n, *p, *g, mu, sigma, dof, delta, den, &moments, status);
  if (*status != 0) return;
  *loglik = 0.0;
  gettau_(den, prop, loglik, n, g, status);
  if (*status != 0) *status = 23;
}
