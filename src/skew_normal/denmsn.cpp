// denmsn_: n x g log-densities of multivariate skew-normal components.
#include "mvmix.h"
#include "skew_normal/density.h"

extern "C" void denmsn_(const double *x, const int *n, const int *p, const int *g,
                        const double *mu, const double *sigma, const double *delta, double *den,
                        int *status) {
  mvmix::skew_normal_density(x, *n, *p, *g, mu, sigma, delta, den, nullptr, nullptr, status);
}
