// The moments of a starting partition for the front end's starts (R's
// partition_moments): group sizes, means, scatter matrices, marginal third
// central moments and the pooled scatter, formed with the operations and in
// the order of the R code - sums as R's colSums() and sum() form them, in
// long double, and the matrix products through the BLAS routines R's
// crossprod() and %*% call, with the same arguments - so that every number
// is the one the R code gives. And the eigenvalue test of positive
// definiteness the starts apply, with LAPACK's dsyevr called as R's eigen()
// calls it.
#ifndef MVMIX_ENGINE_START_MOMENTS_H
#define MVMIX_ENGINE_START_MOMENTS_H

#include <vector>

#include "kernel/colmajor.h"

namespace mvmix::engine {

struct StartMoments {
  std::vector<double> size;    // g: total weight of each group
  std::vector<double> mu;      // p x g: group means (0 for an empty group)
  std::vector<double> scatter; // p x p x g: symmetrised weighted scatter / size
  std::vector<double> m3;      // p x g: weighted third central moments / size
  std::vector<double> pooled;  // p x p: scatters weighted by size / total
};

// z: n x p, w: n weights, labels: n group numbers 1..g. Returns false, with
// out unspecified, where the R code would take another path than the one
// written here: a label outside 1..g, a value (data, weight or any
// intermediate) that is not finite or beyond 1e300 in size (R's products
// then leave the BLAS), or no rows.
bool start_moments(const double *z, index_t n, int p, const double *w, const int *labels, int g,
                   StartMoments &out);

// The scatters (p x p x g) weighted by the sizes over their total, as
// matrix(matrix(S, p * p) %*% size, p, p) / sum(size) forms it (the pooled
// scatter of start_moments).
std::vector<double> size_weighted_scatter(const std::vector<double> &scatter,
                                          const std::vector<double> &size, int p, int g);

// Whether the symmetric p x p matrix s (lower triangle read) has its
// smallest eigenvalue above 1e-14 times the largest (or 0): 1 or 0; -1 when
// the eigenvalues cannot be had (p < 1, a LAPACK failure).
int eigen_positive_definite(const double *s, int p);

}  // namespace mvmix::engine

#endif
