// Squared distances and projections of a block of rows in one pass, p fixed
// at compile time (1 .. 12).
//
// Eight rows at a time (two four-lane vectors): the deviations x - m of
// every variable, then for r = 0..p-1 the transformed value z_r from linv's
// row r left to right (z_r = y_r linv_rr alone for a diagonal linv), its
// square added to d and its product with a_r to s. These are the sums of
// centre_block, mahalanobis_block and project_block, term by term; as there,
// a row whose d is not finite is redone with the full product linv y_j, its
// s from those values. The last rows of the block go through a small
// buffer with zero rows after them, as the padding of centre_block.
#include "kernel/projected_distances.h"

#include "kernel/fixed_orders.h"
#include "kernel/simd.h"

namespace mvmix {

using simd::v4d;

namespace {

// A row whose d is not finite: z_r = sum over every c of linv_rc y_c,
// d = sum of z_r^2 and s = sum of z_r a_r, in increasing c and r.
void full_product_row(const double *linv, index_t p, const double *yrow, const double *a, double *d,
                      double *s) {
  double dd = 0.0, ss = 0.0;
  for (index_t r = 0; r < p; ++r) {
    double z = 0.0;
    for (index_t c = 0; c < p; ++c) z = z + linv[r + p * c] * yrow[c];
    dd = dd + z * z;
    const double t = z * a[r];
    ss = r == 0 ? t : ss + t;
  }
  *d = dd;
  *s = ss;
}

// d and s of eight rows from their deviations y0 (rows 0..3) and y1 (4..7).
template <int P, bool Diagonal>
MVMIX_ALWAYS_INLINE void eight_rows(const v4d (&y0)[P], const v4d (&y1)[P], const double *linv,
                                    const double *a, double *d, double *s) {
  v4d d0{}, d1{}, s0{}, s1{};
#pragma GCC unroll 12
  for (int r = 0; r < P; ++r) {
    v4d z0, z1;
    if (Diagonal) {
      const double l = linv[r + P * r];
      z0 = y0[r] * l;
      z1 = y1[r] * l;
    } else {
      const double *lr = linv + r;  // linv(r, c) at lr[P c]
      z0 = y0[0] * lr[0];
      z1 = y1[0] * lr[0];
#pragma GCC unroll 12
      for (int c = 1; c <= r; ++c) {
        const double l = lr[P * c];
        z0 = z0 + y0[c] * l;
        z1 = z1 + y1[c] * l;
      }
    }
    if (r == 0) {
      d0 = z0 * z0;
      d1 = z1 * z1;
      s0 = z0 * a[0];
      s1 = z1 * a[0];
    } else {
      d0 = d0 + z0 * z0;
      d1 = d1 + z1 * z1;
      s0 = s0 + z0 * a[r];
      s1 = s1 + z1 * a[r];
    }
  }
  simd::store(d, d0);
  simd::store(d + 4, d1);
  simd::store(s, s0);
  simd::store(s + 4, s1);
  // d * 0 is 0 exactly when d is finite.
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const simd::v4i finite = (h == 0 ? d0 : d1) * 0.0 == 0.0;
    if (finite[0] & finite[1] & finite[2] & finite[3]) continue;
    for (int l = 0; l < 4; ++l) {
      const index_t k = 4 * h + l;
      if (d[k] * 0.0 == 0.0) continue;
      double yrow[P];
      for (int c = 0; c < P; ++c) yrow[c] = h == 0 ? y0[c][l] : y1[c][l];
      full_product_row(linv, P, yrow, a, d + k, s + k);
    }
  }
}

template <int P, bool Diagonal>
MVMIX_ALWAYS_INLINE void block(const double *x, index_t n, index_t j0, index_t rows,
                               const double *m, const double *linv, const double *a, index_t ld,
                               double *d, double *s, double *y) {
  index_t j = 0;
  for (; j + 8 <= rows; j += 8) {
    v4d y0[P], y1[P];
#pragma GCC unroll 12
    for (int c = 0; c < P; ++c) {
      const double *xc = x + j0 + j + n * c;
      y0[c] = simd::load(xc) - m[c];
      y1[c] = simd::load(xc + 4) - m[c];
    }
    eight_rows<P, Diagonal>(y0, y1, linv, a, d + j, s + j);
  }
  for (; j < ld; j += 8) {
    for (int c = 0; c < P; ++c)
      for (index_t u = 0; u < 8; ++u)
        y[8 * c + u] = j + u < rows ? x[j0 + j + u + n * c] - m[c] : 0.0;
    v4d y0[P], y1[P];
#pragma GCC unroll 12
    for (int c = 0; c < P; ++c) {
      y0[c] = simd::load(y + 8 * c);
      y1[c] = simd::load(y + 8 * c + 4);
    }
    eight_rows<P, Diagonal>(y0, y1, linv, a, d + j, s + j);
  }
}

}  // namespace

MVMIX_KERNEL_CLONES bool projected_distances(const double *x, index_t n, int p, index_t j0,
                                             index_t rows, const double *m, const double *linv,
                                             bool diagonal, const double *a, index_t ld, double *d,
                                             double *s, double *y) {
  // As in mahalanobis_block, one variable takes the general loop.
  const bool diag = diagonal && p > 1;
  switch (p) {
#define MVMIX_BLOCK_CASE(P)                                     \
  case P:                                                       \
    if (diag)                                                   \
      block<P, true>(x, n, j0, rows, m, linv, a, ld, d, s, y);  \
    else                                                        \
      block<P, false>(x, n, j0, rows, m, linv, a, ld, d, s, y); \
    return true;
    MVMIX_FIXED_ORDERS_12(MVMIX_BLOCK_CASE)
#undef MVMIX_BLOCK_CASE
    default:
      return false;
  }
}

}  // namespace mvmix
