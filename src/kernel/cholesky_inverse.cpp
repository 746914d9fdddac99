// Cholesky inversion with singularity repair.
//
// The upper triangle of a is factorised by LAPACK dpotrf (a = U^T U). When the
// factorisation fails, or the smallest absolute variance is below 1e-4, the
// singularity repair replaces variables until the matrix factorises. The
// inverse of the lower factor, U^-T, is then formed column by column by
// triangular solves against the identity. A 1 x 1 matrix is not factorised:
// its variance is floored at 1e-6. cholesky_inverse_floor does the same with
// one threshold (and fill) of its caller's for every order.
#include "kernel/cholesky_inverse.h"

#include <cmath>

#include "kernel/blas.h"
#include "kernel/colmajor.h"
#include "mvmix.h"

namespace mvmix {

namespace {

// From the factor U in w.work (upper triangle): det = (prod U_ii)^2, logdet
// = 2 sum log U_ii and linv = U^-T, column by column.
void invert_factor(double *linv, double *det, double *logdet, int p, InverseWork &w) {
  const index_t pp = p;
  const double *work = w.work.get();
  double prod = 1.0, logsum = 0.0;
  for (index_t i = 0; i < pp; ++i) {
    prod *= work[at(i, i, pp)];
    logsum += std::log(work[at(i, i, pp)]);
  }
  *det = prod * prod;
  *logdet = 2.0 * logsum;

  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r < pp; ++r) linv[at(r, c, pp)] = r == c ? 1.0 : 0.0;
  double *y = w.y.get();
  for (index_t c = 0; c < pp; ++c) {
    double *col = column(linv, pp, c);
    blas::copy(p, col, 1, y, 1);
    blas::trsv_ut(p, work, y);
    blas::copy(p, y, 1, col, 1);
  }
}

// Copies the upper triangle of a into w.work and factorises it; returns
// whether the factorisation failed or a variance is below `threshold`.
bool factor_copy(const double *a, int p, int *info, InverseWork &w, double threshold) {
  const index_t pp = p;
  double *work = w.work.get();
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r <= c; ++r) work[at(r, c, pp)] = a[at(r, c, pp)];
  double amin = 0.0, amax = 0.0;
  absrng_(work, &p, &amin, &amax);
  *info = blas::potrf_u(p, work);
  return *info != 0 || amin < threshold;
}

// Orders 0 and 1, which are not factorised: true when p is one of them
// (the outputs then set). A single variance below `floor` is replaced by
// it (its inverse root given as root_inverse).
bool small_order(const double *a, double *linv, double *det, double *logdet, int p, int *info,
                 int *nsing, int *singidx, double floor, double root_inverse) {
  *info = 0;
  *nsing = 0;
  if (p <= 0) {
    *logdet = 0.0;
    return true;
  }
  if (p > 1) return false;
  const double s = a[0];
  if (s < floor) {
    linv[0] = root_inverse;
    *det = floor;
    *nsing = 1;
  } else {
    linv[0] = 1.0 / std::sqrt(s);
    *det = s;
  }
  singidx[0] = 0;
  *logdet = std::log(*det);
  return true;
}

}  // namespace

void cholesky_inverse(const double *a, double *linv, double *det, double *logdet,
                      int p, int *info, int *nsing, int *singidx, InverseWork &w,
                      Replaced replaced) {
  if (small_order(a, linv, det, logdet, p, info, nsing, singidx, 1.0e-6, 1000.0)) return;

  const index_t pp = p;
  double *work = w.work.get();
  if (factor_copy(a, p, info, w, kRepairFill)) {
    singularity_repair(a, work, linv, p, nsing, singidx, kRepairFill, w.d.get(),
                       w.idx.get());
    if (replaced == Replaced::unit_variance)
      for (int s = 0; s < *nsing; ++s) {
        const index_t k = singidx[s];
        work[at(k, k, pp)] = 1.0;
      }
    *info = blas::potrf_u(p, work);
  }

  invert_factor(linv, det, logdet, p, w);
}

void cholesky_inverse_floor(const double *a, double *linv, double *det, double *logdet,
                            int p, int *info, int *nsing, int *singidx, InverseWork &w,
                            double floor) {
  if (small_order(a, linv, det, logdet, p, info, nsing, singidx, floor, 1.0 / std::sqrt(floor)))
    return;
  if (factor_copy(a, p, info, w, floor)) {
    singularity_repair(a, w.work.get(), linv, p, nsing, singidx, floor, w.d.get(), w.idx.get());
    *info = blas::potrf_u(p, w.work.get());
  }
  invert_factor(linv, det, logdet, p, w);
}

double log_determinant(double det, double logdet) {
  if (det == 0.0 || std::isinf(det) || std::fpclassify(det) == FP_SUBNORMAL) return logdet;
  return std::log(det);
}

}  // namespace mvmix
