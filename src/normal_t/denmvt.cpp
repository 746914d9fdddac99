// denmvt: n x g log-densities of multivariate t components.
#include "mvmix.h"
#include "normal_t/density.h"

extern "C" void denmvt(const double *x, const int *n, const int *p, const int *g,
                       const double *mu, const double *sigma, const double *dof, double *den,
                       int *status) {
  mvmix::symmetric_density(x, *n, *p, *g, mu, sigma, dof, den, nullptr,
                           mvmix::SymmetricFamily::t, status);
}
