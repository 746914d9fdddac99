// emmvt_: EM iteration for a t mixture; the t M-step updates the degrees of
// freedom along with the locations and scale matrices. Each iteration is
// estepmvt_ then mstepmvt_; the E-step's pass over the rows also forms the
// M-step's location sums (the same sums, formed once).
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mvmix.h"
#include "normal_t/estep.h"
#include "normal_t/steps.h"

extern "C" void emmvt_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma, double *dof,
                       double *tau, double *wt, double *sumtau, double *sumtauwt, double *dofterm,
                       double *loglik, double *lk, int *status, const int *maxit,
                       const double *tol) {
  mvmix::Scratch<double> location(mvmix::count(*p) * mvmix::count(*g));
  bool have = false;
  mvmix::run_em(
      [&] {
        have = mvmix::symmetric_estep(x, *n, *p, *g, prop, mu, sigma, dof, tau, wt, sumtau,
                                      sumtauwt, dofterm, loglik, status, mvmix::SymmetricFamily::t,
                                      location.ok() ? location.get() : nullptr);
      },
      [&] {
        mvmix::t_mstep(x, n, p, g, covtype, tau, wt, sumtau, sumtauwt, dofterm, mu, sigma, dof,
                       have ? location.get() : nullptr);
      },
      loglik, lk, status, *maxit, *tol);
}
