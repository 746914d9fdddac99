// Location and scatter sums of the skew-normal M-step: for each row, in
// order, every sum is advanced by that row's term, four sums per vector
// operation (four variables of a component, or one element of four
// components); the terms are the products of mstepmsn_ in the same order,
// lane by lane, so each sum is the one of the row-by-row loop. Padding lanes
// hold zeros (or repeat a component) and are never read. With p fixed at
// compile time (1 .. 8) one component's sums stay in registers over all the
// rows; otherwise each sum is loaded once per four rows, advanced by them in
// order and stored.
#include "skew_normal/mstep_sums.h"

#include <algorithm>

#include "kernel/fixed_orders.h"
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
MVMIX_ALWAYS_INLINE void rows4(const double *x, index_t n, index_t j, v4d out[4][kVectors<P>]) {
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
                                             const double *tau, const double *eu, const double *mu,
                                             const double *del, double *A, double *B) {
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
                                       index_t j0, index_t j1, const double *tau, const double *eu,
                                       const double *mu, const double *del, double *rows, double *A,
                                       double *B) {
  switch (p) {
#define MVMIX_LOCATION_CASE(P) \
  case P:                      \
    return location_rows_fixed<P>(x, n, j0, j1, tau, eu, mu, del, A, B);
    MVMIX_FIXED_ORDERS(MVMIX_LOCATION_CASE)
#undef MVMIX_LOCATION_CASE
    default:
      location_rows_any(x, n, p, p4, j0, j1, tau, eu, mu, del, rows, A, B);
  }
}

