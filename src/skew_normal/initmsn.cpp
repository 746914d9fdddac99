// initmsn_: starting values of a skew-normal mixture from a hard partition:
// the 0/1 posterior matrix, one normal M-step (group means and scatter
// matrices with the covariance structure), skewness start values from skew_,
// then maxit skew-normal E/M rounds (an E-step failure returns its own status
// 2 or 3). spare1..3 are not read.
#include "mixture/em_loop.h"
#include "mixture/partition_start.h"
#include "mvmix.h"

extern "C" void initmsn_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, double *prop, double *mu, double *sigma,
                         double *delta, double *tau, double *eu, double *eu2, double *sumtau,
                         double *sumeu2, void *, void *, void *, double *loglik,
                         const int *clust, int *status, const int *maxit) {
  mvmix::partition_start(clust, *n, *g, tau, sumtau, prop);
  mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
  skew_(x, n, p, g, tau, sumtau, mu, sigma, delta);
  mvmix::run_init_rounds(
      [&] {
        estepmsn_(x, n, p, g, prop, mu, sigma, delta, tau, eu, eu2, sumtau, sumeu2, loglik,
                  status);
      },
      [&] { mstepmsn_(x, n, p, g, covtype, tau, eu, eu2, sumtau, sumeu2, mu, sigma, delta); },
      status, *maxit);
}
