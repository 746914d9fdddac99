// initmvt_: starting values of a t mixture from a hard partition: as for the
// normal family (the first M-step is the normal one), with every degree of
// freedom set to 4, then maxit t E/M rounds. spare1..3 are not read. The
// rounds run on scratch obtained once (as in emmvt_); without it the first
// round's E-step fails as the density routine does without its own
// (status 2, after the first M-step).
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mixture/partition_start.h"
#include "mvmix.h"
#include "normal_t/estep.h"
#include "normal_t/steps.h"

extern "C" void initmvt_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, double *prop, double *mu, double *sigma, double *dof,
                         double *tau, double *wt, double *sumtau, double *sumtauwt, double *dofterm,
                         void *, void *, void *, double *loglik, const int *clust, int *status,
                         const int *maxit) {
  mvmix::partition_start(clust, *n, *g, tau, sumtau, prop);
  for (mvmix::index_t k = 0; k < *g; ++k) dof[k] = 4.0;
  if (*maxit <= 0) {
    mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
    *status = 0;
    return;
  }
  mvmix::EStepWork ework(*p, *g, mvmix::SymmetricFamily::t, true, mvmix::kept_scatter(*covtype));
  mvmix::MStepWork mwork(*p, *g);
  if (!ework.ok() || !mwork.ok()) {
    mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
    *status = 2;
    return;
  }
  mvmix::normal_mstep(x, n, p, g, covtype, tau, sumtau, mu, sigma, &mwork, nullptr);
  bool have = false;
  mvmix::run_init_rounds(
      [&] {
        have = mvmix::symmetric_estep(x, *n, *p, *g, prop, mu, sigma, dof, tau, wt, sumtau,
                                      sumtauwt, dofterm, loglik, status, ework, true);
      },
      [&] {
        mvmix::t_mstep(x, n, p, g, covtype, tau, wt, sumtau, sumtauwt, dofterm, mu, sigma, dof,
                       &mwork, have ? &ework.pass_sums() : nullptr);
      },
      status, *maxit);
}
