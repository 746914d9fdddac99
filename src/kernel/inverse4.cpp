// inverse4_: as inverse3_, without determinant and status, and giving the
// variables replaced by the singularity repair unit variance.
#include "kernel/cholesky_inverse.h"
#include "mvmix.h"

extern "C" void inverse4_(const double *a, double *linv, const int *p, int *nsing,
                          int *singidx) {
  mvmix::InverseWork w(*p);
  if (!w.ok()) {
    *nsing = -1;
    return;
  }
  double det = 0.0, logdet = 0.0;
  int info = 0;
  mvmix::cholesky_inverse(a, linv, &det, &logdet, *p, &info, nsing, singidx, w,
                          mvmix::Replaced::unit_variance);
}
