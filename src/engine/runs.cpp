// The default search of one model (see runs.h).
#include "engine/runs.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace mvmix::engine {

namespace {

// One piece of a start's run: the fit from par of at most `iterations`
// iterations, its trace without the start's log-likelihood.
FitResult piece(const double *x, index_t n, const double *weights, const Model &model,
                const std::vector<double> &par, int iterations, const RunsControl &control,
                const std::function<bool()> *poll) {
  FitControl c = control.fit;
  c.loop.maxit = iterations;
  FitResult r = fit_data(x, n, weights, model, par, c, poll);
  if (static_cast<index_t>(r.loop.trace.size()) > r.loop.iterations)
    r.loop.trace.erase(r.loop.trace.begin());
  return r;
}

// The next piece appended to what the run has done.
void extend(StartRun &run, const double *x, index_t n, const double *weights, const Model &model,
            int iterations, const RunsControl &control, const std::function<bool()> *poll) {
  const FitResult &before = run.fit;
  FitResult r = piece(x, n, weights, model, before.loop.theta, iterations, control, poll);
  std::vector<double> trace = before.loop.trace;
  trace.insert(trace.end(), r.loop.trace.begin(), r.loop.trace.end());
  r.loop.trace = std::move(trace);
  r.loop.iterations += before.loop.iterations;
  r.loop.evaluations += before.loop.evaluations;
  run.fit = std::move(r);
}

// A run that needs no more pieces: it ended other than at its iteration
// limit, or used all the iterations it may.
bool finished(const FitResult &r, int maxit) {
  return r.loop.status != kIterationLimit || r.loop.iterations >= maxit;
}

// The run continued to convergence in pieces of control.chunk iterations;
// false when a piece was interrupted.
bool converge(StartRun &run, const double *x, index_t n, const double *weights,
              const Model &model, const RunsControl &control, const std::function<bool()> *poll) {
  while (!finished(run.fit, control.maxit)) {
    extend(run, x, n, weights, model,
           std::min(control.chunk, control.maxit - run.fit.loop.iterations), control, poll);
    if (run.fit.loop.status == kInterrupted) return false;
  }
  return true;
}

// The short run's log-likelihood as the ranking sees it.
double rank_value(const FitResult &r) {
  return r.loop.status < kEmpty && std::isfinite(r.loglik) ? r.loglik : -INFINITY;
}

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

}  // namespace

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

RunsResult run_starts(const double *x, index_t n, const double *weights, const Model &model,
                      const std::vector<std::vector<double>> &starts, const RunsControl &control,
                      const std::function<bool()> *poll) {
  RunsResult res;
  const int maxit = control.maxit;
  std::vector<StartRun> first(starts.size());
  std::vector<double> ll(starts.size());
  res.short_status.resize(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    first[i].start = static_cast<index_t>(i);
    first[i].fit = piece(x, n, weights, model, starts[i], control.short_iterations, control, poll);
    res.short_status[i] = first[i].fit.loop.status;
    if (first[i].fit.loop.status == kInterrupted) {
      res.interrupted = true;
      return res;
    }
    ll[i] = rank_value(first[i].fit);
  }
  std::vector<int> group;
  const std::vector<index_t> ranked = tie_order(ll, control.tie_tol, &group);
  // the first run of each tied group, best groups first, failed runs left out
  std::vector<index_t> keep;
  int last_group = 0;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (res.short_status[ranked[i]] >= kEmpty || group[i] == last_group) continue;
    last_group = group[i];
    if (static_cast<int>(keep.size()) < control.continued) keep.push_back(ranked[i]);
  }
  if (keep.empty()) {
    for (std::size_t i = 0; i < first.size(); ++i)
      if (res.short_status[i] >= kEmpty) {
        res.continued.push_back(std::move(first[i]));
        break;
      }
    return res;
  }
  std::vector<StartRun> runs;
  for (index_t i : keep) runs.push_back(std::move(first[i]));
  if (control.continue_all) {
    for (StartRun &r : runs)
      if (!converge(r, x, n, weights, model, control, poll)) {
        res.interrupted = true;
        return res;
      }
    res.continued = std::move(runs);
    return res;
  }
  index_t lead = 0;
  if (runs.size() > 1) {
    for (StartRun &r : runs) {
      if (finished(r.fit, maxit)) continue;
      extend(r, x, n, weights, model, std::min(control.chunk / 2, maxit - r.fit.loop.iterations),
             control, poll);
      if (r.fit.loop.status == kInterrupted) {
        res.interrupted = true;
        return res;
      }
    }
    lead = lead_run(runs, control.clean, control.tie_tol);
  }
  if (!converge(runs[static_cast<std::size_t>(lead)], x, n, weights, model, control, poll)) {
    res.interrupted = true;
    return res;
  }
  res.continued = std::move(runs);
  return res;
}

}  // namespace mvmix::engine
