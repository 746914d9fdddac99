// The sums of the skew-t M-step, all about the entry mu and delta, each
// formed in order of the rows exactly as mstepmst_ forms it (d = x_j - mu):
//   scatter   V_ab = sum_j tau_j ((((ew_j d_a) d_b - (ewu_j d_b) delta_a)
//                    - (ewu_j d_a) delta_b) + (ewu2_j delta_a) delta_b),  a <= b
//   location  M_a  = sum_j tau_j (ew_j x_ja - delta_a ewu_j)
//   skewness  D_a  = sum_j (tau_j ewu_j) (x_ja - mu_a)
// A row's variables are held in the lanes (padded with zeros to a multiple
// of four), so one vector operation advances four variables' sums by the
// same row. Rows can be added in ranges: the E-step adds each block of rows
// while it is in cache, and the M-step then divides. Scratch is sized from
// p and g.
#ifndef MVMIX_SKEW_T_MSTEP_SUMS_H
#define MVMIX_SKEW_T_MSTEP_SUMS_H

#include "kernel/colmajor.h"
#include "kernel/scratch.h"

namespace mvmix {

class SkewTSums {
 public:
  SkewTSums(int p, int g);
  bool ok() const;

  // Takes mu and delta (p x g) as every component's entry values and zeroes
  // the sums.
  void start(const double *mu, const double *delta);
  // Adds rows j0 .. j1-1 of component i (tau, ew, ewu, ewu2: its columns).
  void add(const double *x, index_t n, index_t i, index_t j0, index_t j1, const double *tau,
           const double *ew, const double *ewu, const double *ewu2);

  double scatter(index_t i, index_t a, index_t b) const {  // a <= b
    return sums_[per_ * i + 2 * p4_ + p4_ * b + a];
  }
  double location(index_t i, index_t a) const { return sums_[per_ * i + a]; }
  double skewness(index_t i, index_t a) const { return sums_[per_ * i + p4_ + a]; }

 private:
  int p_, g_;
  index_t p4_, per_;             // per component: M (p4), D (p4), V (p4 p)
  Scratch<double> mean_, del_;   // p4 per component
  Scratch<double> sums_;
  Scratch<double> row_;          // 4 p4: x, d, ew d, ewu d of one row
};

}  // namespace mvmix

#endif
