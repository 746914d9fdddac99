// initmst_: starting values of a skew-t mixture from a hard partition:
// locations and scale matrices from one normal M-step, skewness vectors from
// skew_, every degree of freedom 4, then maxit skew-t E/M rounds with the
// degrees of freedom held (their terms are not computed, dofcontrib and
// dofterm come out 0), on scratch obtained once for all rounds (without it
// the first E-step fails with 2). spare1..3 are not read.
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mixture/partition_start.h"
#include "mvmix.h"
#include "skew_t/steps.h"

extern "C" void initmst_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, double *prop, double *mu, double *sigma,
                         double *dof, double *delta, double *tau, double *ew,
                         double *dofcontrib, double *ewu, double *ewu2, double *sumtau,
                         double *sumew, double *sumewu2, double *dofterm, void *, void *,
                         void *, double *loglik, const int *clust, int *status,
                         const int *maxit) {
  mvmix::Scratch<int> dofflag(mvmix::count(*g));
  if (!dofflag.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  mvmix::partition_start(clust, *n, *g, tau, sumtau, prop);
  for (mvmix::index_t k = 0; k < *g; ++k) {
    dofflag[k] = 3;
    dof[k] = 4.0;
  }
  mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
  skew_(x, n, p, g, tau, sumtau, mu, sigma, delta);
  if (*maxit <= 0) {
    *status = 0;
    return;
  }
  mvmix::SkewTWork work(*p, *g);
  if (!work.ok()) {
    *loglik = 0.0;
    *status = 2;
    return;
  }
  bool have = false;
  mvmix::run_init_rounds(
      [&] {
        have = mvmix::skew_t_estep(x, *n, *g, prop, mu, sigma, dof, delta, tau, ew, dofcontrib,
                                   ewu, ewu2, sumtau, sumew, sumewu2, dofterm, loglik, status,
                                   dofflag.get(), work, true);
      },
      [&] {
        mvmix::skew_t_mstep(x, n, p, g, covtype, tau, ew, ewu, ewu2, sumtau, sumew, sumewu2, mu,
                            sigma, delta, work, have);
      },
      status, *maxit);
}
