// estepmvt_: t E-step. As the normal E-step, with the t weights wt from the
// density, and per component in one pass sumtau = sum tau, sumtauwt =
// sum tau * wt and s = sum (log wt - wt) * tau, from which the constant of the
// degrees-of-freedom equation dofterm = s - (log h - digamma(h)) * sumtau,
// h = (p + dof) / 2 at the incoming dof.
#include <cmath>

#include "kernel/colmajor.h"
#include "kernel/rmath.h"
#include "mixture/empty_component.h"
#include "mvmix.h"

extern "C" void estepmvt_(const double *x, const int *n, const int *p, const int *g,
                          double *prop, const double *mu, const double *sigma,
                          const double *dof, double *tau, double *wt, double *sumtau,
                          double *sumtauwt, double *dofterm, double *loglik, int *status) {
  int inner = 0;
  denmvt2_(x, n, p, g, mu, sigma, dof, tau, wt, &inner);
  if (inner != 0) {
    *status = 2;
    return;
  }
  gettau_(tau, prop, loglik, n, g, &inner);
  if (inner != 0) {
    *status = 3;
    return;
  }
  const mvmix::index_t nn = *n;
  for (mvmix::index_t i = 0; i < *g; ++i) {
    const double *t = mvmix::column(tau, nn, i);
    const double *w = mvmix::column(wt, nn, i);
    double st = 0.0, stw = 0.0, s = 0.0;
    for (mvmix::index_t j = 0; j < nn; ++j) {
      st += t[j];
      stw += t[j] * w[j];
      s += (std::log(w[j]) - w[j]) * t[j];
    }
    sumtau[i] = st;
    sumtauwt[i] = stw;
    const double h = (static_cast<double>(*p) + dof[i]) / 2;
    dofterm[i] = s - (std::log(h) - Rf_digamma(h)) * st;
    prop[i] = mvmix::new_proportion(st, static_cast<double>(*n));
  }
  *status = 0;
}
