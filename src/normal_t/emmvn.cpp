// emmvn_: EM iteration for a normal mixture from the given starting values,
// with the log-likelihood trace in lk (see run_em for the stopping rule).
// Each iteration is the E-step of estepmvn_ then the M-step of mstepmvn_,
// on scratch obtained once for all iterations; the E-step's pass over the
// rows also forms the M-step's sums (see weighted_moments).
// Without that scratch the first E-step fails as the density routine does
// without its own: status 12, lk all zero, parameters unchanged.
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mvmix.h"
#include "normal_t/estep.h"
#include "normal_t/steps.h"

extern "C" void emmvn_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma, double *tau,
                       double *sumtau, double *loglik, double *lk, int *status, const int *maxit,
                       const double *tol) {
  if (*maxit <= 0) {
    *status = 0;
    return;
  }
  mvmix::EStepWork ework(*p, *g, mvmix::SymmetricFamily::normal, true,
                         mvmix::kept_scatter(*covtype));
  mvmix::MStepWork mwork(*p, *g);
  if (!ework.ok() || !mwork.ok()) {
    mvmix::run_em_without_scratch(loglik, lk, status, *maxit, *tol, false);
    return;
  }
  bool have = false;
  mvmix::run_em(
      [&] {
        have = mvmix::symmetric_estep(x, *n, *p, *g, prop, mu, sigma, nullptr, tau, nullptr, sumtau,
                                      nullptr, nullptr, loglik, status, ework, true);
      },
      [&] {
        mvmix::normal_mstep(x, n, p, g, covtype, tau, sumtau, mu, sigma, &mwork,
                            have ? &ework.pass_sums() : nullptr);
      },
      loglik, lk, status, *maxit, *tol);
}
