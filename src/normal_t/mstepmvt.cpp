// mstepmvt_: t M-step. Locations weighted by tau * wt and divided by
// sumtauwt; scale matrices the tau * wt weighted scatter divided by sumtau;
// then the degrees of freedom (getdof_ on [2.0001, 200]) and, unless the
// structure is unrestricted, the covariance structure.
#include "mvmix.h"
#include "normal_t/steps.h"
#include "normal_t/weighted_moments.h"

namespace mvmix {

void t_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
             const double *tau, const double *wt, const double *sumtau, const double *sumtauwt,
             const double *dofterm, double *mu, double *sigma, double *dof, MStepWork *work,
             const ComponentSums *pass) {
  const bool diagonal = kept_scatter(*covtype) == ComponentSums::Scatter::diagonal;
  weighted_moments(x, *n, *p, *g, tau, wt, sumtau, sumtauwt, mu, sigma, work, pass, diagonal);
  const double dofmax = 200.0;
  getdof_(n, g, sumtau, dofterm, dof, &dofmax);
  if (*covtype != 3) getcov_(sigma, sumtau, n, p, g, covtype);
}

}  // namespace mvmix

extern "C" void mstepmvt_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *wt,
                          const double *sumtau, const double *sumtauwt, const double *dofterm,
                          double *mu, double *sigma, double *dof) {
  mvmix::t_mstep(x, n, p, g, covtype, tau, wt, sumtau, sumtauwt, dofterm, mu, sigma, dof, nullptr,
                 nullptr);
}
