// Log-densities of skew-normal components, shared by denmsn_ and denmsn2_.
#ifndef MVMIX_SKEW_NORMAL_DENSITY_H
#define MVMIX_SKEW_NORMAL_DENSITY_H

namespace mvmix {

// Fills den (n x g) with component log-densities and, when eu and eu2 are not
// null, the first two conditional moments of the latent skewing variable
// (n x g each). Sets *status to 0, then on failure to 11 (inversion of the
// repaired scale matrix), 22 (inversion of scale plus skewness outer
// product) or MVMIX_STATUS_NOMEM, stopping at the failing component.
void skew_normal_density(const double *x, int n, int p, int g, const double *mu,
                         const double *sigma, const double *delta, double *den, double *eu,
                         double *eu2, int *status);

}  // namespace mvmix

#endif
