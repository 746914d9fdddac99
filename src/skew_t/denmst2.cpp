// denmst2_: skew-t log-densities together with the conditional expectations
// ew, ewu, ewu2 and the degrees-of-freedom terms dofcontrib that the skew-t
// E-step needs (dofcontrib column i is 0 where dofflag[i] = 3).
#include "mvmix.h"
#include "skew_t/density.h"

extern "C" void denmst2_(const double *x, const int *n, const int *p, const int *g,
                         const double *mu, const double *sigma, const double *dof,
                         const double *delta, double *den, double *ew, double *dofcontrib,
                         double *ewu, double *ewu2, int *status, const int *dofflag) {
  const mvmix::SkewTMoments moments{ew, dofcontrib, ewu, ewu2, nullptr, dofflag};
  mvmix::skew_t_density(x, *n, *p, *g, mu, sigma, dof, delta, den, &moments, status);
}
