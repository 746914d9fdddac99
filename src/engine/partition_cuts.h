// Starting partitions the front end cuts from trees or draws from centres,
// formed with the numbering and arithmetic of its R code, so that the
// engine's partitions are the ones R makes: the groups of an hclust tree as
// cutree() numbers them, those of a model-based agglomeration (agglomerate.h)
// as the front end's cut of its merges numbers them, and each row's nearest
// of some centre rows as rowSums() and max.col() find it.
#ifndef MVMIX_ENGINE_PARTITION_CUTS_H
#define MVMIX_ENGINE_PARTITION_CUTS_H

#include <vector>

#include "kernel/colmajor.h"

namespace mvmix::engine {

// The labels renumbered 1, 2, ... in the order in which they first appear.
void first_appearance(std::vector<int> &labels);

// The k groups of n rows after the first n - k merges of an hclust merge
// matrix ((n - 1) x 2, column-major: a negative entry is a row, a positive
// one the group of an earlier merge), numbered by first appearance, as
// cutree() numbers them. 1 <= k <= n.
std::vector<int> cut_hclust(const int *merge, index_t n, index_t k);

// The g groups of the n rows of an agglomeration of `groups` initial groups
// (initial: each row's group, 1..groups; merges: 2 x (groups - 1), the first
// group of a merge taking the second's rows) after its first groups - g
// merges, numbered by first appearance. 1 <= g <= groups.
std::vector<int> cut_agglomeration(const int *initial, index_t n, const int *merges, index_t groups,
                                   index_t g);

// Each row's nearest centre (labels 1..k) of the n x p matrix x, the centres
// being its rows `rows` (k of them, from 1): the squared differences, each
// a product of doubles, summed over the variables in long double as
// rowSums() sums them, the first centre of the smallest sum taken, as
// max.col(-d, ties.method = "first") takes it.
std::vector<int> nearest_centre_labels(const double *x, index_t n, index_t p, const int *rows,
                                       index_t k);

}  // namespace mvmix::engine

#endif
