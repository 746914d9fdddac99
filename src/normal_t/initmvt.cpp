// initmvt_: starting values of a t mixture from a hard partition: as for the
// normal family (the first M-step is the normal one), with every degree of
// freedom set to 4, then maxit t E/M rounds. spare1..3 are not read.
#include "kernel/colmajor.h"
#include "mixture/em_loop.h"
#include "mixture/partition_start.h"
#include "mvmix.h"

extern "C" void initmvt_(const double *x, const int *n, const int *p, const int *g,
                         const int *covtype, double *prop, double *mu, double *sigma,
                         double *dof, double *tau, double *wt, double *sumtau,
                         double *sumtauwt, double *dofterm, void *, void *, void *,
                         double *loglik, const int *clust, int *status, const int *maxit) {
  mvmix::partition_start(clust, *n, *g, tau, sumtau, prop);
  for (mvmix::index_t k = 0; k < *g; ++k) dof[k] = 4.0;
  mstepmvn_(x, n, p, g, covtype, tau, sumtau, mu, sigma);
  mvmix::run_init_rounds(
      [&] {
        estepmvt_(x, n, p, g, prop, mu, sigma, dof, tau, wt, sumtau, sumtauwt, dofterm, loglik,
                  status);
      },
      [&] { mstepmvt_(x, n, p, g, covtype, tau, wt, sumtau, sumtauwt, dofterm, mu, sigma, dof); },
      status, *maxit);
}
