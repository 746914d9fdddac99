// Sums of the skew-t M-step (see mstep_sums.h): the weighted scatter and
// location sums from ComponentSums, the rest here, row by row in order.
#include "skew_t/mstep_sums.h"

namespace mvmix {

SkewTSums::SkewTSums(int p, int g)
    : p_(p > 0 ? p : 0),
      g_(g > 0 ? g : 0),
      weighted_(p, g),
      all_(count(g)),
      mean_(count(p) * count(g)),
      del_(count(p) * count(g)),
      skew_(count(p) * count(g)),
      u_(count(g)),
      u2_(count(g)) {
  // A failed allocation leaves the list unfilled; ok() then reports it, so check ok() before
  // start().
  for (index_t i = 0; all_.ok() && i < g_; ++i) all_[i] = i;
}

bool SkewTSums::ok() const {
  return weighted_.ok() && all_.ok() && mean_.ok() && del_.ok() && skew_.ok() && u_.ok() &&
         u2_.ok();
}

// The pointers tau, ewu and ewu2 are kept, not copied, so those arrays must stay in place, filled
// for the rows concerned, until the last add() over rows.
void SkewTSums::start(index_t n, const double *tau, const double *ew, const double *ewu,
                      const double *ewu2, const double *mu, const double *delta) {
  n_ = n;
  tau_ = tau;
  ewu_ = ewu;
  ewu2_ = ewu2;
  weighted_.assign(n, tau, ew, all_.get(), g_, ComponentSums::Scatter::full);
  weighted_.start_scatter(mu);
  // Copies of mu and delta let the M-step overwrite its own arrays while scatter() and location()
  // still work from the entry values.
  for (index_t e = 0; e < p_ * g_; ++e) {
    mean_[e] = mu[e];
    del_[e] = delta[e];
    skew_[e] = 0.0;
  }
  for (index_t i = 0; i < g_; ++i) u_[i] = u2_[i] = 0.0;
}

void SkewTSums::add(const double *x, index_t j0, index_t j1) {
  if (p_ <= 0) return;
  weighted_.add_locations(x, j0, j1);
  weighted_.add_scatter(x, j0, j1);
  for (index_t i = 0; i < g_; ++i) {
    const double *t = column(tau_, n_, i), *u = column(ewu_, n_, i), *u2 = column(ewu2_, n_, i);
    // The running totals resume from the earlier ranges, so adding rows 0..99 and then 100..199
    // gives the same additions as one call over 0..199.
    double su = u_[i], su2 = u2_[i];
    for (index_t j = j0; j < j1; ++j) {
      su += t[j] * u[j];
      su2 += t[j] * u2[j];
    }
    u_[i] = su;
    u2_[i] = su2;
    // Four variables at a time, each sum its own chain in order of the rows.
    const double *m = mean_.get() + p_ * i;
    double *d = skew_.get() + p_ * i;
    index_t a = 0;
    for (; a + 4 <= p_; a += 4) {
      const double *x0 = column(x, n_, a), *x1 = x0 + n_, *x2 = x1 + n_, *x3 = x2 + n_;
      double s0 = d[a], s1 = d[a + 1], s2 = d[a + 2], s3 = d[a + 3];
      for (index_t j = j0; j < j1; ++j) {
        // Multiplying t by u first matches the grouping in the remainder loop, so a variable's sum
        // does not depend on which loop handles it.
        const double tu = t[j] * u[j];
        s0 += tu * (x0[j] - m[a]);
        s1 += tu * (x1[j] - m[a + 1]);
        s2 += tu * (x2[j] - m[a + 2]);
        s3 += tu * (x3[j] - m[a + 3]);
      }
      d[a] = s0;
      d[a + 1] = s1;
      d[a + 2] = s2;
      d[a + 3] = s3;
    }
    // Takes the p mod 4 variables left over: with p = 6, variables 4 and 5.
    for (; a < p_; ++a) {
      const double *xa = column(x, n_, a);
      double s = d[a];
      for (index_t j = j0; j < j1; ++j) s += t[j] * u[j] * (xa[j] - m[a]);
      d[a] = s;
    }
  }
}

// mean_ and del_ are not combined, since both objects must have started from the same mu and
// delta.
void SkewTSums::add(const SkewTSums &o) {
  if (p_ <= 0) return;
  weighted_.add(o.weighted_);
  for (index_t e = 0; e < p_ * g_; ++e) skew_[e] += o.skew_[e];
  for (index_t i = 0; i < g_; ++i) {
    u_[i] += o.u_[i];
    u2_[i] += o.u2_[i];
  }
}

// For p = 1 with A = 10, D = 2, delta = 0.5 and U2 = 4, this gives 10 - 1 - 1 + 1 = 9.
double SkewTSums::scatter(index_t i, index_t a, index_t b) const {
  const double *del = del_.get() + p_ * i, *d = skew_.get() + p_ * i;
  return ((weighted_.scatter(i, a, b) - del[a] * d[b]) - d[a] * del[b]) +
         (u2_[i] * del[a]) * del[b];
}

double SkewTSums::location(index_t i, index_t a) const {
  return weighted_.location(i, a) - del_[p_ * i + a] * u_[i];
}

}  // namespace mvmix
