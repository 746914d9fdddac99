// myrevsort_: exchange sort of v into non-increasing order, moving idx along.
// After the pass for k, v[k] holds the smallest of v[0..k]. Equal values are
// never exchanged and comparisons with NaN are false, so the placement of ties
// is fixed by this order of comparisons (the singularity repair relies on it).
#include <utility>

#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void myrevsort_(double *v, int *idx, const int *m) {
  const mvmix::index_t mm = *m;
  if (mm <= 1) return;
  for (mvmix::index_t k = mm - 1; k >= 1; --k)
    for (mvmix::index_t j = 0; j < k; ++j)
      if (v[k] > v[j]) {
        std::swap(v[j], v[k]);
        std::swap(idx[j], idx[k]);
      }
}
