// Log-densities of normal and t components, shared by denmvn_, denmvt and
// denmvt2_.
#ifndef MVMIX_NORMAL_T_DENSITY_H
#define MVMIX_NORMAL_T_DENSITY_H

namespace mvmix {

enum class SymmetricFamily { normal, t };

// Fills den (n x g) with component log-densities; for the t family also wt
// (n x g) with the weights (p + nu) / (d + nu) when wt is not null. Writes
// *status only on failure: 5 when an inversion fails, MVMIX_STATUS_NOMEM
// when scratch cannot be obtained.
void symmetric_density(const double *x, int n, int p, int g, const double *mu,
                       const double *sigma, const double *dof, double *den, double *wt,
                       SymmetricFamily family, int *status);

}  // namespace mvmix

#endif
