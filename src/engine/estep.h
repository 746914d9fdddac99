// The engine's E-step: component log-densities and latent moments of every
// row, posteriors, and the sufficient statistics of engine/sums.h, for all
// four families through the families' density classes.
//
// The rows are cut into tasks of a fixed number of rows (independent of the
// number of threads) that the thread pool runs; each worker has its own
// density object and posterior scratch, each task its own partial sums, and
// the partial sums are added in task order on the calling thread, so the
// result does not depend on the number of threads. The n x g arrays (log-
// densities turned into posteriors, latent moments) are obtained once, when
// the object is made, and reused by every E-step of a fit.
#ifndef MVMIX_ENGINE_ESTEP_H
#define MVMIX_ENGINE_ESTEP_H

#include <functional>
#include <memory>
#include <vector>

#include "engine/model.h"
#include "engine/sums.h"
#include "kernel/scratch.h"

namespace mvmix::engine {

// The E-step's parallel loop: a sample of up to kSplitRows rows is one
// task (there the pool makes a model's runs at the same time instead), a
// larger one tasks of kTaskRows rows: small enough that a lone run (a
// model's best run continued to convergence) spreads its E-steps over many
// threads, large enough that a task's work (every component's density at
// 1024 rows) outweighs handing it out; past kMaxTasks tasks of that size,
// kMaxTasks larger ones, so that the tasks' partial sums (a p x p block per
// component each) stay a small part of the E-step's memory. They depend on
// n alone, so the sums are formed in the same pieces for every number of
// threads.
constexpr index_t kSplitRows = 4096;
constexpr index_t kTaskRows = 1024;
constexpr index_t kMaxTasks = 256;

// Rows per task of n rows.
inline index_t task_rows(index_t n) {
  if (n <= kSplitRows) return n > 0 ? n : 1;
  const index_t even = (n + kMaxTasks - 1) / kMaxTasks;
  return even > kTaskRows ? even : kTaskRows;
}

class EStep {
 public:
  // x: n x p; weights: n row weights or null (all 1). With dof_terms false
  // Dnu is not formed (held degrees of freedom).
  EStep(const double *x, index_t n, const double *weights, const Model &model, bool dof_terms);
  ~EStep();
  EStep(const EStep &) = delete;
  EStep &operator=(const EStep &) = delete;
  bool ok() const;

  // E-step at theta (a parameter vector of the model): sums (SumsLayout
  // size) and the posteriors, left in posterior(). With logden not null the
  // component log-densities (n x g, without log prop) are copied there too.
  // poll is handed to the pool (interrupt check on the calling thread) and
  // asked once more at the end; once it has returned true it must keep
  // returning true.
  // Returns kOk, kInterrupted, or kFailure (a scale matrix that cannot be
  // factorised, a row without a usable component, no scratch memory).
  int run(const double *theta, double *sums, const std::function<bool()> *poll,
          double *logden = nullptr);

  const double *posterior() const { return den_.get(); }
  index_t rows() const { return n_; }
  const Model &model() const { return model_; }

  struct Worker;

 private:
  bool ensure_workers(int count);
  void run_task(index_t task, int worker, const ParView &par, double *logden);

  const double *x_;
  index_t n_;
  const double *w_;
  Model model_;
  SumsLayout layout_;
  bool dof_terms_;
  index_t task_rows_;  // rows per task
  index_t ntasks_;
  Scratch<double> den_, ma_, mb_, mc_, md_;  // n x g each (moments as the family needs)
  Scratch<double> task_sums_;                // ntasks x layout size
  Scratch<int> task_status_;
  Scratch<int> dofflag_;
  std::vector<double> dof_const_;  // t: psi(h) - log(h), h = (p + nu)/2
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace mvmix::engine

#endif
