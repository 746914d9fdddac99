// Projection of a transformed block of rows onto a fixed vector: with the
// block's transformed rows b_j held by columns (b_jr at b[j + ld r], as
// mahalanobis_block leaves them), m_j = a . b_j. The skew densities use it
// for the skewness direction's term of every row.
#ifndef MVMIX_KERNEL_BLOCK_PROJECTION_H
#define MVMIX_KERNEL_BLOCK_PROJECTION_H

#include "kernel/colmajor.h"

namespace mvmix {

// m[j] = sum over r = 0..p-1 of a[r] b[j + ld r], summed in increasing r, for
// the ld rows of the block (ld a multiple of 4); 0 when p <= 0.
void project_block(const double *a, int p, const double *b, index_t ld, double *m);

}  // namespace mvmix

#endif
