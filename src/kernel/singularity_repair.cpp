// The singularity repair and its exported form SingularityHandler.
//
// Variables are ranked by the diagonal that the caller's factorisation attempt
// left in `work` (smallest last, ties as myrevsort_ places them). Starting from
// a copy of a, the next variable in that order has its row and column set to
// zero and its variance set to `fill`; after each replacement a trial
// factorisation is made. The repair stops at the first replacement after
// which the trial succeeds and the next candidate's own variance is at least
// `fill`, or when every variable has been replaced.
#include <cstring>

#include "kernel/blas.h"
#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"
#include "mvmix.h"

namespace mvmix {

void singularity_repair(const double *a, double *work, double *scratch, int p,
                        int *nsing, int *singidx, double fill, double *d, int *idx) {
  const index_t pp = p > 0 ? p : 0;
  *nsing = 0;
  for (index_t i = 0; i < pp; ++i) {
    d[i] = work[at(i, i, pp)];
    idx[i] = static_cast<int>(i);
    singidx[i] = 0;
  }
  myrevsort_(d, idx, &p);
  if (p <= 0) return;

  const std::size_t bytes = square(p) * sizeof(double);
  std::memcpy(work, a, bytes);
  for (index_t j = 0; j < pp; ++j) {
    const index_t k = idx[pp - 1 - j];
    for (index_t t = 0; t < pp; ++t) {
      work[at(k, t, pp)] = 0.0;
      work[at(t, k, pp)] = 0.0;
    }
    work[at(k, k, pp)] = fill;
    singidx[j] = static_cast<int>(k);
    ++*nsing;

    std::memcpy(scratch, work, bytes);
    const int trial = blas::potrf_u(p, scratch);
    if (trial == 0 && j < pp - 1) {
      const index_t m = idx[pp - 2 - j];
      if (work[at(m, m, pp)] >= fill) break;
    }
  }
}

}  // namespace mvmix

extern "C" void SingularityHandler(const double *a, double *work, double *scratch,
                                   const int *p, int *nsing, int *singidx,
                                   double fill) {
  mvmix::Scratch<double> d(mvmix::count(*p));
  mvmix::Scratch<int> idx(mvmix::count(*p));
  if (!d.ok() || !idx.ok()) {
    *nsing = -1;
    return;
  }
  mvmix::singularity_repair(a, work, scratch, *p, nsing, singidx, fill, d.get(), idx.get());
}
