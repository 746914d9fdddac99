// estepmst_: skew-t E-step. Log-densities and conditional expectations as
// denmst2_ (log-densities into tau), posteriors and loglik as gettau_ with
// the incoming proportions, then per component sumtau = sum tau,
// sumew = sum tau * ew, sumewu2 = sum tau * ewu2 and dofterm =
// sum tau * dofcontrib, and the new proportions (0 for an empty component).
// Status 2: density failure or no scratch (loglik 0); 3: posterior failure
// (sums and prop untouched). One blocked pass over the rows (skew_t_estep).
#include "mvmix.h"
#include "skew_t/steps.h"

extern "C" void estepmst_(const double *x, const int *n, const int *p, const int *g,
                          double *prop, const double *mu, const double *sigma,
                          const double *dof, const double *delta, double *tau, double *ew,
                          double *dofcontrib, double *ewu, double *ewu2, double *sumtau,
                          double *sumew, double *sumewu2, double *dofterm, double *loglik,
                          int *status, const int *dofflag) {
  mvmix::SkewTWork work(*p, *g);
  if (!work.ok()) {
    *loglik = 0.0;
    *status = 2;  // the density routine's scratch
    return;
  }
  mvmix::skew_t_estep(x, *n, *g, prop, mu, sigma, dof, delta, tau, ew, dofcontrib, ewu, ewu2,
                      sumtau, sumew, sumewu2, dofterm, loglik, status, dofflag, work, false);
}
