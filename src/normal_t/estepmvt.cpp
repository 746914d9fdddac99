// estepmvt_: t E-step. As the normal E-step, with the t weights wt from the
// density, and per component sumtau = sum tau, sumtauwt = sum tau * wt and
// s = sum (log wt - wt) * tau, from which the constant of the
// degrees-of-freedom equation dofterm = s - (log h - digamma(h)) * sumtau,
// h = (p + dof) / 2 at the incoming dof. One blocked pass over the rows
// (symmetric_estep).
#include "mvmix.h"
#include "normal_t/estep.h"

extern "C" void estepmvt_(const double *x, const int *n, const int *p, const int *g, double *prop,
                          const double *mu, const double *sigma, const double *dof, double *tau,
                          double *wt, double *sumtau, double *sumtauwt, double *dofterm,
                          double *loglik, int *status) {
  mvmix::EStepWork work(*p, *g, mvmix::SymmetricFamily::t, false);
  if (!work.ok()) {
    *status = 2;  // the density routine's scratch
    return;
  }
  mvmix::symmetric_estep(x, *n, *p, *g, prop, mu, sigma, dof, tau, wt, sumtau, sumtauwt, dofterm,
                         loglik, status, work);
}
