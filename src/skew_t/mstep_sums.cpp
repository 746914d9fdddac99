// Scatter, location and skewness sums of the skew-t M-step, the variables of
// a row in the lanes: for each row, in order, every sum of the component is
// advanced by that row's term, four variables per vector operation; the
// terms are the products of mstepmst_ in the same order, lane by lane, so
// each sum is the one of the row-by-row loop. Padding lanes hold zeros and
// are never read.
#include "skew_t/mstep_sums.h"

#include "kernel/simd.h"

namespace mvmix {

using simd::v4d;

namespace {

MVMIX_KERNEL_CLONES void skew_t_rows(const double *x, index_t n, index_t p, index_t p4,
                                     index_t j0, index_t j1, const double *tau, const double *ew,
                                     const double *ewu, const double *ewu2, const double *mu,
                                     const double *del, double *row, double *M, double *D,
                                     double *V) {
  double *xr = row, *d = row + p4, *ed = row + 2 * p4, *ud = row + 3 * p4;
  for (index_t j = j0; j < j1; ++j) {
    const double t = tau[j], e = ew[j], u = ewu[j], u2 = ewu2[j];
    for (index_t a = 0; a < p; ++a) xr[a] = x[j + n * a];
    for (index_t a = p; a < p4; ++a) xr[a] = 0.0;
    const double tu = t * u;
    for (index_t a = 0; a < p4; a += 4) {
      const v4d xv = simd::load(xr + a), dv = xv - simd::load(mu + a);
      const v4d delv = simd::load(del + a);
      simd::store(d + a, dv);
      simd::store(ed + a, e * dv);
      simd::store(ud + a, u * dv);
      simd::store(M + a, simd::load(M + a) + t * (e * xv - delv * u));
      simd::store(D + a, simd::load(D + a) + tu * dv);
    }
    for (index_t b = 0; b < p; ++b) {
      const double db = d[b], udb = u * db, delb = del[b];
      double *vb = V + p4 * b;
      for (index_t a = 0; a <= b; a += 4) {
        const v4d delv = simd::load(del + a);
        const v4d term = ((simd::load(ed + a) * db - udb * delv) - simd::load(ud + a) * delb) +
                         (u2 * delv) * delb;
        simd::store(vb + a, simd::load(vb + a) + t * term);
      }
    }
  }
}

}  // namespace

SkewTSums::SkewTSums(int p, int g)
    : p_(p),
      g_(g),
      p4_((count(p) + 3) / 4 * 4),
      per_(p4_ * (2 + static_cast<index_t>(count(p)))),
      mean_(static_cast<std::size_t>(p4_) * count(g)),
      del_(static_cast<std::size_t>(p4_) * count(g)),
      sums_(static_cast<std::size_t>(per_) * count(g)),
      row_(4 * static_cast<std::size_t>(p4_)) {}

bool SkewTSums::ok() const { return mean_.ok() && del_.ok() && sums_.ok() && row_.ok(); }

void SkewTSums::start(const double *mu, const double *delta) {
  const index_t pp = p_;
  for (index_t i = 0; i < g_; ++i) {
    for (index_t a = 0; a < p4_; ++a) {
      mean_[p4_ * i + a] = a < pp ? mu[a + pp * i] : 0.0;
      del_[p4_ * i + a] = a < pp ? delta[a + pp * i] : 0.0;
    }
    for (index_t e = 0; e < per_; ++e) sums_[per_ * i + e] = 0.0;
  }
}

void SkewTSums::add(const double *x, index_t n, index_t i, index_t j0, index_t j1,
                    const double *tau, const double *ew, const double *ewu, const double *ewu2) {
  if (p_ <= 0) return;
  double *s = sums_.get() + per_ * i;
  skew_t_rows(x, n, p_, p4_, j0, j1, tau, ew, ewu, ewu2, mean_.get() + p4_ * i,
              del_.get() + p4_ * i, row_.get(), s, s + p4_, s + 2 * p4_);
}

}  // namespace mvmix
