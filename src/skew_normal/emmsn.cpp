// emmsn_: EM iteration for a skew-normal mixture from the given starting
// values, with the log-likelihood trace in lk (see run_em for the stopping
// rule and the status codes 0, 1, 12, 13). Each iteration is the E-step of
// estepmsn_ then the M-step of mstepmsn_, on scratch obtained once for all
// iterations; the E-step's pass over the rows also forms the M-step's
// location sums (the same sums, formed once). Without that scratch the first
// E-step fails as the density routine does without its own: status 12, lk
// all zero, parameters unchanged.
#include "mixture/em_loop.h"
#include "mvmix.h"
#include "skew_normal/steps.h"

extern "C" void emmsn_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma,
                       double *delta, double *tau, double *eu, double *eu2, double *sumtau,
                       double *sumeu2, double *loglik, double *lk, int *status,
                       const int *maxit, const double *tol) {
  if (*maxit <= 0) {
    *status = 0;
    return;
  }
  mvmix::SkewNormalWork work(*p, *g);
  if (!work.ok()) {
    mvmix::run_em_without_scratch(loglik, lk, status, *maxit, *tol, true);
    return;
  }
  bool have = false;
  mvmix::run_em(
      [&] {
        have = mvmix::skew_normal_estep(x, *n, *p, *g, prop, mu, sigma, delta, tau, eu, eu2,
                                        sumtau, sumeu2, loglik, status, work, true);
      },
      [&] {
        mvmix::skew_normal_mstep(x, n, p, g, covtype, tau, eu, eu2, sumtau, sumeu2, mu, sigma,
                                 delta, work, have);
      },
      loglik, lk, status, *maxit, *tol);
}
