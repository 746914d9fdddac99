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

// Rows of x with the variables in the lanes, padded with zeros: v4d r[V]
// holds variables 4v .. 4v+3 of one row in r[v] (V = (p + 3) / 4).
template <int P>
constexpr int kVectors = (P + 3) / 4;

// Row j.
template <int P>
MVMIX_ALWAYS_INLINE void row1(const double *x, index_t n, index_t j, v4d out[kVectors<P>]) {
  double row[4 * kVectors<P>];
#pragma GCC unroll 16
  for (int k = 0; k < 4 * kVectors<P>; ++k) row[k] = k < P ? x[j + n * k] : 0.0;
#pragma GCC unroll 4
  for (int v = 0; v < kVectors<P>; ++v) out[v] = simd::load(row + 4 * v);
}

// Rows j .. j+3, out[u] row j+u: four columns at a time, transposed.
template <int P>
MVMIX_ALWAYS_INLINE void rows4(const double *x, index_t n, index_t j,
                               v4d out[4][kVectors<P>]) {
#pragma GCC unroll 4
  for (int v = 0; v < kVectors<P>; ++v) {
    v4d c[4];
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l)
      c[l] = 4 * v + l < P ? simd::load(x + j + n * (4 * v + l)) : simd::splat(0.0);
    simd::transpose(c[0], c[1], c[2], c[3]);
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) out[u][v] = c[u];
  }
}

// Rows j0 .. j1-1 of x (p variables), padded to p4 with zeros, into rows
// (row u at p4 u): the run-time p variant's buffer.
MVMIX_ALWAYS_INLINE void gather(const double *x, index_t n, index_t p, index_t p4, index_t j0,
                                index_t k, double *rows) {
  for (index_t u = 0; u < k; ++u) {
    double *row = rows + p4 * u;
    for (index_t r = 0; r < p; ++r) row[r] = x[j0 + u + n * r];
    for (index_t r = p; r < p4; ++r) row[r] = 0.0;
  }
}

// One row's terms added to the location sums a, b (in registers).
template <int P>
MVMIX_ALWAYS_INLINE void location_row(const v4d *xv, double e, double w, const v4d *m,
                                      const v4d *dl, v4d *a, v4d *b) {
#pragma GCC unroll 4
  for (int v = 0; v < kVectors<P>; ++v) {
    a[v] = a[v] + ((xv[v] - m[v]) * e) * w;
    b[v] = b[v] + (xv[v] - e * dl[v]) * w;
  }
}

// A[k] += ((x_jk - mu_k) e_j) w_j, B[k] += (x_jk - e_j delta_k) w_j.
// With p fixed at compile time the sums stay in registers over all the
// rows; each is advanced by row j0, then j0+1, ... as in memory.
template <int P>
MVMIX_ALWAYS_INLINE void location_rows_fixed(const double *x, index_t n, index_t j0, index_t j1,
                                             const double *tau, const double *eu,
                                             const double *mu, const double *del, double *A,
                                             double *B) {
  constexpr int V = kVectors<P>;
  v4d a[V], b[V], m[V], dl[V];
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) {
    a[v] = simd::load(A + 4 * v);
    b[v] = simd::load(B + 4 * v);
    m[v] = simd::load(mu + 4 * v);
    dl[v] = simd::load(del + 4 * v);
  }
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    v4d xr[4][V];
    rows4<P>(x, n, j, xr);
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) location_row<P>(xr[u], eu[j + u], tau[j + u], m, dl, a, b);
  }
  for (; j < j1; ++j) {
    v4d xr[V];
    row1<P>(x, n, j, xr);
    location_row<P>(xr, eu[j], tau[j], m, dl, a, b);
  }
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) {
    simd::store(A + 4 * v, a[v]);
    simd::store(B + 4 * v, b[v]);
  }
}

