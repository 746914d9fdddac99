// Location and scatter updates shared by the normal and t M-steps.
#ifndef MVMIX_NORMAL_T_WEIGHTED_MOMENTS_H
#define MVMIX_NORMAL_T_WEIGHTED_MOMENTS_H

#include "kernel/scratch.h"
#include "normal_t/component_sums.h"
#include "threads/row_tasks.h"

namespace mvmix {

// Scratch of the M-step's blocked sums for p variables and g components,
// obtained once by a loop (the exported M-steps, which have no status to
// report a failure with, obtain none).
struct MStepWork {
  MStepWork(int p_, int g_) : live(count(g_)), sums(p_, g_), p(p_), g(g_) {}
  bool ok() const { return live.ok() && sums.ok(); }
  Scratch<index_t> live;
  ComponentSums sums;
  // The partial sums of the row tasks of one round (samples of
  // threaded_rows), obtained on the first threaded pass.
  int p, g;
  Several<ComponentSums> slots;
};

// Every component's location and scale matrix from its column of tau (n x g)
// and, for t, of wt (n x g; null for the normal family):
//   mu_i[r] = (sum_j x_jr * tau_ji (* wt_ji)) / divisor[i], in order of j;
//   sigma_i(r, c) = (sum_j (x_jr - mu_i[r]) * (x_jc - mu_i[c]) * w_ji) / size[i],
//   w_ji = tau_ji (* wt_ji), each element summed in order of j, both
//   triangles written; both zero when size[i] < 2.
// With work, every component that is not empty shares blocked passes over
// the rows (ComponentSums), and with diagonal set only the diagonal of each
// sigma_i is formed, its other elements set to 0 (for the structures that
// discard them). Without work the components are done one at a time by
// weighted_location_scatter, with no scratch; the results are the same.
//
// pass, when not null, holds sums an E-step formed from the same tau and wt
// in its own pass over the rows (component i at position i, see
// symmetric_estep), so that the rows are not read again for them: either
// the location sums of the first formula, or the scatter A_i and centred
// location sums b_i about the E-step's location c_i. From the latter, with
// W = divisor[i] = sum_j w_ji,
//   mu_i = c_i + b_i / W,
//   sum_j (x_j - mu_i)(x_j - mu_i)' w_ji = A_i - d b_i' - b_i d' + W d d',
//   d = mu_i - c_i,
// both exact in real arithmetic. The location then carries rounding errors
// of the spread about it rather than of its size. The scatter identity is
// used when every component's location has moved little against its spread
// (W d_r^2 <= A_i(r, r) / 4 for every r), so that its terms cancel little
// and the result agrees with the direct sum to a few rounding errors;
// otherwise (early iterations, non-finite values) the scatter about mu_i is
// formed directly by a pass over the rows.
void weighted_moments(const double *x, int n, int p, int g, const double *tau, const double *wt,
                      const double *size, const double *divisor, double *mu, double *sigma,
                      MStepWork *work, const ComponentSums *pass = nullptr, bool diagonal = false);

// One component's location and scale matrix, by the same formulas, with
// tau and wt pointing at its columns and mu, sigma at its location and
// scale matrix. Needs no scratch.
void weighted_location_scatter(const double *x, int n, int p, const double *tau, const double *wt,
                               double size, double divisor, double *mu, double *sigma);

}  // namespace mvmix

#endif
