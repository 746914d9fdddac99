// skew_scale_matrices: the repaired working copy of S and Omega = S + delta
// delta^T of the skew densities (see skew_scale.h).
#include "kernel/skew_scale.h"

namespace mvmix {

namespace {
constexpr double kReplacedVariance = 9.999999747378752e-05;
}  // namespace

void skew_scale_matrices(int p, const int *singidx, int nsing, const double *delta, double *s,
                         double *omega) {
  const index_t pp = p;
  for (int t = 0; t < nsing; ++t) {
    const index_t k = singidx[t];
    for (index_t b = 0; b < pp; ++b) {
      s[at(k, b, pp)] = 0.0;
      s[at(b, k, pp)] = 0.0;
    }
    s[at(k, k, pp)] = kReplacedVariance;
  }
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r < pp; ++r)
      omega[at(r, c, pp)] = r <= c ? s[at(r, c, pp)] + delta[r] * delta[c] : 0.0;
}

}  // namespace mvmix
