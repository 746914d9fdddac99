// initmvn_: starting values of a normal mixture from a hard partition: the
// 0/1 posterior matrix, one normal M-step (group means and scatter matrices
// with the covariance structure), then maxit E/M rounds. spare1..3 are not read.
#include "mixture/em_loop.h"
#include "mixture/partition_start.h"
#include "mvmix.h"

extern "C" void initmvn_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, double *prop, double *mu, double *sigma,
                         double *tau, double *sumtau, void *, void *, void *, double *loglik,
                         const int *clust, int *status, const int *maxit) {
  mvmix::partition_start(clust, *n, *g, tau, sumtau, prop);
  mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
  mvmix::run_init_rounds(
      [&] { estepmvn_(x, n, p, g, prop, mu, sigma, tau, sumtau, loglik, status); },
      [&] { mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma); }, status, *maxit);
}
