// emmst_: EM iteration for a skew-t mixture. Each iteration is the skew-t
// E-step, the skew-t M-step and then the degrees-of-freedom update getdof_
// on [2.0001, 200] from that E-step's sumtau and dofterm, on scratch
// obtained once for all iterations; the E-step's pass over the rows also
// forms every sum of the M-step (the same sums, formed once). Without that
// scratch the first E-step fails as the density routine does without its
// own: status 12, lk all zero, parameters unchanged.
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mvmix.h"
#include "skew_t/steps.h"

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
  if (*maxit <= 0) {
    *status = 0;
    return;
  }
  const double dofmax = 200.0;
  mvmix::SkewTWork work(*p, *g);
  if (!work.ok()) {
    mvmix::run_em_without_scratch(loglik, lk, status, *maxit, *tol, true);
    return;
  }
  bool have = false;
  mvmix::run_em(
      [&] {
        have = mvmix::skew_t_estep(x, *n, *g, prop, mu, sigma, dof, delta, tau, ew, dofcontrib,
                                   ewu, ewu2, sumtau, sumew, sumewu2, dofterm, loglik, status,
                                   dofflag.get(), work, true);
      },
      [&] {
        mvmix::skew_t_mstep(x, n, p, g, covtype, tau, ew, ewu, ewu2, sumtau, sumew, sumewu2, mu,
                            sigma, delta, work, have);
        getdof_(n, g, sumtau, dofterm, dof, &dofmax);
      },
      loglik, lk, status, *maxit, *tol);
}
