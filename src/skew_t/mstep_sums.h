// The sums of the skew-t M-step, all about the entry mu and delta
// (d = x_j - mu, w_j = tau_j ew_j):
//   scatter   V_ab = sum_j tau_j (ew_j d_a d_b - ewu_j (d_b delta_a + d_a delta_b)
//                    + ewu2_j delta_a delta_b),  a <= b
//   location  M_a  = sum_j tau_j (ew_j x_ja - delta_a ewu_j)
//   skewness  D_a  = sum_j (tau_j ewu_j) (x_ja - mu_a)
// delta is the same for every row, so the terms separate into sums over the
// rows that do not involve it,
//   A_ab = sum_j d_a d_b w_j,  L_a = sum_j x_ja w_j,
//   U = sum_j tau_j ewu_j,  U2 = sum_j tau_j ewu2_j,
//   V_ab = ((A_ab - delta_a D_b) - D_a delta_b) + (U2 delta_a) delta_b,
//   M_a  = L_a - delta_a U,
// and a row costs one product per scatter element instead of the four of
// its term. Each row's term is formed from the same products of the same
// magnitudes either way, so the two agree to rounding. A and L are the
// weighted sums of the normal and t M-steps (ComponentSums, weights tau ew),
// every component's at once; D, U and U2 are summed in order of the rows.
// Rows can be added in ranges: the E-step adds each block of rows while it
// is in cache, and the M-step then divides. Scratch is sized from p and g.
#ifndef MVMIX_SKEW_T_MSTEP_SUMS_H
#define MVMIX_SKEW_T_MSTEP_SUMS_H

#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "normal_t/component_sums.h"

namespace mvmix {

class SkewTSums {
 public:
  SkewTSums(int p, int g);
  bool ok() const;

  // Takes the n x g arrays tau, ew, ewu and ewu2 and mu and delta (p x g) as
  // every component's entry values, and zeroes the sums.
  void start(index_t n, const double *tau, const double *ew, const double *ewu, const double *ewu2,
             const double *mu, const double *delta);
  // Adds rows j0 .. j1-1 of every component.
  void add(const double *x, index_t j0, index_t j1);
  // Adds the sums of o (started alike, over other rows) element by element.
  void add(const SkewTSums &o);

  double scatter(index_t i, index_t a, index_t b) const;  // a <= b
  double location(index_t i, index_t a) const;
  double skewness(index_t i, index_t a) const { return skew_[p_ * i + a]; }

 private:
  index_t p_, g_, n_ = 0;
  const double *tau_ = nullptr, *ewu_ = nullptr, *ewu2_ = nullptr;
  ComponentSums weighted_;         // A and L
  Scratch<index_t> all_;           // 0 .. g-1
  Scratch<double> mean_, del_;     // p per component
  Scratch<double> skew_, u_, u2_;  // D (p per component), U and U2
};

}  // namespace mvmix

#endif
