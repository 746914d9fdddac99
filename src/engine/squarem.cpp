// The engine's iteration (see squarem.h).
#include "engine/squarem.h"

#include <cmath>
#include <limits>

#include "engine/extrapolation_scale.h"
#include "kernel/blas.h"

namespace mvmix::engine {

namespace {

constexpr double kStepGrowth = 4.0;
// A decrease of the log-likelihood beyond rounding (relative).
constexpr double kDecrease = 1e-12;

double squared_norm(const std::vector<double> &a) {
  double s = 0.0;
  for (double v : a) s += v * v;
  return s;
}

}  // namespace

bool in_space(const Model &model, const double *theta, double dof_lower, double dof_upper) {
  for (index_t e = 0; e < model.size(); ++e)
    if (!std::isfinite(theta[e])) return false;
  const ParView par = view(model, theta);
  const index_t p = model.p;
  for (index_t i = 0; i < model.g; ++i) {
    if (!(par.prop[i] >= 0.0 && par.prop[i] <= 1.0)) return false;
    if (model.heavy() && !(par.dof[i] >= dof_lower && par.dof[i] <= dof_upper)) return false;
  }
  std::vector<double> work(static_cast<std::size_t>(p * p));
  for (index_t i = 0; i < model.g; ++i) {
    const double *s = slice(par.sigma, p, i);
    for (index_t e = 0; e < p * p; ++e) work[e] = s[e];
    if (blas::potrf_u(model.p, work.data()) != 0) return false;
  }
  return true;
}

LoopResult run_loop(const Model &model, const std::vector<double> &start, const StepMap &step,
                    const LoopControl &control) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t size = start.size();
  LoopResult res;
  std::vector<double> cur = start, t1(size), t2(size), tp(size), tnew(size), r(size), v(size);
  std::vector<double> w0(size), w1(size), w2(size);
  std::vector<double> last;  // the last iterate whose log-likelihood is known
  double l_prev = nan, step_max = 1.0;
  bool extrapolated = false;  // cur is M(t') of the last cycle, t2 its plain double step
  double l_plain = nan;       // then l(t1) of that cycle
  res.loglik = nan;
  for (;;) {
    const StepOutcome o0 = step(cur.data(), t1.data());
    ++res.evaluations;
    if (o0.status == kInterrupted) {
      res.status = kInterrupted;
      break;
    }
    if (extrapolated && (o0.status != kOk || !std::isfinite(o0.loglik) || o0.loglik < l_plain)) {
      // Where the extrapolation led, a component empties, the E-step fails,
      // or the log-likelihood is below the plain step's (the step from t'
      // need not increase it where the densities repair a scale matrix):
      // take the plain double step instead.
      extrapolated = false;
      cur.swap(t2);
      step_max = std::fmax(1.0, step_max / kStepGrowth);
      continue;
    }
    extrapolated = false;
    const double l_cur = o0.loglik;
    // An EM step lowers the log-likelihood only where the densities had to
    // repair a scale matrix (the model then is not the one the M-step
    // maximised): a numerical failure, reported at the last iterate.
    const bool lowered =
        std::isfinite(l_prev) && l_cur < l_prev - kDecrease * (1.0 + std::fabs(l_prev));
    if (!std::isfinite(l_cur) || lowered) {
      res.status = kFailure;
      if (!last.empty()) cur.swap(last);
      break;
    }
    res.loglik = l_cur;
    res.trace.push_back(l_cur);
    last = cur;
    if (o0.status != kOk) {
      res.status = o0.status;
      res.component = o0.component;
      break;
    }
    const double change = l_cur - l_prev;
    if (control.progress) control.progress(res.iterations, l_cur, change);
    const double bound = control.tol * (1.0 + std::fabs(l_cur));
    const bool small = std::isfinite(l_prev) && std::fabs(change) <= bound;
    if (!control.accelerate) {
      if (small) {
        res.status = kOk;
        break;
      }
      if (res.iterations >= control.maxit) {
        res.status = kIterationLimit;
        break;
      }
      ++res.iterations;
      l_prev = l_cur;
      cur.swap(t1);
      continue;
    }
    if (!small && res.iterations >= control.maxit) {
      res.status = kIterationLimit;
      break;
    }

    const StepOutcome o1 = step(t1.data(), t2.data());
    ++res.evaluations;
    if (o1.status == kInterrupted) {
      res.status = kInterrupted;
      break;
    }
    const bool o1_ok = o1.status == kOk && std::isfinite(o1.loglik);
    // A cycle can gain little (an extrapolation that fell back) where a
    // plain step would still gain more: converged only when the plain step
    // from the iterate, t1, gains no more than the bound either.
    if (small && (!o1_ok || std::fabs(o1.loglik - l_cur) <= bound)) {
      res.status = kOk;
      break;
    }
    if (res.iterations >= control.maxit) {
      res.status = kIterationLimit;
      break;
    }
    ++res.iterations;
    l_prev = l_cur;
    if (!o1_ok) {
      // t1 is a plain EM iterate; the next cycle reports its outcome.
      cur.swap(t1);
      continue;
    }
    to_extrapolation_scale(model, cur.data(), w0.data());
    to_extrapolation_scale(model, t1.data(), w1.data());
    to_extrapolation_scale(model, t2.data(), w2.data());
    for (std::size_t e = 0; e < size; ++e) {
      r[e] = w1[e] - w0[e];
      v[e] = (w2[e] - w1[e]) - r[e];
    }
    const double sr2 = squared_norm(r), sv2 = squared_norm(v);
    double alpha = sv2 > 0 ? std::sqrt(sr2 / sv2) : 1.0;
    if (!(alpha > 1.0)) alpha = 1.0;
    if (alpha > step_max) alpha = step_max;

    if (!(alpha > 1.0)) {
      // t' = t2: the double step, a success of the current step length.
      cur.swap(t2);
      if (alpha == step_max) step_max *= kStepGrowth;
      continue;
    }
    bool accepted = false;
    {
      for (std::size_t e = 0; e < size; ++e) w1[e] = w0[e] + 2.0 * alpha * r[e] + alpha * alpha * v[e];
      from_extrapolation_scale(model, w1.data(), tp.data());
      // What the two plain steps left unchanged (fixed degrees of freedom,
      // a bound) stays bit for bit, not through the scale's round trip.
      for (std::size_t e = 0; e < size; ++e)
        if (r[e] == 0.0 && v[e] == 0.0) tp[e] = cur[e];
      if (in_space(model, tp.data(), control.dof_lower, control.dof_upper)) {
        const StepOutcome o2 = step(tp.data(), tnew.data());
        ++res.evaluations;
        if (o2.status == kInterrupted) {
          res.status = kInterrupted;
          break;
        }
        accepted = o2.status == kOk && o2.loglik >= o1.loglik;
      }
    }
    if (accepted) {
      cur.swap(tnew);
      extrapolated = true;
      l_plain = o1.loglik;
      if (alpha == step_max) step_max *= kStepGrowth;
    } else {
      cur.swap(t2);
      if (alpha == step_max) step_max = std::fmax(1.0, step_max / kStepGrowth);
    }
  }
  res.theta.swap(cur);
  return res;
}

}  // namespace mvmix::engine