// The same for p at run time: rows four at a time, each sum loaded once,
// advanced by the four rows in order and stored once.
MVMIX_ALWAYS_INLINE void location_rows_any(const double *x, index_t n, index_t p, index_t p4,
                                           index_t j0, index_t j1, const double *tau,
                                           const double *eu, const double *mu, const double *del,
                                           double *rows, double *A, double *B) {
  for (index_t j = j0; j < j1; j += 4) {
    const index_t k = j1 - j < 4 ? j1 - j : 4;
    gather(x, n, p, p4, j, k, rows);
    for (index_t r = 0; r < p4; r += 4) {
      v4d a = simd::load(A + r), b = simd::load(B + r);
      const v4d m = simd::load(mu + r), dl = simd::load(del + r);
      for (index_t u = 0; u < k; ++u) {
        const v4d xv = simd::load(rows + p4 * u + r);
        const double e = eu[j + u], w = tau[j + u];
        a = a + ((xv - m) * e) * w;
        b = b + (xv - e * dl) * w;
      }
      simd::store(A + r, a);
      simd::store(B + r, b);
    }
  }
}

MVMIX_KERNEL_CLONES void location_rows(const double *x, index_t n, index_t p, index_t p4,
                                       index_t j0, index_t j1, const double *tau,
                                       const double *eu, const double *mu, const double *del,
                                       double *rows, double *A, double *B) {
  switch (p) {
#define MVMIX_LOCATION_CASE(P) \
  case P:                      \
    return location_rows_fixed<P>(x, n, j0, j1, tau, eu, mu, del, A, B);
    MVMIX_LOCATION_CASE(1)
    MVMIX_LOCATION_CASE(2)
    MVMIX_LOCATION_CASE(3)
    MVMIX_LOCATION_CASE(4)
    MVMIX_LOCATION_CASE(5)
    MVMIX_LOCATION_CASE(6)
    MVMIX_LOCATION_CASE(7)
    MVMIX_LOCATION_CASE(8)
#undef MVMIX_LOCATION_CASE
    default:
      location_rows_any(x, n, p, p4, j0, j1, tau, eu, mu, del, rows, A, B);
  }
}

// One row's terms added to the scatter sums acc (in registers: acc[c][v]
// for the lanes 4v .. 4v+3 of column c, v <= c / 4).
template <int P>
MVMIX_ALWAYS_INLINE void scatter_row(const v4d *xv, double e, double e2, double w, const v4d *m,
                                     const v4d *dl, const double *dd,
                                     v4d (&acc)[P][kVectors<P>]) {
  constexpr int NV = kVectors<P>;
  constexpr index_t p4 = 4 * NV;
  v4d d[NV], ed[NV];
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) {
    d[v] = xv[v] - m[v];
    ed[v] = e * dl[v];
  }
#pragma GCC unroll 8
  for (int c = 0; c < P; ++c) {
    const double dc = d[c / 4][c % 4], edc = ed[c / 4][c % 4];
#pragma GCC unroll 4
    for (int v = 0; v <= c / 4; ++v)
      acc[c][v] =
          acc[c][v] +
          (((d[v] * dc - ed[v] * dc) - edc * d[v]) + e2 * simd::load(dd + p4 * c + 4 * v)) * w;
  }
}

// V(r, c) += ((((d_r d_c - (e delta_r) d_c) - (e delta_c) d_r) + e2 dd(r, c)) w
// for r <= c, r rounded up to four; column c of V and dd at [p4 c]. With p
// fixed at compile time the sums stay in registers over all the rows.
template <int P>
MVMIX_ALWAYS_INLINE void scatter_rows_fixed(const double *x, index_t n, index_t j0, index_t j1,
                                            const double *tau, const double *eu,
                                            const double *eu2, const double *mu,
                                            const double *del, const double *dd, double *V) {
  constexpr int NV = kVectors<P>;
  constexpr index_t p4 = 4 * NV;
  v4d acc[P][NV], m[NV], dl[NV];
#pragma GCC unroll 8
  for (int c = 0; c < P; ++c)
#pragma GCC unroll 4
    for (int v = 0; v <= c / 4; ++v) acc[c][v] = simd::load(V + p4 * c + 4 * v);
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) {
    m[v] = simd::load(mu + 4 * v);
    dl[v] = simd::load(del + 4 * v);
  }
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    v4d xr[4][NV];
    rows4<P>(x, n, j, xr);
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u)
      scatter_row<P>(xr[u], eu[j + u], eu2[j + u], tau[j + u], m, dl, dd, acc);
  }
  for (; j < j1; ++j) {
    v4d xr[NV];
    row1<P>(x, n, j, xr);
    scatter_row<P>(xr, eu[j], eu2[j], tau[j], m, dl, dd, acc);
  }
