// skew_scale_matrices: the repaired working copy of S and Omega = S + delta
// delta^T of the skew densities (see skew_scale.h).
#include "kernel/skew_scale.h"

namespace mvmix {

void skew_scale_matrices(int p, const int *singidx, int nsing, const double *delta, double *s,
                         double *omega, double replaced) {
  const index_t pp = p;
  for (int t = 0; t < nsing; ++t) {
    const index_t k = singidx[t];
    // This also clears the diagonal entry, so the variance has to be set after the loop. A
    // repeated index in singidx only redoes the same writes.
    for (index_t b = 0; b < pp; ++b) {
      s[at(k, b, pp)] = 0.0;
      s[at(b, k, pp)] = 0.0;
    }
    s[at(k, k, pp)] = replaced;
  }
  // Must follow the replacements, since it reads the updated s. delta is not cleared for a
  // replaced variable k: with delta[k] = 0.5 and the default variance, its diagonal in omega is
  // about 0.2501.
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r < pp; ++r)
      omega[at(r, c, pp)] = r <= c ? s[at(r, c, pp)] + delta[r] * delta[c] : 0.0;
}

void skew_scale_factor(SkewScaleRepair repair, int p, const double *delta, double *s,
                       double *omega, double *linv, double *det, double *logdet, int *info,
                       int *nsing, int *singidx, InverseWork &w) {
  if (repair == SkewScaleRepair::library)
    cholesky_inverse(s, linv, det, logdet, p, info, nsing, singidx, w, Replaced::keep_fill);
  else
    cholesky_inverse_floor(s, linv, det, logdet, p, info, nsing, singidx, w, kSkewScaleFloor);
  // On failure omega is left unwritten here, so callers must check info before reading it.
  if (*info != 0) return;
  if (repair == SkewScaleRepair::library)
    skew_scale_matrices(p, singidx, *nsing, delta, s, omega);
  else
    skew_scale_matrices(p, singidx, *nsing, delta, s, omega, kSkewScaleFloor);
}

}  // namespace mvmix
