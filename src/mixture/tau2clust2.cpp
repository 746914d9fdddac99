// tau2clust2_: hard labels with a threshold; each row gets the 1-based number
// of its first largest entry, or 0 (unassigned) when, with g > 1, that entry
// is below 0.8.
#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void tau2clust2_(const double *tau, const int *n, const int *g, int *clust) {
  // Without components there is no entry to read and no label to give.
  if (*g <= 0) return;
  const mvmix::index_t nn = *n;
  for (mvmix::index_t j = 0; j < nn; ++j) {
    double best = tau[j];
    clust[j] = 1;
    if (*g <= 1) continue;
    for (mvmix::index_t k = 1; k < *g; ++k)
      if (tau[j + nn * k] > best) {
        clust[j] = static_cast<int>(k + 1);
        best = tau[j + nn * k];
      }
    if (best < 0.8) clust[j] = 0;
  }
}
