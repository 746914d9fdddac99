// estepmsn_: skew-normal E-step. Log-densities into tau and the latent
// moments eu, eu2 (as denmsn2_), posteriors and loglik as gettau_ with the
// incoming proportions, then per component sumtau = sum tau and
// sumeu2 = sum tau * eu2, and the new proportions (0 for an empty component;
// all sums and proportions 0 when n <= 0). Status 2: density failure (or no
// scratch), 3: posterior failure; the sums and prop are then untouched. One
// blocked pass over the rows (skew_normal_estep).
#include "mvmix.h"
#include "skew_normal/steps.h"

extern "C" void estepmsn_(const double *x, const int *n, const int *p, const int *g,
                          double *prop, const double *mu, const double *sigma,
                          const double *delta, double *tau, double *eu, double *eu2,
                          double *sumtau, double *sumeu2, double *loglik, int *status) {
  mvmix::SkewNormalWork work(*p, *g);
  if (!work.ok()) {
    *loglik = 0.0;
    *status = 2;  // the density routine's scratch
    return;
  }
  mvmix::skew_normal_estep(x, *n, *p, *g, prop, mu, sigma, delta, tau, eu, eu2, sumtau, sumeu2,
                           loglik, status, work, false);
}
