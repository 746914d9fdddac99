// The runs of a model's default search (made by run_starts and the
// searches of search.h): a short run from every start, the best few
// distinct short runs taken a little further, and the best of those
// continued to convergence, in pieces of a fixed number of iterations (each
// piece a fit from where the one before ended, so that the result is the
// same as when the pieces are asked for one by one).
//
// Runs are ranked by log-likelihood; runs within a relative tie_tol of the
// first of their group have reached the same point and keep the order of
// their starts. Of each group of tied short runs only the first is taken
// further. The lead is the best run among those without a repaired scale
// matrix (clean) or among all usable runs. With continue_all every run taken
// further is continued to convergence instead, and the caller chooses.
//
// The runs of each phase (the short runs; the continuation of every run or
// the half chunk of the runs taken further) are independent of each other:
// on samples whose E-step row tasks cannot fill the pool they are made as
// tasks of the pool, one run per task, its row loops serial inside it. A
// run's result is the same either way, and the ranking and every choice are
// made on the calling thread after the phase, so the search does not depend
// on the number of threads. The poll is only called on the calling thread.
#ifndef MVMIX_ENGINE_RUNS_H
#define MVMIX_ENGINE_RUNS_H

#include <functional>
#include <vector>

#include "engine/fit.h"

namespace mvmix::engine {

struct RunsControl {
  FitControl fit;            // loop.maxit is set for every piece
  int short_iterations = 20; // the short runs' iteration limit (> 0)
  int maxit = 1000;          // iterations of all pieces of a start's run
  int continued = 3;         // distinct short runs taken further
  int chunk = 100;           // iterations of a piece of the lead's run
  bool clean = true;         // the lead is chosen among clean runs first
  bool continue_all = false; // every run taken further goes on to convergence
                             // (in pieces of chunk), not only the lead
  double tie_tol = 1e-8;
  double skew_stop = 0;      // > 0: a skew run that stops at its iteration
                             // limit with a skewness size beyond it is
                             // stopped there (skew_boundary.h)
};

// One start's run: the last piece's fit, with trace (the log-likelihood
// after every iteration, the start's own left out), iterations and
// evaluations added up over its pieces.
struct StartRun {
  FitResult fit;
  index_t start = 0;           // 0-based index of the start
  bool boundary_stop = false;  // stopped past the skewness bound (skew_stop)
};

struct RunsResult {
  std::vector<int> short_status;   // every start's short run
  std::vector<StartRun> continued; // the runs taken further, best first;
                                   // when no short run is usable, the
                                   // first that failed
  bool interrupted = false;        // a run was interrupted (the rest is
                                   // then incomplete)
};

// The pieces of a search, for the searches made phase by phase over
// several models (search.h).

// One piece of a start's run: the fit from par of at most `iterations`
// iterations, its trace without the start's log-likelihood.
FitResult run_piece(const double *x, index_t n, const double *weights, const Model &model,
                    const std::vector<double> &par, int iterations, const RunsControl &control,
                    const std::function<bool()> *poll);

// The next piece of `iterations` appended to what the run has done; a run
// past the skewness bound at the end of the piece is stopped there.
void extend_run(StartRun &run, const double *x, index_t n, const double *weights,
                const Model &model, int iterations, const RunsControl &control,
                const std::function<bool()> *poll);

// A run that needs no more pieces: it ended other than at its iteration
// limit, or used all the iterations it may.
bool run_finished(const FitResult &r, int maxit);

// The run continued to convergence (or to its boundary stop) in pieces of
// control.chunk iterations; false when a piece was interrupted.
bool converge_run(StartRun &run, const double *x, index_t n, const double *weights,
                  const Model &model, const RunsControl &control,
                  const std::function<bool()> *poll);

// The short runs taken further (indices into first, best first): the first
// of each tied group, failed runs left out, at most control.continued.
std::vector<index_t> kept_runs(const std::vector<StartRun> &first, const RunsControl &control);

// Whether `runs` independent runs on n rows are made as tasks of the pool
// (see runs.cpp).
bool runs_on_pool(std::size_t runs, index_t n);

// Indices of ll ordered largest first, tied values (within tol relative to
// the first of their group) in index order; group[i]: the group of the
// i-th ordered value. Non-finite values are never tied with another.
std::vector<index_t> tie_order(const std::vector<double> &ll, double tol,
                               std::vector<int> *group = nullptr);

// The lead among runs: the first of the best tied group among the usable
// runs without a repaired scale matrix (clean, where there is one) or
// among all usable runs.
index_t lead_run(const std::vector<StartRun> &runs, bool clean, double tol);

// Whether a run gives a fit: a finite log-likelihood, and no empty
// component or failure (a failure after some iterations returns its last
// finite iterate and counts).
bool usable_fit(const FitResult &r);

}  // namespace mvmix::engine

#endif
