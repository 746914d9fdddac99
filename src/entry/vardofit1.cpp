// vardofit1: a whole fit from a starting partition: initfit_ (with initmaxit
// E/M rounds), then vardofit2. When the initialisation fails (status 2 or 3)
// the EM loop does not run and lk, aic, bic and clust keep what the caller
// put there; otherwise status is that of the EM loop.
#include "mvmix.h"

extern "C" void vardofit1(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const int *family, double *prop, double *mu,
                          double *sigma, double *dof, double *delta, double *tau,
                          double *ework1, double *ework2, double *ework3, double *ework4,
                          double *sumtau, double *esum1, double *esum2, double *esum3,
                          void *spare1, void *spare2, void *spare3, double *loglik, double *lk,
                          double *aic, double *bic, int *clust, int *status, const int *maxit,
                          const double *tol, const int *initmaxit) {
  int local = 0;
  initfit_(x, n, p, g, covtype, family, prop, mu, sigma, dof, delta, tau, ework1, ework2, ework3,
           ework4, sumtau, esum1, esum2, esum3, spare1, spare2, spare3, loglik, clust, &local,
           initmaxit);
  if (local != 0) {
    *status = local;
    return;
  }
  vardofit2(x, n, p, g, covtype, family, prop, mu, sigma, dof, delta, tau, ework1, ework2, ework3,
            ework4, sumtau, esum1, esum2, esum3, loglik, lk, aic, bic, clust, &local, maxit, tol);
  *status = local;
}
