// The candidate partitions of split-and-merge restarts (after Ueda, Nakano,
// Ghahramani and Hinton's SMEM), the front end's split_merge_partitions()
// in the engine. At a local maximum two components often share a group of
// the data that one would fit, while another covers two groups; a
// candidate merges two components and splits a third, keeping g.
//
// From a fit's posterior probabilities tau (n x g): for each of the `pairs`
// pairs (i, j), i < j, of largest normalised overlap tau_i' tau_j / |tau_i|
// |tau_j| (ties in the order of i, then j), component j is merged into i,
// and each other component k in turn is split in two at its mean along the
// first principal axis of its rows (the rows whose most probable component
// it is, the first one on ties), the half above taking label j. A
// component of fewer than four rows or without spread is not split, and
// partitions with a group of fewer than two rows are left out; each
// partition is kept once (whatever the numbers of its groups), in the order
// found. The overlap, the means and the principal axis are formed by the
// BLAS and LAPACK routines R's crossprod(), colMeans(), La.svd() and %*%
// call, with the same arguments, so the candidates are the front end's.
#ifndef MVMIX_ENGINE_SPLIT_MERGE_H
#define MVMIX_ENGINE_SPLIT_MERGE_H

#include <vector>

#include "kernel/colmajor.h"

namespace mvmix::engine {

// z: n x p; tau: n x g. Label vectors with values 1..g.
std::vector<std::vector<int>> split_merge_partitions(const double *z, index_t n, int p,
                                                     const double *tau, int g, int pairs);

}  // namespace mvmix::engine

#endif
