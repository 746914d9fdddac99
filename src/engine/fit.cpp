// Whole fits (see fit.h). After the loop the returned parameters have their
// scale matrices repaired as the densities use them, their log-likelihood is
// taken by one more E-step, and the degrees of freedom are reported against
// their bounds.
#include "engine/fit.h"

#include <cmath>
#include <limits>

#include "engine/dof_update.h"
#include "engine/mstep.h"
#include "engine/repair.h"

namespace mvmix::engine {

namespace {

void finish(const Model &model, const FitControl &control, FitResult &res) {
  res.dof_bound.clear();
  if (!model.heavy() || res.loop.theta.empty()) return;
  const ParView par = view(model, res.loop.theta.data());
  for (index_t i = 0; i < model.g; ++i)
    res.dof_bound.push_back(dof_bound(par.dof[i], control.step.dof_lower, control.step.dof_upper));
}

}  // namespace

StepMap data_step(EStep &estep, std::vector<double> &sums, const StepOptions &options,
                  const std::function<bool()> *poll) {
  const Model model = estep.model();
  return [&estep, &sums, options, poll, model](const double *in, double *out) {
    StepOutcome o;
    const int st = estep.run(in, sums.data(), poll);
    if (st != kOk) {
      o.status = st;
      o.loglik = std::numeric_limits<double>::quiet_NaN();
      return o;
    }
    o.loglik = sums[kSumsLoglik];
    const MStepResult m = mstep(model, sums.data(), in, out, options);
    o.status = m.status;
    o.component = m.component;
    return o;
  };
}

FitResult fit_data(const double *x, index_t n, const double *weights, const Model &model,
                   const std::vector<double> &start, const FitControl &control,
                   const std::function<bool()> *poll) {
  FitResult res;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EStep estep(x, n, weights, model, !control.step.fix_dof);
  if (!estep.ok()) {
    res.loop.theta = start;
    res.loop.status = kFailure;
    res.loglik = nan;
    return res;
  }
  std::vector<double> sums(static_cast<std::size_t>(SumsLayout(model.p, model.g).size()));
  res.loop = run_loop(model, start, data_step(estep, sums, control.step, poll), control.loop);
  repair_scales(model, res.loop.theta.data(), res.repaired);
  // The closing E-step runs without the interrupt check: an interrupted fit
  // still reports the log-likelihood of what it returns. Where the loop
  // returns an iterate whose log-likelihood it knows (every end but an
  // interrupt, when one was known) and the repair left it as it was, that
  // E-step would repeat the loop's own at the same parameters: its
  // log-likelihood is taken as it is (the evaluation still counts, as it
  // stands for the closing one), unless the posteriors are wanted.
  ++res.loop.evaluations;
  if (res.loop.status != kInterrupted && std::isfinite(res.loop.loglik) &&
      res.repaired.empty() && !control.posterior) {
    res.loglik = res.loop.loglik;
    finish(model, control, res);
    return res;
  }
  const int st = estep.run(res.loop.theta.data(), sums.data(), nullptr);
  res.loglik = st == kOk ? sums[kSumsLoglik] : nan;
  if (st != kOk && res.loop.status == kOk) res.loop.status = kFailure;
  if (control.posterior && st == kOk)
    res.posterior.assign(estep.posterior(), estep.posterior() + n * model.g);
  finish(model, control, res);
  return res;
}

FitResult fit_map(const Model &model, const std::vector<double> &start, const StepMap &step,
                  const FitControl &control) {
  FitResult res;
  res.loop = run_loop(model, start, step, control.loop);
  repair_scales(model, res.loop.theta.data(), res.repaired);
  std::vector<double> unused(res.loop.theta.size());
  const StepOutcome o = step(res.loop.theta.data(), unused.data());
  ++res.loop.evaluations;
  res.loglik = o.loglik;
  if (!std::isfinite(o.loglik) && res.loop.status == kOk) res.loop.status = kFailure;
  finish(model, control, res);
  return res;
}

}  // namespace mvmix::engine
