// Projection of a transformed block onto a vector, four rows per vector
// operation: lane by lane the sum a_0 b_0 + a_1 b_1 + ... in increasing r,
// the order of a dot product over one row.
#include "kernel/block_projection.h"

#include "kernel/simd.h"

namespace mvmix {

using simd::v4d;

MVMIX_KERNEL_CLONES void project_block(const double *a, int p, const double *b, index_t ld,
                                       double *m) {
  const index_t pp = p;
  for (index_t j = 0; j < ld; j += 4) {
    v4d v = simd::splat(0.0);
    for (index_t r = 0; r < pp; ++r) {
      const v4d t = simd::load(b + j + ld * r) * a[r];
      v = r == 0 ? t : v + t;
    }
    simd::store(m + j, v);
  }
}

}  // namespace mvmix
