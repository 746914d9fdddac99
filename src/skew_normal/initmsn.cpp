// initmsn_: starting values of a skew-normal mixture from a hard partition:
// the 0/1 posterior matrix, one normal M-step (group means and scatter
// matrices with the covariance structure), skewness start values from skew_,
// then maxit skew-normal E/M rounds (an E-step failure returns its own status
// 2 or 3; without the rounds' scratch the first E-step fails with 2), on
// scratch obtained once for all rounds. spare1..3 are not read.
#include "mixture/em_loop.h"
#include "mixture/partition_start.h"
#include "mvmix.h"
#include "skew_normal/steps.h"

extern "C" void initmsn_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, double *prop, double *mu, double *sigma,
                         double *delta, double *tau, double *eu, double *eu2, double *sumtau,
                         double *sumeu2, void *, void *, void *, double *loglik,
                         const int *clust, int *status, const int *maxit) {
  mvmix::partition_start(clust, *n, *g, tau, sumtau, prop);
  mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
  skew_(x, n, p, g, tau, sumtau, mu, sigma, delta);
  if (*maxit <= 0) {
    *status = 0;
    return;
  }
  mvmix::SkewNormalWork work(*p, *g);
  if (!work.ok()) {
    *loglik = 0.0;
    *status = 2;
    return;
  }
  bool have = false;
  mvmix::run_init_rounds(
      [&] {
        have = mvmix::skew_normal_estep(x, *n, *p, *g, prop, mu, sigma, delta, tau, eu, eu2,
                                        sumtau, sumeu2, loglik, status, work, true);
      },
      [&] {
        mvmix::skew_normal_mstep(x, n, p, g, covtype, tau, eu, eu2, sumtau, sumeu2, mu, sigma,
                                 delta, work, have);
      },
      status, *maxit);
}
