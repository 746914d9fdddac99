// Models' default searches with their split-and-merge restarts (see
// search.h). Each model's search is a sequence of phases, written as a
// state that says which pieces its next phase makes (tasks) and what it
// then decides (advance, from the model's own state alone); the drivers
// make the pieces of every model's phases on the pool as they come
// (for_phases.h), or the next phase of every model at once.
#include "engine/search.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/estep.h"
#include "engine/for_phases.h"
#include "engine/for_runs.h"
#include "engine/partition_start.h"
#include "engine/split_merge.h"

namespace mvmix::engine {

namespace {

// Row weights as the partitions' moments take them: unit weights where the
// rows have none.
std::vector<double> moment_weights(const double *weights, index_t n) {
  return weights ? std::vector<double>(weights, weights + n)
                 : std::vector<double>(static_cast<std::size_t>(n), 1.0);
}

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

// The starts of the candidate partitions from the run at theta (those whose
// starts can be made); w: the rows' weights for the partitions' moments.
std::vector<std::vector<double>> candidate_starts(const double *x, index_t n, const double *weights,
                                                  const std::vector<double> &w, const Model &model,
                                                  const std::vector<double> &theta, int pairs) {
  std::vector<std::vector<double>> starts;
  const std::vector<double> post = posterior_at(x, n, weights, model, theta);
  if (post.empty()) return starts;
  for (const std::vector<int> &labels :
       split_merge_partitions(x, n, model.p, post.data(), model.g, pairs)) {
    std::vector<double> start;
    if (partition_start(x, n, w.data(), labels.data(), model, start))
      starts.push_back(std::move(start));
  }
  return starts;
}

enum class Stage { kStarts, kShort, kContinueAll, kHalf, kLead, kPrepare, kDone };

// One model's search in phases: the starts from its partitions; the short
// runs; every run taken further to convergence (continue_all), or a half
// chunk for each and the lead to convergence; then per round of restarts
// the candidates' starts, and their runs through the same phases.
class ModelPhases {
 public:
  ModelPhases(const SearchInput &in, index_t n, const double *weights, SearchOutput &out)
      : in_(in),
        n_(n),
        w_(weights),
        out_(out),
        moment_w_(moment_weights(weights, n)),
        partition_starts_(in.partitions.size()),
        made_(in.partitions.size(), 0) {}

  bool done() const { return stage_ == Stage::kDone; }
  index_t cost() const { return static_cast<index_t>(in_.model.g) * in_.model.p; }

  // The pieces of the current phase.
  std::size_t tasks() const {
    switch (stage_) {
      case Stage::kStarts:
        return in_.partitions.size();
      case Stage::kShort:
        return starts_.size();
      case Stage::kContinueAll:
        return runs_.size();
      case Stage::kHalf:
        return open_.size();
      case Stage::kDone:
        return 0;
      default:
        return 1;
    }
  }

  // Piece k of the current phase; false when it was interrupted.
  bool task(std::size_t k, const std::function<bool()> *poll) {
    const RunsControl &c = control_;
    switch (stage_) {
      case Stage::kStarts: {
        const std::vector<int> &labels = in_.partitions[k];
        made_[k] = static_cast<index_t>(labels.size()) == n_ &&
                   partition_start(in_.x, n_, moment_w_.data(), labels.data(), in_.model,
                                   partition_starts_[k]);
        return true;
      }
      case Stage::kShort: {
        StartRun &r = first_[k];
        r.start = static_cast<index_t>(k);
        r.fit = run_piece(in_.x, n_, w_, in_.model, starts_[k], c.short_iterations, c, poll);
        return r.fit.loop.status != kInterrupted;
      }
      case Stage::kContinueAll:
        return converge_run(runs_[k], in_.x, n_, w_, in_.model, c, poll);
      case Stage::kHalf: {
        StartRun &r = runs_[open_[k]];
        extend_run(r, in_.x, n_, w_, in_.model,
                   std::min(c.chunk / 2, c.maxit - r.fit.loop.iterations), c, poll);
        return r.fit.loop.status != kInterrupted;
      }
      case Stage::kLead:
        return converge_run(runs_[static_cast<std::size_t>(lead_)], in_.x, n_, w_, in_.model, c,
                            poll);
      case Stage::kPrepare:
        starts_ = candidate_starts(in_.x, n_, w_, moment_w_, in_.model, best_.fit.loop.theta,
                                   in_.control.split_merge_pairs);
        return true;
      case Stage::kDone:
        return true;
    }
    return true;
  }

