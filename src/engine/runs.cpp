// The runs of a model's default search and their ranking (see runs.h).
#include "engine/runs.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/skew_boundary.h"
#include "threads/pool.h"

namespace mvmix::engine {

// One piece of a start's run (see runs.h).
FitResult run_piece(const double *x, index_t n, const double *weights, const Model &model,
                const std::vector<double> &par, int iterations, const RunsControl &control,
                const std::function<bool()> *poll) {
  FitControl c = control.fit;
  c.loop.maxit = iterations;
  FitResult r = fit_data(x, n, weights, model, par, c, poll);
  if (static_cast<index_t>(r.loop.trace.size()) > r.loop.iterations)
    r.loop.trace.erase(r.loop.trace.begin());
  return r;
}

void extend_run(StartRun &run, const double *x, index_t n, const double *weights, const Model &model,
            int iterations, const RunsControl &control, const std::function<bool()> *poll) {
  const FitResult &before = run.fit;
  FitResult r = run_piece(x, n, weights, model, before.loop.theta, iterations, control, poll);
  std::vector<double> trace = before.loop.trace;
  trace.insert(trace.end(), r.loop.trace.begin(), r.loop.trace.end());
  r.loop.trace = std::move(trace);
  r.loop.iterations += before.loop.iterations;
  r.loop.evaluations += before.loop.evaluations;
  run.fit = std::move(r);
  if (control.skew_stop > 0 && run.fit.loop.status == kIterationLimit &&
      past_skew_bound(model, run.fit.loop.theta.data(), control.skew_stop))
    run.boundary_stop = true;
}

bool run_finished(const FitResult &r, int maxit) {
  return r.loop.status != kIterationLimit || r.loop.iterations >= maxit;
}

bool converge_run(StartRun &run, const double *x, index_t n, const double *weights,
              const Model &model, const RunsControl &control, const std::function<bool()> *poll) {
  while (!run.boundary_stop && !run_finished(run.fit, control.maxit)) {
    extend_run(run, x, n, weights, model,
           std::min(control.chunk, control.maxit - run.fit.loop.iterations), control, poll);
    if (run.fit.loop.status == kInterrupted) return false;
  }
  return true;
}

// Whether `runs` independent runs on n rows are made as tasks of the pool,
// one run per task (its E-steps' row loops then run serially inside it),
// rather than one after the other with each E-step's row tasks on the pool.
// Counted in rounds of kWorkRows rows' work on thread_count() threads (the
// unit in which the count was measured, when row tasks were of that size):
// as tasks, ceil(runs / threads) rounds of `rows` units; one after the
// other, runs times ceil(rows / threads) rounds plus half a round per E-step
// for the hand-over to the workers and the serial M-step (measured:
// 20-iteration runs of 3 and 15 starts, normal and t, p = 4, g = 3, 1 to 128
// units on 15 threads; the tasks were faster exactly where this count says
// so, but for 3 runs of 4 units, where both took the same time). Only where
// the rows cannot fill the pool (rows < threads units): the tasks hold one
// E-step's n x g arrays per thread at once, which grows with n, for a gain
// that shrank from a half at rows = threads to a fifth at most from 32
// units on.
namespace {

constexpr index_t kWorkRows = 4096;

}  // namespace

bool runs_on_pool(std::size_t runs, index_t n) {
  const std::ptrdiff_t threads = loop_threads();
  const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(runs);
  if (r < 2 || threads < 2) return false;
  const std::ptrdiff_t rows = (n + kWorkRows - 1) / kWorkRows;
  if (rows >= threads) return false;
  // 2 ceil(r / threads) rows < r (2 ceil(rows / threads) + 1), ceil(rows / threads) = 1
  return 2 * ((r + threads - 1) / threads) * rows < 3 * r;
}

namespace {

// The short run's log-likelihood as the ranking sees it.
double rank_value(const FitResult &r) {
  return r.loop.status < kEmpty && std::isfinite(r.loglik) ? r.loglik : -INFINITY;
}

}  // namespace

// The lead among the runs (see runs.h).
index_t lead_run(const std::vector<StartRun> &runs, bool clean, double tol) {
  if (runs.size() == 1) return 0;
  std::vector<char> ok(runs.size()), tidy(runs.size());
  bool any_clean = false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ok[i] = usable_fit(runs[i].fit);
    tidy[i] = runs[i].fit.repaired.empty();
    any_clean = any_clean || (ok[i] && tidy[i]);
  }
  std::vector<double> ll(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const bool use = clean && any_clean ? ok[i] && tidy[i] : ok[i];
    ll[i] = use ? runs[i].fit.loglik : -INFINITY;
  }
  return tie_order(ll, tol).front();
}

std::vector<index_t> kept_runs(const std::vector<StartRun> &first, const RunsControl &control) {
  std::vector<double> ll(first.size());
  for (std::size_t i = 0; i < first.size(); ++i) ll[i] = rank_value(first[i].fit);
  std::vector<int> group;
  const std::vector<index_t> ranked = tie_order(ll, control.tie_tol, &group);
  // the first run of each tied group, best groups first, failed runs left out
  std::vector<index_t> keep;
  int last_group = 0;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (first[static_cast<std::size_t>(ranked[i])].fit.loop.status >= kEmpty ||
        group[i] == last_group)
      continue;
    last_group = group[i];
    if (static_cast<int>(keep.size()) < control.continued) keep.push_back(ranked[i]);
  }
  return keep;
}

bool usable_fit(const FitResult &r) {
  return std::isfinite(r.loglik) &&
         (r.loop.status < kEmpty || (r.loop.status == kFailure && r.loop.iterations > 0));
}

std::vector<index_t> tie_order(const std::vector<double> &ll, double tol, std::vector<int> *group) {
  std::vector<index_t> o(ll.size());
  std::iota(o.begin(), o.end(), index_t{0});
  // largest first, NaN last, equal values in index order
  const auto key = [&ll](index_t i) { return std::isnan(ll[i]) ? -INFINITY : ll[i]; };
  std::stable_sort(o.begin(), o.end(), [&](index_t a, index_t b) {
    if (std::isnan(ll[a]) || std::isnan(ll[b])) return !std::isnan(ll[a]) && std::isnan(ll[b]);
    return key(a) > key(b);
  });
  std::vector<int> grp(o.size());
  double lead = NAN;
  int k = 0;
  for (std::size_t i = 0; i < o.size(); ++i) {
    const double v = ll[o[i]];
    if (!std::isfinite(v) || !std::isfinite(lead) || lead - v > tol * (1 + std::fabs(lead))) {
      ++k;
      lead = v;
    }
    grp[i] = k;
  }
  // groups are runs of consecutive positions: each in index order
  for (std::size_t b = 0; b < o.size();) {
    std::size_t e = b + 1;
    while (e < o.size() && grp[e] == grp[b]) ++e;
    std::sort(o.begin() + static_cast<std::ptrdiff_t>(b), o.begin() + static_cast<std::ptrdiff_t>(e));
    b = e;
  }
  if (group) *group = std::move(grp);
  return o;
}

}  // namespace mvmix::engine
