// initmvn_: starting values of a normal mixture from a hard partition: the
// 0/1 posterior matrix, one normal M-step (group means and scatter matrices
// with the covariance structure), then maxit E/M rounds. spare1..3 are not
// read. The rounds run on scratch obtained once (as in emmvn_); without it
// the first round's E-step fails as the density routine does without its
// own (status 2, after the first M-step).
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mixture/partition_start.h"
#include "mvmix.h"
#include "normal_t/estep.h"
#include "normal_t/steps.h"

extern "C" void initmvn_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, double *prop, double *mu, double *sigma, double *tau,
                         double *sumtau, void *, void *, void *, double *loglik, const int *clust,
                         int *status, const int *maxit) {
  mvmix::partition_start(clust, *n, *g, tau, sumtau, prop);
  if (*maxit <= 0) {
    mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
    *status = 0;
    return;
  }
  mvmix::EStepWork ework(*p, *g, mvmix::SymmetricFamily::normal, true,
                         mvmix::kept_scatter(*covtype));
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
        have = mvmix::symmetric_estep(x, *n, *p, *g, prop, mu, sigma, nullptr, tau, nullptr, sumtau,
                                      nullptr, nullptr, loglik, status, ework, true);
      },
      [&] {
        mvmix::normal_mstep(x, n, p, g, covtype, tau, sumtau, mu, sigma, &mwork,
                            have ? &ework.pass_sums() : nullptr);
      },
      status, *maxit);
}
