// The normal and t M-steps on scratch obtained by a loop, with the location
// sums given when the loop's E-step has formed them (see symmetric_estep).
// With work null (and so location_sums null) they are the exported
// mstepmvn_ and mstepmvt_, which obtain no scratch.
#ifndef MVMIX_NORMAL_T_STEPS_H
#define MVMIX_NORMAL_T_STEPS_H

#include "normal_t/weighted_moments.h"

namespace mvmix {

void normal_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                  const double *tau, const double *sumtau, double *mu, double *sigma,
                  MStepWork *work, const double *location_sums);

void t_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
             const double *tau, const double *wt, const double *sumtau, const double *sumtauwt,
             const double *dofterm, double *mu, double *sigma, double *dof, MStepWork *work,
             const double *location_sums);

}  // namespace mvmix

#endif