  // What the model decides after its phase.
  void advance() {
    switch (stage_) {
      case Stage::kStarts:
        out_.made = std::all_of(made_.begin(), made_.end(), [](char m) { return m != 0; });
        if (!out_.made) {
          stage_ = Stage::kDone;
          return;
        }
        starts_ = std::move(partition_starts_);
        starts_.insert(starts_.end(), in_.starts.begin(), in_.starts.end());
        begin_runs(in_.control.runs, false);
        return;
      case Stage::kShort:
        after_short();
        return;
      case Stage::kHalf:
        lead_ = lead_run(runs_, control_.clean, control_.tie_tol);
        stage_ = Stage::kLead;
        return;
      case Stage::kContinueAll:
      case Stage::kLead:
        after_runs();
        return;
      case Stage::kPrepare:
        if (starts_.empty()) {
          stage_ = Stage::kDone;
          return;
        }
        {
          RunsControl restart = in_.control.runs;
          restart.continue_all = false;
          begin_runs(restart, true);
        }
        return;
      case Stage::kDone:
        return;
    }
  }

 private:
  void begin_runs(const RunsControl &control, bool round) {
    control_ = control;
    round_ = round;
    first_.assign(starts_.size(), StartRun());
    stage_ = Stage::kShort;
  }

  void after_short() {
    std::vector<int> status(first_.size());
    for (std::size_t i = 0; i < first_.size(); ++i) status[i] = first_[i].fit.loop.status;
    if (!round_) out_.result.short_status = status;
    const std::vector<index_t> keep = kept_runs(first_, control_);
    runs_.clear();
    if (keep.empty()) {
      // no usable short run: the first that failed stands for them (no
      // restart starts from it)
      for (std::size_t i = 0; i < first_.size() && !round_; ++i)
        if (status[i] >= kEmpty) {
          out_.result.continued.push_back(std::move(first_[i]));
          break;
        }
      stage_ = Stage::kDone;
      return;
    }
    for (index_t i : keep) runs_.push_back(std::move(first_[static_cast<std::size_t>(i)]));
    if (control_.continue_all) {
      stage_ = Stage::kContinueAll;
    } else if (runs_.size() > 1) {
      open_.clear();
      for (std::size_t k = 0; k < runs_.size(); ++k)
        if (!runs_[k].boundary_stop && !run_finished(runs_[k].fit, control_.maxit))
          open_.push_back(k);
      stage_ = Stage::kHalf;
    } else {
      lead_ = 0;
      stage_ = Stage::kLead;
    }
  }

  void after_runs() {
    const bool clean = control_.clean;
    const double tie = control_.tie_tol;
    if (round_) {
      bool any = false;
      for (const StartRun &r : runs_) any = any || usable_fit(r.fit);
      if (!any) {
        stage_ = Stage::kDone;
        return;
      }
      StartRun cand = runs_[static_cast<std::size_t>(lead_run(runs_, clean, tie))];
      const double tol = in_.control.runs.fit.loop.tol, l = best_.fit.loglik;
      if (cand.fit.loglik <= l + tol * (1 + std::fabs(l)) ||
          lead_run({best_, cand}, clean, tie) != 1) {
        stage_ = Stage::kDone;
        return;
      }
      out_.result.continued.push_back(std::move(cand));
      ++rounds_done_;
    } else {
      out_.result.continued = std::move(runs_);
    }
    start_round();
  }

