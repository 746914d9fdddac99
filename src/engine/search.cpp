// A model's default search with its split-and-merge restarts (see search.h).
#include "engine/search.h"

#include <cmath>

#include "engine/estep.h"
#include "engine/partition_start.h"
#include "engine/split_merge.h"

namespace mvmix::engine {

namespace {

// The posterior probabilities at theta (empty when the E-step fails or one
// of them is not finite).
std::vector<double> posterior_at(const double *x, index_t n, const double *weights,
                                 const Model &model, const std::vector<double> &theta) {
  EStep estep(x, n, weights, model, false);
  if (!estep.ok()) return {};
  std::vector<double> sums(static_cast<std::size_t>(SumsLayout(model.p, model.g).size()));
  if (estep.run(theta.data(), sums.data(), nullptr) != kOk) return {};
  const double *post = estep.posterior();
  std::vector<double> out(post, post + n * model.g);
  for (double v : out)
    if (!std::isfinite(v)) return {};
  return out;
}

// The starts of the candidate partitions (those whose moments can be formed).
std::vector<std::vector<double>> candidate_starts(const double *x, index_t n,
                                                  const std::vector<double> &w, const Model &model,
                                                  const std::vector<double> &post, int pairs) {
  std::vector<std::vector<double>> starts;
  for (const std::vector<int> &labels :
       split_merge_partitions(x, n, model.p, post.data(), model.g, pairs)) {
    std::vector<double> theta;
    if (partition_start(x, n, w.data(), labels.data(), model, theta))
      starts.push_back(std::move(theta));
  }
  return starts;
}

// Row weights as the partitions' moments take them: unit weights where the
// rows have none.
std::vector<double> moment_weights(const double *weights, index_t n) {
  return weights ? std::vector<double>(weights, weights + n)
                 : std::vector<double>(static_cast<std::size_t>(n), 1.0);
}

}  // namespace

bool append_partition_starts(const double *x, index_t n, const double *weights, const Model &model,
                             const std::vector<std::vector<int>> &partitions,
                             std::vector<std::vector<double>> &starts) {
  const std::vector<double> w = moment_weights(weights, n);
  for (const std::vector<int> &labels : partitions) {
    if (static_cast<index_t>(labels.size()) != n) return false;
    std::vector<double> theta;
    if (!partition_start(x, n, w.data(), labels.data(), model, theta)) return false;
    starts.push_back(std::move(theta));
  }
  return true;
}

RunsResult search_model(const double *x, index_t n, const double *weights, const Model &model,
                        const std::vector<std::vector<double>> &starts,
                        const SearchControl &control, const std::function<bool()> *poll) {
  RunsResult res = run_starts(x, n, weights, model, starts, control.runs, poll);
  if (res.interrupted || control.split_merge_rounds < 1 || res.continued.empty()) return res;
  const bool clean = control.runs.clean;
  const double tie = control.runs.tie_tol, tol = control.runs.fit.loop.tol;
  const std::vector<double> w = moment_weights(weights, n);
  RunsControl restart = control.runs;
  restart.continue_all = false;
  for (int round = 0; round < control.split_merge_rounds; ++round) {
    const StartRun best =
        res.continued[static_cast<std::size_t>(lead_run(res.continued, clean, tie))];
    if (!usable_fit(best.fit)) break;
    const std::vector<double> post = posterior_at(x, n, weights, model, best.fit.loop.theta);
    if (post.empty()) break;
    const std::vector<std::vector<double>> cand_starts =
        candidate_starts(x, n, w, model, post, control.split_merge_pairs);
    if (cand_starts.empty()) break;
    RunsResult found = run_starts(x, n, weights, model, cand_starts, restart, poll);
    if (found.interrupted) {
      res.interrupted = true;
      return res;
    }
    bool any = false;
    for (const StartRun &r : found.continued) any = any || usable_fit(r.fit);
    if (!any) break;
    StartRun cand =
        found.continued[static_cast<std::size_t>(lead_run(found.continued, clean, tie))];
    if (cand.fit.loglik <= best.fit.loglik + tol * (1 + std::fabs(best.fit.loglik))) break;
    if (lead_run({best, cand}, clean, tie) != 1) break;
    res.continued.push_back(std::move(cand));
  }
  return res;
}

}  // namespace mvmix::engine
