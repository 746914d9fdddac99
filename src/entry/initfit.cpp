// initfit_: starting values of a mixture of any family from a hard partition,
// by the family's initialisation. The general slots carry the family's work
// arrays (t: ework1 = wt, esum1 = sumtauwt, esum3 = dofterm; skew-normal:
// ework1..2 = eu, eu2, esum1 = sumeu2; skew-t: ework1..4 = ew, dofcontrib,
// ewu, ewu2, esum1..3 = sumew, sumewu2, dofterm). spare1..3 are passed along
// unread. An unknown family code does nothing beyond status = 0.
#include "mvmix.h"

extern "C" void initfit_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, const int *family, double *prop, double *mu,
                         double *sigma, double *dof, double *delta, double *tau,
                         double *ework1, double *ework2, double *ework3, double *ework4,
                         double *sumtau, double *esum1, double *esum2, double *esum3,
                         void *spare1, void *spare2, void *spare3, double *loglik,
                         const int *clust, int *status, const int *maxit) {
  *status = 0;
  switch (*family) {
    case 1:
      initmvn_(x, n, p, g, covtype, prop, mu, sigma, tau, sumtau, spare1, spare2, spare3,
               loglik, clust, status, maxit);
      break;
    case 2:
      initmvt_(x, n, p, g, covtype, prop, mu, sigma, dof, tau, ework1, sumtau, esum1, esum3,
               spare1, spare2, spare3, loglik, clust, status, maxit);
      break;
    case 3:
      initmsn_(x, n, p, g, covtype, prop, mu, sigma, delta, tau, ework1, ework2, sumtau, esum1,
               spare1, spare2, spare3, loglik, clust, status, maxit);
      break;
    case 4:
      initmst_(x, n, p, g, covtype, prop, mu, sigma, dof, delta, tau, ework1, ework2, ework3,
               ework4, sumtau, esum1, esum2, esum3, spare1, spare2, spare3, loglik, clust,
               status, maxit);
      break;
    default:
      break;
  }
}