// One row's terms added to the scatter sums acc (in registers: acc[c][v]
// for the lanes 4v .. 4v+3 of column c, v <= c / 4).
template <int P>
MVMIX_ALWAYS_INLINE void scatter_row(const v4d *xv, double e, double e2, double w, const v4d *m,
                                     const v4d *dl, const double *dd, v4d (&acc)[P][kVectors<P>]) {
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
                                            const double *tau, const double *eu, const double *eu2,
                                            const double *mu, const double *del, const double *dd,
                                            double *V) {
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

MVMIX_KERNEL_CLONES void scatter_rows(const double *x, index_t n, index_t p, index_t p4, index_t j0,
                                      index_t j1, const double *tau, const double *eu,
                                      const double *eu2, const double *mu, const double *del,
                                      const double *dd, double *rows, double *ed, double *V) {
  switch (p) {
#define MVMIX_SCATTER_CASE(P) \
  case P:                     \
    return scatter_rows_fixed<P>(x, n, j0, j1, tau, eu, eu2, mu, del, dd, V);
    MVMIX_FIXED_ORDERS(MVMIX_SCATTER_CASE)
#undef MVMIX_SCATTER_CASE
    default:
      scatter_rows_any(x, n, p, p4, j0, j1, tau, eu, eu2, mu, del, dd, rows, ed, V);
  }
}

// Scatter sums of a group of four components, lane l for component l:
// acc[4 e + l] with e = c (c + 1) / 2 + r for r <= c. Rows four at a time:
// the deviations d and products e delta of the four rows go to buf (32 p
// doubles, row u and variable r at [4 (4 r + u)] and 16 p after), then each
// sum is loaded once, advanced by the four rows in order and stored once.
// mu and del hold the lanes of every variable (4 p each), dd those of
// delta_r delta_c (4 packed). P > 0 fixes p at compile time.
template <int P>
MVMIX_ALWAYS_INLINE void group_scatter_rows(const double *x, index_t n, index_t p_run, index_t j0,
                                            index_t j1, const double *const *tcol,
                                            const double *const *ecol, const double *const *e2col,
                                            const double *mu, const double *del, const double *dd,
                                            double *buf, double *acc) {
  const index_t p = P > 0 ? P : p_run;
  double *dv = buf, *edv = buf + 16 * p;
  const double *t0 = tcol[0], *t1 = tcol[1], *t2 = tcol[2], *t3 = tcol[3];
  const double *u0 = ecol[0], *u1 = ecol[1], *u2 = ecol[2], *u3 = ecol[3];
  const double *s0 = e2col[0], *s1 = e2col[1], *s2 = e2col[2], *s3 = e2col[3];
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    v4d w[4] = {simd::load(t0 + j), simd::load(t1 + j), simd::load(t2 + j), simd::load(t3 + j)};
    v4d e[4] = {simd::load(u0 + j), simd::load(u1 + j), simd::load(u2 + j), simd::load(u3 + j)};
    v4d e2[4] = {simd::load(s0 + j), simd::load(s1 + j), simd::load(s2 + j), simd::load(s3 + j)};
    simd::transpose(w[0], w[1], w[2], w[3]);
    simd::transpose(e[0], e[1], e[2], e[3]);
    simd::transpose(e2[0], e2[1], e2[2], e2[3]);
#pragma GCC unroll 8
    for (index_t r = 0; r < p; ++r) {
      const v4d mr = simd::load(mu + 4 * r), dlr = simd::load(del + 4 * r);
#pragma GCC unroll 4
      for (int u = 0; u < 4; ++u) {
        simd::store(dv + 4 * (4 * r + u), x[j + u + n * r] - mr);
        simd::store(edv + 4 * (4 * r + u), e[u] * dlr);
      }
    }
    double *a = acc;
    const double *q = dd;
#pragma GCC unroll 8
    for (index_t c = 0; c < p; ++c) {
      v4d dc[4], edc[4];
#pragma GCC unroll 4
      for (int u = 0; u < 4; ++u) {
        dc[u] = simd::load(dv + 4 * (4 * c + u));
        edc[u] = simd::load(edv + 4 * (4 * c + u));
      }
      for (index_t r = 0; r <= c; ++r, a += 4, q += 4) {
        v4d sum = simd::load(a);
        const v4d ddv = simd::load(q);
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) {
          const v4d dr = simd::load(dv + 4 * (4 * r + u));
          const v4d edr = simd::load(edv + 4 * (4 * r + u));
          sum = sum + (((dr * dc[u] - edr * dc[u]) - edc[u] * dr) + e2[u] * ddv) * w[u];
        }
        simd::store(a, sum);
      }
    }
  }
  for (; j < j1; ++j) {
    const v4d w = simd::row<v4d>(tcol, j), e = simd::row<v4d>(ecol, j);
    const v4d e2 = simd::row<v4d>(e2col, j);
    for (index_t r = 0; r < p; ++r) {
      simd::store(dv + 4 * r, x[j + n * r] - simd::load(mu + 4 * r));
      simd::store(edv + 4 * r, e * simd::load(del + 4 * r));
    }
    double *a = acc;
    const double *q = dd;
    for (index_t c = 0; c < p; ++c) {
      const v4d dc = simd::load(dv + 4 * c), edc = simd::load(edv + 4 * c);
      for (index_t r = 0; r <= c; ++r, a += 4, q += 4) {
        const v4d dr = simd::load(dv + 4 * r), edr = simd::load(edv + 4 * r);
        simd::store(a,
                    simd::load(a) + (((dr * dc - edr * dc) - edc * dr) + e2 * simd::load(q)) * w);
      }
    }
  }
}

MVMIX_KERNEL_CLONES void group_scatter(const double *x, index_t n, index_t p, index_t j0,
                                       index_t j1, const double *const *tcol,
                                       const double *const *ecol, const double *const *e2col,
                                       const double *mu, const double *del, const double *dd,
                                       double *buf, double *acc) {
  switch (p) {
#define MVMIX_GROUP_CASE(P) \
  case P:                   \
    return group_scatter_rows<P>(x, n, p, j0, j1, tcol, ecol, e2col, mu, del, dd, buf, acc);
    MVMIX_FIXED_ORDERS(MVMIX_GROUP_CASE)
#undef MVMIX_GROUP_CASE
    default:
      group_scatter_rows<0>(x, n, p, j0, j1, tcol, ecol, e2col, mu, del, dd, buf, acc);
  }
}

