// Starting posterior matrix, sizes and proportions from a hard partition.
#include "mixture/partition_start.h"

#include "kernel/colmajor.h"

namespace mvmix {

void partition_start(const int *clust, int n, int g, double *tau, double *sumtau, double *prop) {
  const index_t nn = n;
  for (index_t k = 0; k < g; ++k) {
    const int label = static_cast<int>(k + 1);
    double *col = column(tau, nn, k);
    double size = 0.0;
    for (index_t j = 0; j < nn; ++j) {
      if (clust[j] == label) {
        col[j] = 1.0;
        size += 1.0;
      } else {
        col[j] = 0.0;
      }
    }
    sumtau[k] = size;
    prop[k] = size / static_cast<double>(n);
  }
}

}  // namespace mvmix
