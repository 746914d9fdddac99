// The sums of the skew-normal M-step, one pass over the rows per component,
// each sum formed in order of the rows exactly as mstepmsn_ forms it:
//   location   A_k = sum_j ((x_jk - mu_k) eu_j) tau_j
//              B_k = sum_j (x_jk - eu_j delta_k) tau_j       (entry mu, delta)
//   scatter    V_rc = sum_j ((((d_r d_c - (eu_j delta_r) d_c) - (eu_j delta_c) d_r)
//                     + eu2_j (delta_r delta_c)) tau_j),  d = x_j - mu, r <= c
//                                                             (new mu, delta)
// One component's sums hold a row's variables in the lanes (padded with
// zeros to a multiple of four), so one vector operation advances four
// variables' sums by the same row; the scatter sums of four components can
// also be formed together, a component in each lane. Rows can be added in
// ranges: the E-step adds the location sums of each block of rows while it
// is in cache. Scratch is sized from p and g.
#ifndef MVMIX_SKEW_NORMAL_MSTEP_SUMS_H
#define MVMIX_SKEW_NORMAL_MSTEP_SUMS_H

#include "kernel/colmajor.h"
#include "kernel/scratch.h"

namespace mvmix {

class SkewNormalSums {
 public:
  SkewNormalSums(int p, int g);
  bool ok() const;

  // Takes mu and delta (p x g) as the entry values of every component's
  // location sums and zeroes those sums.
  void start_locations(const double *mu, const double *delta);
  // Adds rows j0 .. j1-1 (tau, eu, eu2: n x g) to every component's sums:
  // with acc not null acc[i] += tau_ji and acc[g + i] += tau_ji eu2_ji, with
  // locations the location sums (started). Four components at a time go in
  // the lanes.
  void add_rows(const double *x, index_t n, index_t j0, index_t j1, const double *tau,
                const double *eu, const double *eu2, double *acc, bool locations);
  double a(index_t i, index_t k) const;
  double b(index_t i, index_t k) const;

  // The scatter sums of every component i about column i of mu and delta
  // (its new values), each from zero over rows j0 .. j1-1 in order, into
  // out + scatter_size() i, V(r, c) at scatter_at(r, c) for r <= c (zeros
  // below the diagonal); four components at a time, in the lanes, where
  // that takes fewer vector operations than one at a time.
  void scatter_of_all(const double *x, index_t n, index_t j0, index_t j1, const double *tau,
                      const double *eu, const double *eu2, const double *mu, const double *delta,
                      double *out);
  index_t scatter_size() const { return p4_ * p_; }
  index_t scatter_at(index_t r, index_t c) const { return r + p4_ * c; }

  // Add o's location sums element by element (o started alike, its sums
  // over other rows).
  void add_locations_of(const SkewNormalSums &o);

 private:
  // Scatter sums of one component about mu, delta (p each), zeroed, then
  // rows j0 .. j1-1 added, the variables in the lanes.
  void start_scatter(const double *mu, const double *delta);
  void add_scatter(const double *x, index_t n, index_t j0, index_t j1, const double *tau,
                   const double *eu, const double *eu2);

  // Component i of a group of four (i < 4 groups_) has its mean and
  // delta in lane i % 4 of its group's vectors (4 p4 values per group,
  // variable k at lane_at), its sums A in the same lane of 8 p4 per group
  // (at lane_at + 4 p4 (i / 4)) and B 4 p after them; any other component
  // has p4 values at p4 i and its sums A, B at 2 p4 i and p4 after.
  index_t lane_at(index_t i, index_t k) const { return 4 * p4_ * (i / 4) + 4 * k + i % 4; }

  int p_, g_;
  index_t p4_, groups_;
  Scratch<double> mean_, del_, loc_;   // per component: p4 each; loc 2 p4
  Scratch<double> smean_, sdel_, dd_;  // the scatter component: p4, p4, p4 p
  Scratch<double> scat_, row_, ed_;    // p4 p, 4 p4, 4 p4
  // A group of four components, lane by lane: mean, delta (4 p each), the
  // products delta_r delta_c and the sums (4 packed each, packed =
  // p (p + 1) / 2), four rows' deviations (32 p).
  index_t packed_;
  Scratch<double> gmean_, gdel_, gdd_, gacc_, gbuf_;
};

}  // namespace mvmix

#endif
