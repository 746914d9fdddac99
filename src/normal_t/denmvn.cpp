// denmvn_: n x g log-densities of multivariate normal components.
#include "mvmix.h"
#include "normal_t/density.h"

extern "C" void denmvn_(const double *x, const int *n, const int *p, const int *g,
                        const double *mu, const double *sigma, double *den, int *status) {
  mvmix::symmetric_density(x, *n, *p, *g, mu, sigma, nullptr, den, nullptr,
                           mvmix::SymmetricFamily::normal, status);
}
