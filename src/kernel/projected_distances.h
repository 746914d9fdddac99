// Squared Mahalanobis distances and projections of a block of rows in one
// pass: for each row y_j = x_j - m (centre_block), z_j = linv y_j and
// d_j = z_j . z_j (mahalanobis_block), then s_j = a . z_j (project_block),
// with every sum formed in the order and by the operations of those three
// kernels, so the results are theirs bit for bit. Eight rows are taken at a
// time straight from x, their deviations and transformed values held in
// registers, nothing stored but d and s. The skew-normal and skew-t
// densities use it for small p.
#ifndef MVMIX_KERNEL_PROJECTED_DISTANCES_H
#define MVMIX_KERNEL_PROJECTED_DISTANCES_H

#include "kernel/colmajor.h"

namespace mvmix {

// For the rows j0 .. j0+rows-1 of x (n rows, p columns) and the block's
// padding rows rows .. ld-1 (ld a multiple of 8, taken as zero deviations,
// as centre_block leaves them): d[j] and s[j], j < ld, as centre_block,
// mahalanobis_block (with the same diagonal flag) and project_block give
// them. y: scratch of 8 p doubles. Returns false, having written nothing,
// when p is outside 1 .. 12; the caller then takes those three kernels.
bool projected_distances(const double *x, index_t n, int p, index_t j0, index_t rows,
                         const double *m, const double *linv, bool diagonal, const double *a,
                         index_t ld, double *d, double *s, double *y);

}  // namespace mvmix

#endif