  void start_round() {
    const RunsControl &c = in_.control.runs;
    std::vector<StartRun> &continued = out_.result.continued;
    if (rounds_done_ >= in_.control.split_merge_rounds || continued.empty()) {
      stage_ = Stage::kDone;
      return;
    }
    best_ = continued[static_cast<std::size_t>(lead_run(continued, c.clean, c.tie_tol))];
    stage_ = usable_fit(best_.fit) ? Stage::kPrepare : Stage::kDone;
  }

  const SearchInput &in_;
  index_t n_;
  const double *w_;
  SearchOutput &out_;
  Stage stage_ = Stage::kStarts;
  std::vector<double> moment_w_;  // the rows' weights for the partitions' moments
  std::vector<std::vector<double>> partition_starts_;
  std::vector<char> made_;  // each partition's start was made
  bool round_ = false;
  int rounds_done_ = 0;
  RunsControl control_;                      // of the current runs
  std::vector<std::vector<double>> starts_;  // of the current runs
  std::vector<StartRun> first_, runs_;       // their short runs; those taken further
  std::vector<std::size_t> open_;            // the runs that take the half chunk
  index_t lead_ = 0;
  StartRun best_;  // the lead a round starts from
};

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

bool search_models(const std::vector<SearchInput> &models, index_t n, const double *weights,
                   std::vector<SearchOutput> &out, const std::function<bool()> *poll) {
  out.assign(models.size(), SearchOutput());
  std::vector<ModelPhases> phases;
  phases.reserve(models.size());
  for (std::size_t k = 0; k < models.size(); ++k)
    phases.emplace_back(models[k], n, weights, out[k]);
  // the models of most components and variables first: the pool hands out
  // its tasks in order, and theirs take longest
  std::vector<std::size_t> order(models.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&phases](std::size_t a, std::size_t b) {
    return phases[a].cost() > phases[b].cost();
  });
  // several models on the pool: each goes on to its next phase when its
  // own has ended (for_phases.h); one model, or rows enough for every
  // E-step to fill the pool, phase by phase
  std::size_t pieces = 0;
  for (const SearchInput &in : models) pieces += in.partitions.size() + in.starts.size();
  if (models.size() > 1 && runs_on_pool(pieces, n)) return for_phases(phases, order, poll);
  const auto all_done = [&phases] {
    return std::all_of(phases.begin(), phases.end(), [](const ModelPhases &p) { return p.done(); });
  };
  while (!all_done()) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // (model, task)
    for (std::size_t m : order)
      for (std::size_t t = 0; t < phases[m].tasks(); ++t) pieces.emplace_back(m, t);
    // a phase may have no piece (no run left to take a half chunk)
    const bool all = for_runs(pieces.size(), runs_on_pool(pieces.size(), n), poll,
                              [&](std::size_t k, const std::function<bool()> *run_poll) {
                                return phases[pieces[k].first].task(pieces[k].second, run_poll);
                              });
    if (!all) return false;
    for (ModelPhases &p : phases) p.advance();
  }
  return true;
}

RunsResult search_model(const double *x, index_t n, const double *weights, const Model &model,
                        const std::vector<std::vector<double>> &starts,
                        const SearchControl &control, const std::function<bool()> *poll) {
  std::vector<SearchInput> in(1);
  in[0].x = x;
  in[0].model = model;
  in[0].starts = starts;
  in[0].control = control;
  std::vector<SearchOutput> out;
  if (!search_models(in, n, weights, out, poll)) {
    out[0].result.interrupted = true;
  }
  return out[0].result;
}

RunsResult run_starts(const double *x, index_t n, const double *weights, const Model &model,
                      const std::vector<std::vector<double>> &starts, const RunsControl &control,
                      const std::function<bool()> *poll) {
  SearchControl c;
  c.runs = control;
  return search_model(x, n, weights, model, starts, c, poll);
}

}  // namespace mvmix::engine
