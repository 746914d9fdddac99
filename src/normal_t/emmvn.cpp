// emmvn_: EM iteration for a normal mixture from the given starting values,
// with the log-likelihood trace in lk (see run_em for the stopping rule).
#include "mixture/em_loop.h"
#include "mvmix.h"

extern "C" void emmvn_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma, double *tau,
                       double *sumtau, double *loglik, double *lk, int *status, const int *maxit,
                       const double *tol) {
  mvmix::run_em([&] { estepmvn_(x, n, p, g, prop, mu, sigma, tau, sumtau, loglik, status); },
                [&] { mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma); }, loglik, lk,
                status, *maxit, *tol);
}
