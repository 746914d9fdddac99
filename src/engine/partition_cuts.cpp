// Partitions cut from trees and drawn from centres (see partition_cuts.h).
#include "engine/partition_cuts.h"

#include <numeric>

namespace mvmix::engine {

void first_appearance(std::vector<int> &labels) {
  std::vector<int> number;  // the new number of each label, 0 until it appears
  int next = 0;
  for (int &l : labels) {
    if (l >= static_cast<int>(number.size())) number.resize(static_cast<std::size_t>(l) + 1, 0);
    if (number[l] == 0) number[l] = ++next;
    l = number[l];
  }
}

namespace {

// The root of row i, halving the paths on the way.
index_t root_of(std::vector<index_t> &parent, index_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

std::vector<int> cut_hclust(const int *merge, index_t n, index_t k) {
  std::vector<index_t> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), index_t{0});
  std::vector<index_t> row_of(static_cast<std::size_t>(n), 0);  // a row of each merge's group
  const auto member = [&](int entry) -> index_t {
    return entry < 0 ? static_cast<index_t>(-entry) - 1 : row_of[static_cast<index_t>(entry) - 1];
  };
  for (index_t s = 0; s < n - k; ++s) {
    const index_t a = root_of(parent, member(merge[s])),
                  b = root_of(parent, member(merge[n - 1 + s]));
    parent[b] = a;
    row_of[s] = a;
  }
  std::vector<int> labels(static_cast<std::size_t>(n));
  for (index_t i = 0; i < n; ++i) labels[i] = static_cast<int>(root_of(parent, i)) + 1;
  first_appearance(labels);
  return labels;
}

std::vector<int> cut_agglomeration(const int *initial, index_t n, const int *merges, index_t groups,
                                   index_t g) {
  // merge s relabels every group labelled b_s as a_s: from the last merge
  // back, what b_s ends as is what a_s ends as after merge s
  std::vector<int> into(static_cast<std::size_t>(groups) + 1);
  std::iota(into.begin(), into.end(), 0);
  for (index_t s = groups - g - 1; s >= 0; --s) into[merges[2 * s + 1]] = into[merges[2 * s]];
  std::vector<int> labels(static_cast<std::size_t>(n));
  for (index_t i = 0; i < n; ++i) labels[i] = into[initial[i]];
  first_appearance(labels);
  return labels;
}

std::vector<int> nearest_centre_labels(const double *x, index_t n, index_t p, const int *rows,
                                       index_t k) {
  std::vector<int> labels(static_cast<std::size_t>(n), 1);
  std::vector<double> best(static_cast<std::size_t>(n));
  for (index_t l = 0; l < k; ++l) {
    const index_t c = rows[l] - 1;
    for (index_t i = 0; i < n; ++i) {
      long double sum = 0.0L;
      for (index_t j = 0; j < p; ++j) {
        const double d = x[i + n * j] - x[c + n * j];
        const double square = d * d;
        sum += square;
      }
      const double d2 = static_cast<double>(sum);
      if (l == 0 || d2 < best[i]) {
        best[i] = d2;
        labels[i] = static_cast<int>(l) + 1;
      }
    }
  }
  return labels;
}

}  // namespace mvmix::engine
