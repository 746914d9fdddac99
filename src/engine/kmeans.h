// k-means partitions for the front end's starts: the algorithm of Hartigan
// and Wong (Applied Statistics algorithm AS 136), with the stages, the
// live sets, the order of the points and every arithmetic operation of the
// form R's kmeans() runs, so that from the same initial centres it gives
// R's partition and within-group sums of squares (a start's k-means runs
// then cost no R call each).
#ifndef MVMIX_ENGINE_KMEANS_H
#define MVMIX_ENGINE_KMEANS_H

#include <vector>

#include "kernel/colmajor.h"

namespace mvmix::engine {

// What one run ends with. fault: 0 converged; 1 a group became empty at
// the first assignment (R stops with an error there); 2 iter_max rounds
// without convergence; 3 k < 2 or k >= n; 4 the quick-transfer stage took
// more than 50 n steps. labels (n, from 1) and wss (k) are filled for 0,
// 2 and 4.
struct KmeansRun {
  int fault = 0;
  std::vector<int> labels;
  std::vector<double> wss;
};

// a: n x p (column-major); centres: k x p initial centres (column-major).
KmeansRun hartigan_wong(const double *a, index_t n, index_t p, const double *centres, index_t k,
                        int iter_max);

// hartigan_wong from the k rows (numbered from 1) of a as initial centres.
KmeansRun hartigan_wong_from_rows(const double *a, index_t n, index_t p, const int *rows,
                                  index_t k, int iter_max);

// Whether two of the k rows (numbered from 1) of a (n x p, column-major)
// hold the same values, as R's duplicated() compares rows: centres drawn
// there would start k-means with an empty group.
bool same_rows_among(const double *a, index_t n, index_t p, const int *rows, index_t k);

}  // namespace mvmix::engine

#endif
