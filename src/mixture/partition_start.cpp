// Starting posterior matrix, sizes and proportions from a hard partition.
// The sizes are counts, exact in any order of addition; a large sample is
// taken in row tasks on the pool, each task counting its own rows.
#include "mixture/partition_start.h"

#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "threads/row_tasks.h"

namespace mvmix {
namespace {

// Columns of rows j0 .. j1-1 for components 0 .. g-1, and their counts.
void indicator_rows(const int *clust, index_t nn, int g, double *tau, index_t j0, index_t j1,
                    double *size) {
  for (index_t k = 0; k < g; ++k) {
    const int label = static_cast<int>(k + 1);
    double *col = column(tau, nn, k);
    double s = 0.0;
    for (index_t j = j0; j < j1; ++j) {
      if (clust[j] == label) {
        col[j] = 1.0;
        s += 1.0;
      } else {
        col[j] = 0.0;
      }
    }
    size[k] = s;
  }
}

}  // namespace

void partition_start(const int *clust, int n, int g, double *tau, double *sumtau, double *prop) {
  const index_t nn = n;
  bool threaded = false;
  if (threaded_rows(nn) && g > 0) {
    Scratch<double> size(count(g));
    threaded = size.ok() && sum_row_tasks(
                                nn, 256, count(g),
                                [&](index_t j0, index_t j1, double *out) {
                                  indicator_rows(clust, nn, g, tau, j0, j1, out);
                                },
                                size.get());
    if (threaded)
      for (index_t k = 0; k < g; ++k) sumtau[k] = size[k];
  }
  if (!threaded) indicator_rows(clust, nn, g, tau, 0, nn, sumtau);
  for (index_t k = 0; k < g; ++k) prop[k] = sumtau[k] / static_cast<double>(n);
}

}  // namespace mvmix
