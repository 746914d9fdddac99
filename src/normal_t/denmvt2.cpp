// denmvt2_: t log-densities together with the t weights (p + nu) / (d + nu)
// that the t E-step needs.
#include "mvmix.h"
#include "normal_t/density.h"

extern "C" void denmvt2_(const double *x, const int *n, const int *p, const int *g,
                         const double *mu, const double *sigma, const double *dof, double *den,
                         double *wt, int *status) {
  mvmix::symmetric_density(x, *n, *p, *g, mu, sigma, dof, den, wt, mvmix::SymmetricFamily::t,
                           status);
}
