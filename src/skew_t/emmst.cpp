// emmst_: EM iteration for a skew-t mixture. Each iteration is the skew-t
// E-step, the skew-t M-step and then the degrees-of-freedom update getdof_
// on [2.0001, 200] from that E-step's sumtau and dofterm.
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mvmix.h"

extern "C" void emmst_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma, double *dof,
                       double *delta, double *tau, double *ew, double *dofcontrib, double *ewu,
                       double *ewu2, double *sumtau, double *sumew, double *sumewu2,
                       double *dofterm, double *loglik, double *lk, int *status,
                       const int *maxit, const double *tol) {
  // Every component's degrees-of-freedom terms are computed.
  mvmix::Scratch<int> dofflag(mvmix::count(*g));
  if (!dofflag.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  for (mvmix::index_t k = 0; k < *g; ++k) dofflag[k] = 1;
  const double dofmax = 200.0;
  mvmix::run_em(
      [&] {
        estepmst_(x, n, p, g, prop, mu, sigma, dof, delta, tau, ew, dofcontrib, ewu, ewu2,
                  sumtau, sumew, sumewu2, dofterm, loglik, status, dofflag.get());
      },
      [&] {
        mstepmst_(x, n, p, g, covtype, tau, ew, ewu, ewu2, sumtau, sumew, sumewu2, mu, sigma,
                  delta);
        getdof_(n, g, sumtau, dofterm, dof, &dofmax);
      },
      loglik, lk, status, *maxit, *tol);
}
