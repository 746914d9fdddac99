// Location and scatter updates shared by the normal and t M-steps.
#ifndef MVMIX_NORMAL_T_WEIGHTED_MOMENTS_H
#define MVMIX_NORMAL_T_WEIGHTED_MOMENTS_H

#include "kernel/scratch.h"
#include "normal_t/component_sums.h"

namespace mvmix {

// Scratch of the M-step's blocked sums for p variables and g components,
// obtained once by a loop (the exported M-steps, which have no status to
// report a failure with, obtain none).
struct MStepWork {
  MStepWork(int p, int g) : live(count(g)), sums(p, g) {}
  bool ok() const { return live.ok() && sums.ok(); }
  Scratch<index_t> live;
  ComponentSums sums;
};

// Every component's location and scale matrix from its column of tau (n x g)
// and, for t, of wt (n x g; null for the normal family):
//   mu_i[r] = (sum_j x_jr * tau_ji (* wt_ji)) / divisor[i], in order of j;
//   sigma_i(r, c) = (sum_j (x_jr - mu_i[r]) * (x_jc - mu_i[c]) * w_ji) / size[i],
//   w_ji = tau_ji (* wt_ji), each element summed in order of j, both
//   triangles written; both zero when size[i] < 2.
// With work, every component that is not empty shares blocked passes over
// the rows (ComponentSums); location_sums, when not null, then holds the
// sums of the first formula (p x g) so that they are not formed again, and
// with diagonal set only the diagonal of each sigma_i is formed, its other
// elements set to 0 (for the structures that discard them). Without work
// the components are done one at a time by weighted_location_scatter, with
// no scratch; the results are the same.
void weighted_moments(const double *x, int n, int p, int g, const double *tau, const double *wt,
                      const double *size, const double *divisor, double *mu, double *sigma,
                      MStepWork *work, const double *location_sums = nullptr,
                      bool diagonal = false);

// One component's location and scale matrix, by the same formulas, with
// tau and wt pointing at its columns and mu, sigma at its location and
// scale matrix. Needs no scratch.
void weighted_location_scatter(const double *x, int n, int p, const double *tau, const double *wt,
                               double size, double divisor, double *mu, double *sigma);

}  // namespace mvmix

#endif