// Sums of a group of four components over rows j0 .. j1-1, lane l for
// component l: with acc set, acc[0] += tau and acc[1] += tau eu2 (the four
// components' sums as vectors); with A set the location sums
// A[4 k + l] += ((x_jk - mu_k) e_j) w_j, B[4 k + l] += (x_jk - e_j delta_k) w_j
// about the lanes mu[4 k + l], del[4 k + l]. P > 0 fixes p at compile time
// (the sums then stay in registers over the rows).
template <int P>
MVMIX_ALWAYS_INLINE void group_block_rows(const double *x, index_t n, index_t p_run, index_t j0,
                                          index_t j1, const double *const *tcol,
                                          const double *const *ecol, const double *const *e2col,
                                          const double *mu, const double *del, v4d *acc, double *A,
                                          double *B) {
  const index_t p = P > 0 ? P : p_run;
  const double *t0 = tcol[0], *t1 = tcol[1], *t2 = tcol[2], *t3 = tcol[3];
  const double *u0 = ecol[0], *u1 = ecol[1], *u2 = ecol[2], *u3 = ecol[3];
  const double *s0 = e2col[0], *s1 = e2col[1], *s2 = e2col[2], *s3 = e2col[3];
  constexpr int K = P > 0 ? P : 1;
  v4d a[K], b[K], m[K], dl[K];
  if (P > 0 && A)
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
      a[k] = simd::load(A + 4 * k);
      b[k] = simd::load(B + 4 * k);
      m[k] = simd::load(mu + 4 * k);
      dl[k] = simd::load(del + 4 * k);
    }
  v4d st{}, se{};
  if (acc) {
    st = acc[0];
    se = acc[1];
  }
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    v4d w[4] = {simd::load(t0 + j), simd::load(t1 + j), simd::load(t2 + j), simd::load(t3 + j)};
    simd::transpose(w[0], w[1], w[2], w[3]);
    if (acc) {
      v4d e2[4] = {simd::load(s0 + j), simd::load(s1 + j), simd::load(s2 + j), simd::load(s3 + j)};
      simd::transpose(e2[0], e2[1], e2[2], e2[3]);
#pragma GCC unroll 4
      for (int u = 0; u < 4; ++u) {
        st = st + w[u];
        se = se + w[u] * e2[u];
      }
    }
    if (!A) continue;
    v4d e[4] = {simd::load(u0 + j), simd::load(u1 + j), simd::load(u2 + j), simd::load(u3 + j)};
    simd::transpose(e[0], e[1], e[2], e[3]);
    if (P > 0) {
#pragma GCC unroll 8
      for (int k = 0; k < K; ++k)
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) {
          const double xk = x[j + u + n * k];
          a[k] = a[k] + ((xk - m[k]) * e[u]) * w[u];
          b[k] = b[k] + (xk - e[u] * dl[k]) * w[u];
        }
    } else {
      for (index_t k = 0; k < p; ++k) {
        v4d ak = simd::load(A + 4 * k), bk = simd::load(B + 4 * k);
        const v4d mk = simd::load(mu + 4 * k), dk = simd::load(del + 4 * k);
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) {
          const double xk = x[j + u + n * k];
          ak = ak + ((xk - mk) * e[u]) * w[u];
          bk = bk + (xk - e[u] * dk) * w[u];
        }
        simd::store(A + 4 * k, ak);
        simd::store(B + 4 * k, bk);
      }
    }
  }
  for (; j < j1; ++j) {
    const v4d w = simd::row<v4d>(tcol, j);
    if (acc) {
      st = st + w;
      se = se + w * simd::row<v4d>(e2col, j);
    }
    if (!A) continue;
    const v4d e = simd::row<v4d>(ecol, j);
    if (P > 0) {
#pragma GCC unroll 8
      for (int k = 0; k < K; ++k) {
        const double xk = x[j + n * k];
        a[k] = a[k] + ((xk - m[k]) * e) * w;
        b[k] = b[k] + (xk - e * dl[k]) * w;
      }
    } else {
      for (index_t k = 0; k < p; ++k) {
        const double xk = x[j + n * k];
        simd::store(A + 4 * k, simd::load(A + 4 * k) + ((xk - simd::load(mu + 4 * k)) * e) * w);
        simd::store(B + 4 * k, simd::load(B + 4 * k) + (xk - e * simd::load(del + 4 * k)) * w);
      }
    }
  }
  if (acc) {
    acc[0] = st;
    acc[1] = se;
  }
  if (P > 0 && A)
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
      simd::store(A + 4 * k, a[k]);
      simd::store(B + 4 * k, b[k]);
    }
}

