// vardofit2: EM fit of a mixture of any family from given starting values,
// then, unless an E-step failed (status 12 or 13), the information criteria
//   aic = -2 loglik + 2 d,   bic = d log(n) - 2 loglik
// with d the number of free parameters and loglik that of the last E-step,
// and the hard labels of the last posterior probabilities. The family's work
// arrays travel in the general slots as for initfit_. With an unknown family
// no loop runs and status is not written.
#include <cmath>

#include "entry/free_parameters.h"
#include "mvmix.h"

extern "C" void vardofit2(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const int *family, double *prop, double *mu,
                          double *sigma, double *dof, double *delta, double *tau,
                          double *ework1, double *ework2, double *ework3, double *ework4,
                          double *sumtau, double *esum1, double *esum2, double *esum3,
                          double *loglik, double *lk, double *aic, double *bic, int *clust,
                          int *status, const int *maxit, const double *tol) {
  switch (*family) {
    case 1:
      emmvn_(x, n, p, g, covtype, prop, mu, sigma, tau, sumtau, loglik, lk, status, maxit, tol);
      break;
    case 2:
      emmvt_(x, n, p, g, covtype, prop, mu, sigma, dof, tau, ework1, sumtau, esum1, esum3,
             loglik, lk, status, maxit, tol);
      break;
    case 3:
      emmsn_(x, n, p, g, covtype, prop, mu, sigma, delta, tau, ework1, ework2, sumtau, esum1,
             loglik, lk, status, maxit, tol);
      break;
    case 4:
      emmst_(x, n, p, g, covtype, prop, mu, sigma, dof, delta, tau, ework1, ework2, ework3,
             ework4, sumtau, esum1, esum2, esum3, loglik, lk, status, maxit, tol);
      break;
    default:
      break;
  }
  if (*status >= 2) return;
  const double d = static_cast<double>(mvmix::free_parameters(*covtype, *family, *p, *g));
  *aic = -2.0 * *loglik + 2.0 * d;
  *bic = d * std::log(static_cast<double>(*n)) - 2.0 * *loglik;
  tau2clust_(tau, n, g, clust);
}
