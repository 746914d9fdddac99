// The normal and t M-steps with the location sums given, so that the EM
// loops can have them formed by the E-step's pass over the rows (see
// symmetric_estep). With location_sums null they are the exported
// mstepmvn_ and mstepmvt_.
#ifndef MVMIX_NORMAL_T_STEPS_H
#define MVMIX_NORMAL_T_STEPS_H

namespace mvmix {

void normal_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                  const double *tau, const double *sumtau, double *mu, double *sigma,
                  const double *location_sums);

void t_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
             const double *tau, const double *wt, const double *sumtau, const double *sumtauwt,
             const double *dofterm, double *mu, double *sigma, double *dof,
             const double *location_sums);

}  // namespace mvmix

#endif