MVMIX_KERNEL_CLONES void group_block_sums(const double *x, index_t n, index_t p, index_t j0,
                                          index_t j1, const double *const *tcol,
                                          const double *const *ecol, const double *const *e2col,
                                          const double *mu, const double *del, double *st,
                                          double *se, double *A, double *B) {
  v4d acc[2];
  if (st) {
    acc[0] = simd::load(st);
    acc[1] = simd::load(se);
  }
  v4d *a = st ? acc : nullptr;
  switch (A ? p : 0) {
#define MVMIX_GROUP_CASE(P)                                                    \
  case P:                                                                      \
    group_block_rows<P>(x, n, p, j0, j1, tcol, ecol, e2col, mu, del, a, A, B); \
    break;
    MVMIX_FIXED_ORDERS(MVMIX_GROUP_CASE)
#undef MVMIX_GROUP_CASE
    default:
      group_block_rows<0>(x, n, p, j0, j1, tcol, ecol, e2col, mu, del, a, A, B);
  }
  if (st) {
    simd::store(st, acc[0]);
    simd::store(se, acc[1]);
  }
}

// Vectors of four lanes per row of one component's scatter sums: column c
// takes c / 4 + 1 of them.
index_t single_vectors(index_t p) {
  index_t k = 0;
  for (index_t c = 0; c < p; ++c) k += c / 4 + 1;
  return k;
}

}  // namespace

SkewNormalSums::SkewNormalSums(int p, int g)
    : p_(p),
      g_(g),
      p4_((count(p) + 3) / 4 * 4),
      groups_(g > 0 ? g / 4 : 0),
      mean_(static_cast<std::size_t>(p4_) * count(g)),
      del_(static_cast<std::size_t>(p4_) * count(g)),
      loc_(2 * static_cast<std::size_t>(p4_) * count(g)),
      smean_(static_cast<std::size_t>(p4_)),
      sdel_(static_cast<std::size_t>(p4_)),
      dd_(static_cast<std::size_t>(p4_) * count(p)),
      scat_(static_cast<std::size_t>(p4_) * count(p)),
      row_(4 * static_cast<std::size_t>(p4_)),
      ed_(4 * static_cast<std::size_t>(p4_)),
      packed_(count(p) * (count(p) + 1) / 2),
      gmean_(4 * count(p)),
      gdel_(4 * count(p)),
      gdd_(4 * static_cast<std::size_t>(packed_)),
      gacc_(4 * static_cast<std::size_t>(packed_)),
      gbuf_(32 * count(p)) {}

bool SkewNormalSums::ok() const {
  return mean_.ok() && del_.ok() && loc_.ok() && smean_.ok() && sdel_.ok() && dd_.ok() &&
         scat_.ok() && row_.ok() && ed_.ok() && gmean_.ok() && gdel_.ok() && gdd_.ok() &&
         gacc_.ok() && gbuf_.ok();
}

void SkewNormalSums::start_locations(const double *mu, const double *delta) {
  const index_t pp = p_;
  for (index_t e = 0; e < 2 * p4_ * g_; ++e) loc_[e] = 0.0;
  for (index_t i = 0; i < g_; ++i)
    for (index_t k = 0; k < p4_; ++k) {
      const bool in = k < pp;
      if (i < 4 * groups_) {
        if (!in) continue;
        mean_[lane_at(i, k)] = mu[k + pp * i];
        del_[lane_at(i, k)] = delta[k + pp * i];
      } else {
        mean_[p4_ * i + k] = in ? mu[k + pp * i] : 0.0;
        del_[p4_ * i + k] = in ? delta[k + pp * i] : 0.0;
      }
    }
}

double SkewNormalSums::a(index_t i, index_t k) const {
  return i < 4 * groups_ ? loc_[lane_at(i, k) + 4 * p4_ * (i / 4)] : loc_[2 * p4_ * i + k];
}

double SkewNormalSums::b(index_t i, index_t k) const {
  return i < 4 * groups_ ? loc_[lane_at(i, k) + 4 * p4_ * (i / 4) + 4 * p_]
                         : loc_[2 * p4_ * i + p4_ + k];
}

