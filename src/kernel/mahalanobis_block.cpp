// Squared Mahalanobis distances of a block of centred rows.
//
// Eight rows at a time (two four-lane vectors), for r = 0..p-1: z_r is built
// from linv's row r left to right and its square added to d. Every row gets
// exactly the sums of the row-by-row product linv * y_j followed by
// z . z (the zero upper triangle adds nothing to a finite sum), only computed
// for eight rows at once. Rows with a non-finite d are redone one by one with
// the full product. A diagonal linv (the diagonal covariance structures) is
// taken as such: p products per row instead of p (p + 1) / 2.
#include "kernel/mahalanobis_block.h"

#include <cmath>

#include "kernel/simd.h"

namespace mvmix {

using simd::v4d;

index_t block_rows(int p) {
  const index_t pp = p > 1 ? p : 1;
  index_t rows = 2048 / pp;
  if (rows > 256) rows = 256;
  rows -= rows % 8;
  return rows < 8 ? 8 : rows;
}

MVMIX_KERNEL_CLONES void centre_block(const double *x, index_t n, int p, index_t j0, index_t rows,
                                      const double *m, double *y, index_t ldy) {
  for (index_t c = 0; c < p; ++c) {
    const double *xc = x + j0 + n * c;
    double *yc = y + ldy * c;
    const double mc = m[c];
    index_t j = 0;
    for (; j + 4 <= rows; j += 4) simd::store(yc + j, simd::load(xc + j) - mc);
    for (; j < rows; ++j) yc[j] = xc[j] - mc;
    for (; j < ldy; ++j) yc[j] = 0.0;
  }
}

namespace {

// The row-by-row arithmetic with the full matrix: z = 0; z_r += linv_rc y_c
// for every c; d = sum z_r^2.
double full_product_distance(const double *linv, index_t p, const double *y, index_t ldy,
                             index_t j) {
  double d = 0.0;
  for (index_t r = 0; r < p; ++r) {
    double z = 0.0;
    for (index_t c = 0; c < p; ++c) z = z + linv[r + p * c] * y[j + ldy * c];
    d = d + z * z;
  }
  return d;
}

// Eight rows of the block starting at row j; P > 0 fixes p at compile time
// (the loops unroll and the block's columns stay in registers), P = 0 takes
// p at run time.
template <int P>
MVMIX_ALWAYS_INLINE void distances8(const double *linv, index_t p_run, const double *y, index_t ldy,
                                    index_t j, double *d, double *z, index_t ldz) {
  const index_t p = P > 0 ? P : p_run;
  v4d d0 = simd::splat(0.0), d1 = d0;
  for (index_t r = 0; r < p; ++r) {
    const double *lr = linv + r;  // linv(r, c) at lr[p c]
    v4d z0 = simd::load(y + j) * lr[0];
    v4d z1 = simd::load(y + j + 4) * lr[0];
    for (index_t c = 1; c <= r; ++c) {
      const double l = lr[p * c];
      z0 = z0 + simd::load(y + j + ldy * c) * l;
      z1 = z1 + simd::load(y + j + 4 + ldy * c) * l;
    }
    if (r == 0) {
      d0 = z0 * z0;
      d1 = z1 * z1;
    } else {
      d0 = d0 + z0 * z0;
      d1 = d1 + z1 * z1;
    }
    if (z) {
      simd::store(z + j + ldz * r, z0);
      simd::store(z + j + 4 + ldz * r, z1);
    }
  }
  simd::store(d + j, d0);
  simd::store(d + j + 4, d1);
}

// The same for a diagonal linv: z_r = y_r linv_rr.
MVMIX_ALWAYS_INLINE void diagonal_distances(const double *linv, index_t p, const double *y,
                                            index_t ldy, double *d, double *z, index_t ldz) {
  for (index_t j = 0; j < ldy; j += 8) {
    v4d d0 = simd::splat(0.0), d1 = d0;
    for (index_t r = 0; r < p; ++r) {
      const double l = linv[r + p * r];
      const v4d z0 = simd::load(y + j + ldy * r) * l, z1 = simd::load(y + j + 4 + ldy * r) * l;
      if (r == 0) {
        d0 = z0 * z0;
        d1 = z1 * z1;
      } else {
        d0 = d0 + z0 * z0;
        d1 = d1 + z1 * z1;
      }
      if (z) {
        simd::store(z + j + ldz * r, z0);
        simd::store(z + j + 4 + ldz * r, z1);
      }
    }
    simd::store(d + j, d0);
    simd::store(d + j + 4, d1);
  }
}

template <int P>
MVMIX_ALWAYS_INLINE void distances(const double *linv, index_t p, const double *y, index_t ldy,
                                   double *d, double *z, index_t ldz) {
  for (index_t j = 0; j < ldy; j += 8) distances8<P>(linv, p, y, ldy, j, d, z, ldz);
}

}  // namespace

bool lower_is_diagonal(const double *linv, int p) {
  for (index_t c = 0; c < p; ++c)
    for (index_t r = c + 1; r < p; ++r)
      if (linv[r + static_cast<index_t>(p) * c] != 0.0) return false;
  return true;
}

MVMIX_KERNEL_CLONES void mahalanobis_block(const double *linv, int p, const double *y, index_t ldy,
                                           double *d, double *z, index_t ldz, bool diagonal) {
  const index_t pp = p;
  switch (diagonal && p > 1 ? 0 : p) {
    case 1:
      distances<1>(linv, pp, y, ldy, d, z, ldz);
      break;
    case 2:
      distances<2>(linv, pp, y, ldy, d, z, ldz);
      break;
    case 3:
      distances<3>(linv, pp, y, ldy, d, z, ldz);
      break;
    case 4:
      distances<4>(linv, pp, y, ldy, d, z, ldz);
      break;
    case 5:
      distances<5>(linv, pp, y, ldy, d, z, ldz);
      break;
    case 6:
      distances<6>(linv, pp, y, ldy, d, z, ldz);
      break;
    case 7:
      distances<7>(linv, pp, y, ldy, d, z, ldz);
      break;
    case 8:
      distances<8>(linv, pp, y, ldy, d, z, ldz);
      break;
    default:
      if (pp <= 0) {
        for (index_t j = 0; j < ldy; ++j) d[j] = 0.0;
        return;
      }
      if (diagonal)
        diagonal_distances(linv, pp, y, ldy, d, z, ldz);
      else
        distances<0>(linv, pp, y, ldy, d, z, ldz);
      break;
  }
  // d * 0 is 0 exactly when d is finite.
  for (index_t j = 0; j < ldy; j += 4) {
    const v4d v = simd::load(d + j) * 0.0;
    const simd::v4i finite = v == 0.0;
    if (finite[0] & finite[1] & finite[2] & finite[3]) continue;
    for (index_t k = j; k < j + 4; ++k) {
      if (d[k] * 0.0 == 0.0) continue;
      d[k] = full_product_distance(linv, pp, y, ldy, k);
      if (z)
        for (index_t r = 0; r < pp; ++r) {
          double zr = 0.0;
          for (index_t c = 0; c < pp; ++c) zr = zr + linv[r + pp * c] * y[k + ldy * c];
          z[k + ldz * r] = zr;
        }
    }
  }
}

}  // namespace mvmix
