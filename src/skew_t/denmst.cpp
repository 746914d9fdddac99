// denmst_: n x g log-densities of skew-t components.
#include "mvmix.h"
#include "skew_t/density.h"

extern "C" void denmst_(const double *x, const int *n, const int *p, const int *g,
                        const double *mu, const double *sigma, const double *dof,
                        const double *delta, double *den, int *status) {
  mvmix::skew_t_density(x, *n, *p, *g, mu, sigma, dof, delta, den, nullptr, status);
}
