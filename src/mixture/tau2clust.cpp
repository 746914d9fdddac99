// tau2clust_: hard labels from posterior probabilities; each row gets the
// 1-based number of its largest entry, the highest-numbered one among ties.
#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void tau2clust_(const double *tau, const int *n, const int *g, int *clust) {
  // Without components there is no entry to read and no label to give.
  if (*g <= 0) return;
  const mvmix::index_t nn = *n;
  for (mvmix::index_t j = 0; j < nn; ++j) {
    double best = tau[j];
    clust[j] = 1;
    for (mvmix::index_t k = 1; k < *g; ++k)
      if (tau[j + nn * k] >= best) {
        clust[j] = static_cast<int>(k + 1);
        best = tau[j + nn * k];
      }
  }
}