#pragma GCC unroll 8
  for (int c = 0; c < P; ++c)
#pragma GCC unroll 4
    for (int v = 0; v <= c / 4; ++v) simd::store(V + p4 * c + 4 * v, acc[c][v]);
}

// The same for p at run time: rows four at a time (d and e delta of each in
// rows and ed, p4 per row), each sum loaded once, advanced by the four rows
// in order and stored once.
MVMIX_ALWAYS_INLINE void scatter_rows_any(const double *x, index_t n, index_t p, index_t p4,
                                          index_t j0, index_t j1, const double *tau,
                                          const double *eu, const double *eu2, const double *mu,
                                          const double *del, const double *dd, double *rows,
                                          double *ed, double *V) {
  for (index_t j = j0; j < j1; j += 4) {
    const index_t k = j1 - j < 4 ? j1 - j : 4;
    gather(x, n, p, p4, j, k, rows);
    for (index_t u = 0; u < k; ++u) {
      double *row = rows + p4 * u;
      const double e = eu[j + u];
      for (index_t r = 0; r < p4; r += 4) {
        simd::store(row + r, simd::load(row + r) - simd::load(mu + r));
        simd::store(ed + p4 * u + r, e * simd::load(del + r));
      }
    }
    for (index_t c = 0; c < p; ++c) {
      double *vc = V + p4 * c;
      const double *ddc = dd + p4 * c;
      for (index_t r = 0; r <= c; r += 4) {
        v4d s = simd::load(vc + r);
        const v4d ddr = simd::load(ddc + r);
        for (index_t u = 0; u < k; ++u) {
          const double *row = rows + p4 * u, *edu = ed + p4 * u;
          const double dc = row[c], edc = edu[c], e2 = eu2[j + u], w = tau[j + u];
          const v4d dr = simd::load(row + r);
          s = s + (((dr * dc - simd::load(edu + r) * dc) - edc * dr) + e2 * ddr) * w;
        }
        simd::store(vc + r, s);
      }
    }
  }
}

MVMIX_KERNEL_CLONES void scatter_rows(const double *x, index_t n, index_t p, index_t p4,
                                      index_t j0, index_t j1, const double *tau, const double *eu,
                                      const double *eu2, const double *mu, const double *del,
                                      const double *dd, double *rows, double *ed, double *V) {
  switch (p) {
#define MVMIX_SCATTER_CASE(P) \
  case P:                     \
    return scatter_rows_fixed<P>(x, n, j0, j1, tau, eu, eu2, mu, del, dd, V);
    MVMIX_SCATTER_CASE(1)
    MVMIX_SCATTER_CASE(2)
    MVMIX_SCATTER_CASE(3)
    MVMIX_SCATTER_CASE(4)
    MVMIX_SCATTER_CASE(5)
    MVMIX_SCATTER_CASE(6)
    MVMIX_SCATTER_CASE(7)
    MVMIX_SCATTER_CASE(8)
#undef MVMIX_SCATTER_CASE
    default:
      scatter_rows_any(x, n, p, p4, j0, j1, tau, eu, eu2, mu, del, dd, rows, ed, V);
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
      row_(4 * static_cast<std::size_t>(p4_)),
      ed_(4 * static_cast<std::size_t>(p4_)) {}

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
