// A model's whole default search from its starts: the runs of runs.h, then,
// where asked, rounds of split-and-merge restarts (split_merge.h) from the
// best run, in one call.
//
// A round takes the lead of the runs so far (as lead_run ranks them), its
// posterior probabilities and the candidate partitions from them; each
// candidate's start (partition_start.h) is run as the starts are, but only
// the best of those runs goes on to convergence. The best restart joins the
// runs when it ends above the lead by more than the fit's tolerance, tol (1 +
// |l|), and is itself ranked first against it (a restart with a repaired
// scale matrix does not displace a clean lead); the next round starts from
// it. A round that finds no candidate, no usable run or no gain ends the
// restarts. Nothing here draws random numbers, and the result is the same
// for every number of threads.
#ifndef MVMIX_ENGINE_SEARCH_H
#define MVMIX_ENGINE_SEARCH_H

#include <functional>
#include <vector>

#include "engine/runs.h"

namespace mvmix::engine {

struct SearchControl {
  RunsControl runs;            // the runs from the starts
  int split_merge_rounds = 0;  // rounds of restarts at most (0: none)
  int split_merge_pairs = 1;   // pairs of components tried for a merge per round
};

// The starts of partitions (label vectors, 1..model.g), in their order,
// appended to starts; false where one cannot be made (partition_start).
// weights: n row weights or null (all 1).
bool append_partition_starts(const double *x, index_t n, const double *weights, const Model &model,
                             const std::vector<std::vector<int>> &partitions,
                             std::vector<std::vector<double>> &starts);

// The search from starts (parameter vectors of model, a family without
// skewness). The restarts' runs are appended to the result's continued runs.
RunsResult search_model(const double *x, index_t n, const double *weights, const Model &model,
                        const std::vector<std::vector<double>> &starts,
                        const SearchControl &control, const std::function<bool()> *poll);

}  // namespace mvmix::engine

#endif
