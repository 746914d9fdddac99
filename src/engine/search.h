// The whole default search of models from their starts: the runs of
// runs.h, then, where asked, rounds of split-and-merge restarts
// (split_merge.h) from the best run; for one model or several at once.
//
// A round takes the lead of the runs so far (as lead_run ranks them), its
// posterior probabilities and the candidate partitions from them; each
// candidate's start (partition_start.h) is run as the starts are, but only
// the best of those runs goes on to convergence. The best restart joins the
// runs when it ends above the lead by more than the fit's tolerance, tol (1 +
// |l|), and is itself ranked first against it (a restart with a repaired
// scale matrix does not displace a clean lead); the next round starts from
// it. A round that finds no candidate, no usable run or no gain ends the
// restarts. Nothing here draws random numbers.
//
// Several models are searched at the same time on the pool where
// runs_on_pool() says so: every model's pieces (its short runs, the runs it
// continues, each round's pieces) are tasks, those of the models of most
// components and variables first, and each model goes on to its next phase
// as soon as its own phase has ended (for_phases.h). Otherwise, and for one
// model, phase by phase. A model's search is the same piece for piece as
// when it is searched alone, and the same for every number of threads.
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

// One model's search: its data (n rows, model.p columns), the model, and
// its starts: those of its partitions (label vectors 1..model.g,
// partition_start.h; families without skewness), in their order, then
// `starts`. The skew families' runs stop past control.runs.skew_stop
// (skew_boundary.h); restarts are made for the other families only.
struct SearchInput {
  const double *x = nullptr;
  Model model;
  std::vector<std::vector<int>> partitions;
  std::vector<std::vector<double>> starts;
  SearchControl control;
};

struct SearchOutput {
  RunsResult result;  // the restarts' runs appended to the continued runs
  bool made = false;  // false: a partition's start could not be made (no search)
};

// The searches of every model on the same n rows (weights: n row weights
// or null). Returns false when a piece was interrupted (the outputs are
// then incomplete).
bool search_models(const std::vector<SearchInput> &models, index_t n, const double *weights,
                   std::vector<SearchOutput> &out, const std::function<bool()> *poll);

// The runs alone of one model's search from starts (runs.h), without
// restarts.
RunsResult run_starts(const double *x, index_t n, const double *weights, const Model &model,
                      const std::vector<std::vector<double>> &starts, const RunsControl &control,
                      const std::function<bool()> *poll);

// One model's search from starts alone (any family).
RunsResult search_model(const double *x, index_t n, const double *weights, const Model &model,
                        const std::vector<std::vector<double>> &starts,
                        const SearchControl &control, const std::function<bool()> *poll);

// The starts of partitions (label vectors, 1..model.g), in their order,
// appended to starts; false where one cannot be made (partition_start).
// weights: n row weights or null (all 1).
bool append_partition_starts(const double *x, index_t n, const double *weights, const Model &model,
                             const std::vector<std::vector<int>> &partitions,
                             std::vector<std::vector<double>> &starts);

}  // namespace mvmix::engine

#endif
