// Ward's hierarchical clustering of the rows of a matrix, the tree the
// front end's Ward starts are cut from (and the model-based agglomeration
// begins with): the tree of R's hclust(dist(y), "ward.D2").
//
// Two groups A and B are at the squared distance
//
//     d2(A, B) = 2 n_A n_B / (n_A + n_B) |m_A - m_B|^2
//
// (n the sizes, m the means): for single rows the squared Euclidean
// distance, and for groups what Lance and Williams' recurrence for Ward's
// method makes of it. It is reducible (a union is never nearer to a third
// group than the nearer of its parts), so the tree is found by the
// nearest-neighbour chain: a chain of groups each the nearest of the one
// before is followed until two groups are each other's nearest, and those
// are merged. Only the groups' means are kept (O(n p) memory, no matrix of
// distances), and each step of the chain costs one pass over the groups,
// of order n^2 p in all. Without ties this is the hierarchy of the greedy
// algorithm, which merges the nearest pair at each stage; merges are
// reported in that order, by height.
#ifndef MVMIX_ENGINE_WARD_H
#define MVMIX_ENGINE_WARD_H

#include <vector>

#include "kernel/colmajor.h"

namespace mvmix::engine {

// The tree in hclust's form, n rows: merge is (n - 1) x 2 (column-major),
// a negative entry -j row j (from 1), a positive entry s the group formed at
// stage s (from 1); height the n - 1 distances sqrt(d2) at which the stages
// merge, increasing; order the rows (from 1) in the order of the
// dendrogram's leaves.
struct WardTree {
  std::vector<int> merge;
  std::vector<double> height;
  std::vector<int> order;
};

// The most rows ward_tree takes (hclust's limit; the chain's n^2 p steps
// take about half a minute there).
constexpr index_t kMaxWardRows = 65536;

// y: n x p (column-major). Returns false, with out unspecified, for n < 2,
// n > kMaxWardRows, p < 1, a value that is not finite, or a chain that does
// not close (only conceivable where rounding breaks the reducibility of
// near-ties).
bool ward_tree(const double *y, index_t n, index_t p, WardTree &out);

}  // namespace mvmix::engine

#endif
