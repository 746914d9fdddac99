// estepmst_: skew-t E-step. Log-densities and conditional expectations by
// denmst2_ (log-densities into tau), posteriors and loglik by gettau_ with
// the incoming proportions, then per component in one pass sumtau = sum tau,
// sumew = sum tau * ew, sumewu2 = sum tau * ewu2 and dofterm =
// sum tau * dofcontrib, and the new proportions (0 for an empty component).
// Status 2: density failure (loglik 0); 3: posterior failure (sums and prop
// untouched).
#include "kernel/colmajor.h"
#include "mixture/empty_component.h"
#include "mvmix.h"

extern "C" void estepmst_(const double *x, const int *n, const int *p, const int *g,
                          double *prop, const double *mu, const double *sigma,
                          const double *dof, const double *delta, double *tau, double *ew,
                          double *dofcontrib, double *ewu, double *ewu2, double *sumtau,
                          double *sumew, double *sumewu2, double *dofterm, double *loglik,
                          int *status, const int *dofflag) {
  *status = 0;
  *loglik = 0.0;
  denmst2_(x, n, p, g, mu, sigma, dof, delta, tau, ew, dofcontrib, ewu, ewu2, status, dofflag);
  if (*status != 0) {
    *status = 2;
    return;
  }
  gettau_(tau, prop, loglik, n, g, status);
  if (*status != 0) {
    *status = 3;
    return;
  }
  const mvmix::index_t nn = *n;
  for (mvmix::index_t i = 0; i < *g; ++i) {
    const double *t = mvmix::column(tau, nn, i);
    const double *e = mvmix::column(ew, nn, i);
    const double *e2 = mvmix::column(ewu2, nn, i);
    const double *dc = mvmix::column(dofcontrib, nn, i);
    double st = 0.0, sew = 0.0, sewu2 = 0.0, sdof = 0.0;
    for (mvmix::index_t j = 0; j < nn; ++j) {
      st += t[j];
      sew += t[j] * e[j];
      sewu2 += t[j] * e2[j];
      sdof += t[j] * dc[j];
    }
    sumtau[i] = st;
    sumew[i] = sew;
    sumewu2[i] = sewu2;
    dofterm[i] = sdof;
    prop[i] = mvmix::new_proportion(st, static_cast<double>(*n));
  }
}
