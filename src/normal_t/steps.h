// The normal and t M-steps on scratch obtained by a loop, with the sums the
// loop's E-step has formed in its pass over the rows when it has (see
// symmetric_estep and weighted_moments).
// With work null (and so pass null) they are the exported
// mstepmvn_ and mstepmvt_, which obtain no scratch.
#ifndef MVMIX_NORMAL_T_STEPS_H
#define MVMIX_NORMAL_T_STEPS_H

#include "normal_t/weighted_moments.h"

namespace mvmix {

// The scatter sums a covariance structure keeps: structures 2, 4 and 5 only
// the diagonals of the scatter matrices.
inline ComponentSums::Scatter kept_scatter(int covtype) {
  return covtype == 2 || covtype == 4 || covtype == 5 ? ComponentSums::Scatter::diagonal
                                                      : ComponentSums::Scatter::full;
}

void normal_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                  const double *tau, const double *sumtau, double *mu, double *sigma,
                  MStepWork *work, const ComponentSums *pass);

void t_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
             const double *tau, const double *wt, const double *sumtau, const double *sumtauwt,
             const double *dofterm, double *mu, double *sigma, double *dof, MStepWork *work,
             const ComponentSums *pass);

}  // namespace mvmix

#endif
