// Model-based agglomerative clustering, a start of the front end's fits.
//
// The rows begin in the groups of an initial partition (or in groups of
// identical rows). At each stage the two groups are merged whose union
// raises least the criterion
//
//     sum over groups k of  n_k log det(W_k / n_k + r_k I),
//
// n_k the group's size and W_k its scatter about its mean: the negative
// classification log-likelihood of a Gaussian mixture with unrestricted
// covariance matrices, up to constants, where the ridge r_k > 0 keeps the
// determinant of groups of fewer than p + 1 rows finite. Two ridges:
//   kScatter     r_k = alpha / n_k, alpha I added to the scatter (a prior
//                worth one row): small groups are shrunk strongly, so
//                large groups are merged early;
//   kCovariance  r_k = alpha, added to the covariance: while a group's
//                spread is below alpha the criterion is close to Ward's,
//                beyond it that of unrestricted covariance matrices.
// Unlike Ward's criterion it lets groups grow along the directions in
// which their rows spread, so elongated clusters are kept whole: its
// partitions complement k-means and Ward's.
//
// Every merge needs the criterion of the union with every other group, so
// the cost is of order K^2 Cholesky factorisations of p x p matrices for K
// initial groups (a single row joining a group costs a triangular solve),
// with K (K - 1) / 2 merge costs kept in memory. The costs of the first
// stage, and of each merged group with the others, are formed on the thread
// pool when there are enough of them; each cost is the same whichever
// thread forms it, so the merges are the same for every number of threads.
#ifndef MVMIX_ENGINE_AGGLOMERATE_H
#define MVMIX_ENGINE_AGGLOMERATE_H

#include <vector>

#include "kernel/colmajor.h"

namespace mvmix::engine {

enum class Ridge { kScatter, kCovariance, kSpherical };

// The most initial groups agglomerate takes (the merge costs of 5000
// groups take 100 MB).
constexpr int kMaxGroups = 5000;

struct Agglomeration {
  int groups = 0;            // K: the initial groups
  std::vector<int> initial;  // n: each row's initial group, 0 .. K - 1
  // 2 x (K - 1), column-major: the groups merged at each stage, the first
  // (the smaller number) taking the rows of the second, in initial-group
  // numbers.
  std::vector<int> merges;
};

// y: n x p; initial: n group numbers 1..K, every group non-empty (null:
// groups of identical rows). Returns false, with out unspecified, where
// there is nothing to merge or the input cannot be used: n < 2, p < 1,
// alpha not positive and finite, a value of y that is not finite, an
// initial group that is empty or out of range, fewer than 2 or more than
// kMaxGroups initial groups.
bool agglomerate(const double *y, index_t n, int p, double alpha, Ridge ridge, const int *initial,
                 Agglomeration &out);

}  // namespace mvmix::engine

#endif
