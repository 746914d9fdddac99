// emmvt_: EM iteration for a t mixture; the t M-step updates the degrees of
// freedom along with the locations and scale matrices. Each iteration is the
// E-step of estepmvt_ then the M-step of mstepmvt_, on scratch obtained once
// for all iterations; the E-step's pass over the rows also forms the
// M-step's sums (see weighted_moments). Without that scratch
// the first E-step fails as the density routine does without its own:
// status 12, lk all zero, parameters unchanged.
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
  if (*maxit <= 0) {
    *status = 0;
    return;
  }
  mvmix::EStepWork ework(*p, *g, mvmix::SymmetricFamily::t, true, mvmix::kept_scatter(*covtype));
  mvmix::MStepWork mwork(*p, *g);
  if (!ework.ok() || !mwork.ok()) {
    mvmix::run_em_without_scratch(loglik, lk, status, *maxit, *tol, false);
    return;
  }
  bool have = false;
  mvmix::run_em(
      [&] {
        have = mvmix::symmetric_estep(x, *n, *p, *g, prop, mu, sigma, dof, tau, wt, sumtau,
                                      sumtauwt, dofterm, loglik, status, ework, true);
      },
      [&] {
        mvmix::t_mstep(x, n, p, g, covtype, tau, wt, sumtau, sumtauwt, dofterm, mu, sigma, dof,
                       &mwork, have ? &ework.pass_sums() : nullptr);
      },
      loglik, lk, status, *maxit, *tol);
}
