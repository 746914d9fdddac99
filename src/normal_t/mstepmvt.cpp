// mstepmvt_: t M-step. Locations weighted by tau * wt and divided by
// sumtauwt; scale matrices the tau * wt weighted scatter divided by sumtau;
// then the degrees of freedom (getdof_ on [2.0001, 200]) and, unless the
// structure is unrestricted, the covariance structure.
#include "kernel/colmajor.h"
#include "mvmix.h"
#include "normal_t/weighted_moments.h"

extern "C" void mstepmvt_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *wt,
                          const double *sumtau, const double *sumtauwt, const double *dofterm,
                          double *mu, double *sigma, double *dof) {
  const mvmix::index_t nn = *n, pp = *p;
  for (mvmix::index_t i = 0; i < *g; ++i)
    mvmix::weighted_location_scatter(x, *n, *p, mvmix::column(tau, nn, i),
                                     mvmix::column(wt, nn, i), sumtau[i], sumtauwt[i],
                                     mvmix::column(mu, pp, i), mvmix::slice(sigma, pp, i));
  const double dofmax = 200.0;
  getdof_(n, g, sumtau, dofterm, dof, &dofmax);
  if (*covtype != 3) getcov_(sigma, sumtau, n, p, g, covtype);
}
