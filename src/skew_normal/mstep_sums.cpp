// Location and scatter sums of the skew-normal M-step, the variables of a
// row in the lanes: for each row, in order, every sum of the component is
// advanced by that row's term, four variables per vector operation; the
// terms are the products of mstepmsn_ in the same order, lane by lane, so
// each sum is the one of the row-by-row loop. Padding lanes hold zeros and
// are never read.
#include "skew_normal/mstep_sums.h"

#include "kernel/simd.h"

namespace mvmix {

using simd::v4d;

namespace {

// Row j of x (p variables), padded to p4 with zeros.
MVMIX_ALWAYS_INLINE void gather(const double *x, index_t n, index_t p, index_t p4, index_t j,
                                double *row) {
  for (index_t r = 0; r < p; ++r) row[r] = x[j + n * r];
  for (index_t r = p; r < p4; ++r) row[r] = 0.0;
}

// A[k] += ((x_jk - mu_k) e_j) w_j, B[k] += (x_jk - e_j delta_k) w_j.
MVMIX_KERNEL_CLONES void location_rows(const double *x, index_t n, index_t p, index_t p4,
                                       index_t j0, index_t j1, const double *tau,
                                       const double *eu, const double *mu, const double *del,
                                       double *row, double *A, double *B) {
  for (index_t j = j0; j < j1; ++j) {
    gather(x, n, p, p4, j, row);
    const double e = eu[j], w = tau[j];
    for (index_t k = 0; k < p4; k += 4) {
      const v4d xv = simd::load(row + k);
      simd::store(A + k, simd::load(A + k) + ((xv - simd::load(mu + k)) * e) * w);
      simd::store(B + k, simd::load(B + k) + (xv - e * simd::load(del + k)) * w);
    }
  }
}

// V(r, c) += ((((d_r d_c - (e delta_r) d_c) - (e delta_c) d_r) + e2 dd(r, c)) w
// for r <= c, r rounded up to four; column c of V and dd at [p4 c].
MVMIX_KERNEL_CLONES void scatter_rows(const double *x, index_t n, index_t p, index_t p4,
                                      index_t j0, index_t j1, const double *tau, const double *eu,
                                      const double *eu2, const double *mu, const double *del,
                                      const double *dd, double *row, double *ed, double *V) {
  for (index_t j = j0; j < j1; ++j) {
    const double e = eu[j], e2 = eu2[j], w = tau[j];
    for (index_t r = 0; r < p; ++r) row[r] = x[j + n * r] - mu[r];
    for (index_t r = p; r < p4; ++r) row[r] = 0.0;
    for (index_t r = 0; r < p4; r += 4) simd::store(ed + r, e * simd::load(del + r));
    for (index_t c = 0; c < p; ++c) {
      const double dc = row[c], edc = ed[c];
      double *vc = V + p4 * c;
      const double *ddc = dd + p4 * c;
      for (index_t r = 0; r <= c; r += 4) {
        const v4d dr = simd::load(row + r);
        const v4d term =
            (((dr * dc - simd::load(ed + r) * dc) - edc * dr) + e2 * simd::load(ddc + r)) * w;
        simd::store(vc + r, simd::load(vc + r) + term);
      }
    }
  }
}

}  // namespace

SkewNormalSums::SkewNormalSums(int p, int g)
    : p_(p),
      g_(g),
      p4_((count(p) + 3) / 4 * 4),
      mean_(static_cast<std::size_t>(p4_) * count(g)),
      del_(static_cast<std::size_t>(p4_) * count(g)),
      loc_(2 * static_cast<std::size_t>(p4_) * count(g)),
      smean_(static_cast<std::size_t>(p4_)),
      sdel_(static_cast<std::size_t>(p4_)),
      dd_(static_cast<std::size_t>(p4_) * count(p)),
      scat_(static_cast<std::size_t>(p4_) * count(p)),
      row_(static_cast<std::size_t>(p4_)),
      ed_(static_cast<std::size_t>(p4_)) {}

bool SkewNormalSums::ok() const {
  return mean_.ok() && del_.ok() && loc_.ok() && smean_.ok() && sdel_.ok() && dd_.ok() &&
         scat_.ok() && row_.ok() && ed_.ok();
}

void SkewNormalSums::start_locations(const double *mu, const double *delta) {
  const index_t pp = p_;
  for (index_t i = 0; i < g_; ++i)
    for (index_t k = 0; k < p4_; ++k) {
      mean_[p4_ * i + k] = k < pp ? mu[k + pp * i] : 0.0;
      del_[p4_ * i + k] = k < pp ? delta[k + pp * i] : 0.0;
      loc_[2 * p4_ * i + k] = 0.0;
      loc_[2 * p4_ * i + p4_ + k] = 0.0;
    }
}

void SkewNormalSums::add_locations(const double *x, index_t n, index_t i, index_t j0, index_t j1,
                                   const double *tau, const double *eu) {
  if (p_ <= 0) return;
  location_rows(x, n, p_, p4_, j0, j1, tau, eu, mean_.get() + p4_ * i, del_.get() + p4_ * i,
                row_.get(), loc_.get() + 2 * p4_ * i, loc_.get() + 2 * p4_ * i + p4_);
}

void SkewNormalSums::start_scatter(const double *mu, const double *delta) {
  const index_t pp = p_;
  for (index_t k = 0; k < p4_; ++k) {
    smean_[k] = k < pp ? mu[k] : 0.0;
    sdel_[k] = k < pp ? delta[k] : 0.0;
  }
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r < p4_; ++r) {
      dd_[p4_ * c + r] = r < pp ? delta[r] * delta[c] : 0.0;
      scat_[p4_ * c + r] = 0.0;
    }
}

void SkewNormalSums::add_scatter(const double *x, index_t n, index_t j0, index_t j1,
                                 const double *tau, const double *eu, const double *eu2) {
  if (p_ <= 0) return;
  scatter_rows(x, n, p_, p4_, j0, j1, tau, eu, eu2, smean_.get(), sdel_.get(), dd_.get(),
               row_.get(), ed_.get(), scat_.get());
}

void SkewNormalSums::add_locations_of(const SkewNormalSums &o) {
  const std::size_t k = 2 * static_cast<std::size_t>(p4_) * count(g_);
  for (std::size_t e = 0; e < k; ++e) loc_[e] += o.loc_[e];
}

void SkewNormalSums::add_scatter_of(const SkewNormalSums &o) { add_scatter_array(o.scat_.get()); }

void SkewNormalSums::add_scatter_array(const double *s) {
  const std::size_t k = static_cast<std::size_t>(p4_) * count(p_);
  for (std::size_t e = 0; e < k; ++e) scat_[e] += s[e];
}

}  // namespace mvmix
