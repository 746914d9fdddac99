// emmvt_: EM iteration for a t mixture; the t M-step updates the degrees of
// freedom along with the locations and scale matrices.
#include "mixture/em_loop.h"
#include "mvmix.h"

extern "C" void emmvt_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma, double *dof,
                       double *tau, double *wt, double *sumtau, double *sumtauwt,
                       double *dofterm, double *loglik, double *lk, int *status,
                       const int *maxit, const double *tol) {
  mvmix::run_em(
      [&] {
        estepmvt_(x, n, p, g, prop, mu, sigma, dof, tau, wt, sumtau, sumtauwt, dofterm, loglik,
                  status);
      },
      [&] { mstepmvt_(x, n, p, g, covtype, tau, wt, sumtau, sumtauwt, dofterm, mu, sigma, dof); },
      loglik, lk, status, *maxit, *tol);
}
