// denmsn2_: skew-normal log-densities together with the conditional first and
// second moments eu, eu2 of the latent skewing variable that the skew-normal
// E-step needs.
#include "mvmix.h"
#include "skew_normal/density.h"

extern "C" void denmsn2_(const double *x, const int *n, const int *p, const int *g,
                         const double *mu, const double *sigma, const double *delta,
                         double *den, double *eu, double *eu2, int *status) {
  mvmix::skew_normal_density(x, *n, *p, *g, mu, sigma, delta, den, eu, eu2, status);
}
