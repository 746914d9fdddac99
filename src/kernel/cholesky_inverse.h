// Inversion of a symmetric scale matrix through its Cholesky factor, with the
// singularity repair, on caller-provided scratch. The exported inverse3_,
// inverse4_ and SingularityHandler are thin wrappers; the density routines
// call these directly so that scratch is obtained once per call.
#ifndef MVMIX_KERNEL_CHOLESKY_INVERSE_H
#define MVMIX_KERNEL_CHOLESKY_INVERSE_H

#include "kernel/scratch.h"

namespace mvmix {

// Scratch for inverting matrices of order p: the working factor, one column
// vector, and the sort keys and indices of the repair.
struct InverseWork {
  explicit InverseWork(int p) : work(square(p)), y(count(p)), d(count(p)), idx(count(p)) {}
  bool ok() const { return work.ok() && y.ok() && d.ok() && idx.ok(); }
  Scratch<double> work, y, d;
  Scratch<int> idx;
};

// The value a replaced variable receives in the repair (and its threshold).
constexpr double kRepairFill = 1.0e-4;

// Singularity repair: replaces variables of a, in increasing order of the
// diagonal of the failed or ill-conditioned factor in `work`, by uncorrelated
// variables of variance `fill`, until the matrix factorises and the next
// candidate's variance is at least `fill`. Leaves the repaired matrix in
// `work` and the last trial factor in `scratch`. d and idx hold p values.
void singularity_repair(const double *a, double *work, double *scratch, int p,
                        int *nsing, int *singidx, double fill, double *d, int *idx);

// How replaced variables enter the final factor: with the repair's variance
// (inverse3_) or with unit variance (inverse4_).
enum class Replaced { keep_fill, unit_variance };

// linv = U^-T of the (repaired) matrix a = U^T U and det = (prod U_ii)^2.
// logdet receives 2 * sum log U_ii (log det for p = 1), which stays finite
// where the product under- or overflows. p <= 0 returns without reading a.
void cholesky_inverse(const double *a, double *linv, double *det, double *logdet,
                      int p, int *info, int *nsing, int *singidx, InverseWork &w,
                      Replaced replaced);

// The same with the repair's threshold and fill `floor` for every order
// (a single variance is floored at `floor` too): for the skew families'
// scale matrix S in the engine, whose variances may go far below the
// density routines' threshold where the skewness carries a variable's
// spread (see skew_scale.h).
void cholesky_inverse_floor(const double *a, double *linv, double *det, double *logdet,
                            int p, int *info, int *nsing, int *singidx, InverseWork &w,
                            double floor);

// log|Sigma| as the densities use it: log(det), unless det is 0, subnormal
// or infinite, where the log-determinant from the factor is used instead.
double log_determinant(double det, double logdet);

}  // namespace mvmix

#endif
