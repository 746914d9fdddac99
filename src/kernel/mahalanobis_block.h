// Squared Mahalanobis distances of a block of rows: the rows are centred into
// a small column-major buffer that stays in cache, then transformed by the
// inverse factor linv of the scale matrix (Sigma^-1 = linv^T linv, linv lower
// triangular as cholesky_inverse returns it) and reduced to squared lengths.
// Shared by every density that needs (x_j - m)^T Sigma^-1 (x_j - m).
#ifndef MVMIX_KERNEL_MAHALANOBIS_BLOCK_H
#define MVMIX_KERNEL_MAHALANOBIS_BLOCK_H

#include "kernel/colmajor.h"

namespace mvmix {

// Rows per block for data of p variables: a multiple of 8, at most 256, so
// that a block of p columns takes about 16 KiB or less (at least 8 rows).
index_t block_rows(int p);

// y[j + ldy c] = x[(j0 + j) + n c] - m[c] for j < rows, c < p; rows rows .. ldy-1
// of y are set to 0. ldy is a multiple of 8 and at least rows.
void centre_block(const double *x, index_t n, int p, index_t j0, index_t rows, const double *m,
                  double *y, index_t ldy);

// For every row j < ldy of the centred block y (ldy a multiple of 8):
// z_r = sum over c = 0..r of linv[r + p c] y_jc (summed in increasing c) and
// d[j] = sum over r of z_r^2 (in increasing r), the squared length of
// linv * y_j. When z is not null it receives z_r at z[j + ldz r]. The strict
// upper triangle of linv is not read, except for a row whose d is not
// finite: that row is redone as the full product linv * y_j, so that an
// infinite or NaN entry spreads to d as it does in a full matrix-vector
// product. With diagonal set the caller asserts that the strict lower
// triangle of linv is zero too: then z_r = linv_rr y_r alone, which are the
// same sums (the other terms are exact zeros).
void mahalanobis_block(const double *linv, int p, const double *y, index_t ldy, double *d,
                       double *z, index_t ldz, bool diagonal = false);

// Whether every element of linv below the diagonal is zero.
bool lower_is_diagonal(const double *linv, int p);

}  // namespace mvmix

#endif
