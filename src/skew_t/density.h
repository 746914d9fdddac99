// Skew-t log-densities and conditional moments, shared by denmst_, denmst2_
// and denmst3_.
#ifndef MVMIX_SKEW_T_DENSITY_H
#define MVMIX_SKEW_T_DENSITY_H

namespace mvmix {

// The conditional expectations the EM iteration needs besides the
// log-densities (all n x g). ew, dofcontrib, ewu and ewu2 go together; eu is
// written only when it is not null. dofflag[i] = 3 stores column i of
// dofcontrib as 0 without computing it.
struct SkewTMoments {
  double *ew;
  double *dofcontrib;
  double *ewu;
  double *ewu2;
  double *eu;
  const int *dofflag;
};

// Sets *status to 0 and fills den (n x g) with the skew-t component
// log-densities and, when moments is not null, the conditional expectations.
// Stops at the failing component with status 11 (the repaired scale matrix
// would not factorise), 22 (the scale matrix plus the skewness outer product
// would not factorise) or MVMIX_STATUS_NOMEM (no scratch memory); earlier
// columns are then complete and later ones untouched. g <= 0 writes nothing
// but the status.
void skew_t_density(const double *x, int n, int p, int g, const double *mu,
                    const double *sigma, const double *dof, const double *delta, double *den,
                    const SkewTMoments *moments, int *status);

}  // namespace mvmix

#endif