void SkewNormalSums::add_rows(const double *x, index_t n, index_t j0, index_t j1, const double *tau,
                              const double *eu, const double *eu2, double *acc, bool locations) {
  const index_t pp = p_;
  for (index_t q = 0; q < groups_; ++q) {
    const double *tcol[4], *ecol[4], *e2col[4];
    for (int l = 0; l < 4; ++l) {
      tcol[l] = column(tau, n, 4 * q + l);
      ecol[l] = column(eu, n, 4 * q + l);
      e2col[l] = column(eu2, n, 4 * q + l);
    }
    double *A = locations && pp > 0 ? loc_.get() + 8 * p4_ * q : nullptr;
    group_block_sums(x, n, pp, j0, j1, tcol, ecol, e2col, mean_.get() + 4 * p4_ * q,
                     del_.get() + 4 * p4_ * q, acc ? acc + 4 * q : nullptr,
                     acc ? acc + g_ + 4 * q : nullptr, A, A ? A + 4 * pp : nullptr);
  }
  for (index_t i = 4 * groups_; i < g_; ++i) {
    const double *t = column(tau, n, i) + j0, *e2 = column(eu2, n, i) + j0;
    if (acc) {
      double a = acc[i], b = acc[g_ + i];
      for (index_t j = 0; j < j1 - j0; ++j) {
        a += t[j];
        b += t[j] * e2[j];
      }
      acc[i] = a;
      acc[g_ + i] = b;
    }
    if (locations && pp > 0)
      location_rows(x, n, p_, p4_, j0, j1, column(tau, n, i), column(eu, n, i),
                    mean_.get() + p4_ * i, del_.get() + p4_ * i, row_.get(),
                    loc_.get() + 2 * p4_ * i, loc_.get() + 2 * p4_ * i + p4_);
  }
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

void SkewNormalSums::scatter_of_all(const double *x, index_t n, index_t j0, index_t j1,
                                    const double *tau, const double *eu, const double *eu2,
                                    const double *mu, const double *delta, double *out) {
  const index_t pp = p_, size = scatter_size();
  if (pp <= 0) return;
  // Four components go in a group of four lanes; fewer left over go one
  // at a time unless a group with idle lanes (repeating the last one) costs
  // fewer vector operations per row.
  const index_t single = single_vectors(pp);
  for (index_t k = 0; k < g_;) {
    const index_t left = g_ - k;
    if (left < 4 && left * single <= packed_) {
      for (; k < g_; ++k) {
        start_scatter(column(mu, pp, k), column(delta, pp, k));
        add_scatter(x, n, j0, j1, column(tau, n, k), column(eu, n, k), column(eu2, n, k));
        std::copy(scat_.get(), scat_.get() + size, out + size * k);
      }
      break;
    }
    const int used = left < 4 ? static_cast<int>(left) : 4;
    const double *tcol[4], *ecol[4], *e2col[4];
    for (int l = 0; l < 4; ++l) {
      const index_t i = k + (l < used ? l : used - 1);
      tcol[l] = column(tau, n, i);
      ecol[l] = column(eu, n, i);
      e2col[l] = column(eu2, n, i);
      const double *mu_i = column(mu, pp, i), *del = column(delta, pp, i);
      for (index_t r = 0; r < pp; ++r) {
        gmean_[4 * r + l] = mu_i[r];
        gdel_[4 * r + l] = del[r];
      }
      for (index_t c = 0, e = 0; c < pp; ++c)
        for (index_t r = 0; r <= c; ++r, ++e) gdd_[4 * e + l] = del[r] * del[c];
    }
    for (index_t e = 0; e < 4 * packed_; ++e) gacc_[e] = 0.0;
    group_scatter(x, n, pp, j0, j1, tcol, ecol, e2col, gmean_.get(), gdel_.get(), gdd_.get(),
                  gbuf_.get(), gacc_.get());
    for (int l = 0; l < used; ++l) {
      double *o = out + size * (k + l);
      for (index_t c = 0, e = 0; c < pp; ++c)
        for (index_t r = 0; r < p4_; ++r) o[r + p4_ * c] = r <= c ? gacc_[4 * (e++) + l] : 0.0;
    }
    k += used;
  }
}

void SkewNormalSums::add_locations_of(const SkewNormalSums &o) {
  const std::size_t k = 2 * static_cast<std::size_t>(p4_) * count(g_);
  for (std::size_t e = 0; e < k; ++e) loc_[e] += o.loc_[e];
}

}  // namespace mvmix
