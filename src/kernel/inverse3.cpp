// inverse3_: inverse lower Cholesky factor linv = U^-T, determinant and
// singularity-repair report of a symmetric p x p matrix (upper triangle read).
#include "kernel/cholesky_inverse.h"
#include "mvmix.h"

extern "C" void inverse3_(const double *a, double *linv, double *det, const int *p,
                          int *info, int *nsing, int *singidx) {
  mvmix::InverseWork w(*p);
  if (!w.ok()) {
    *info = MVMIX_INFO_NOMEM;
    *nsing = 0;
    return;
  }
  double logdet = 0.0;
  mvmix::cholesky_inverse(a, linv, det, &logdet, *p, info, nsing, singidx, w,
                          mvmix::Replaced::keep_fill);
}
