// emmsn_: EM iteration for a skew-normal mixture from the given starting
// values, with the log-likelihood trace in lk (see run_em for the stopping
// rule and the status codes 0, 1, 12, 13).
#include "mixture/em_loop.h"
#include "mvmix.h"

extern "C" void emmsn_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma,
                       double *delta, double *tau, double *eu, double *eu2, double *sumtau,
                       double *sumeu2, double *loglik, double *lk, int *status,
                       const int *maxit, const double *tol) {
  mvmix::run_em(
      [&] {
        estepmsn_(x, n, p, g, prop, mu, sigma, delta, tau, eu, eu2, sumtau, sumeu2, loglik,
                  status);
      },
      [&] { mstepmsn_(x, n, p, g, covtype, tau, eu, eu2, sumtau, sumeu2, mu, sigma, delta); },
      loglik, lk, status, *maxit, *tol);
}
