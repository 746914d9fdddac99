// The engine's iteration: plain EM or EM accelerated by squared
// extrapolation (SQUAREM, scheme 3), written once for any step map.
//
// A step map takes a parameter vector theta and returns M(theta), the EM
// update, together with l(theta), the log-likelihood at its input (the
// E-step at theta gives both). From an accepted iterate t0 a cycle makes
//   t1 = M(t0), t2 = M(t1), r = t1 - t0, v = t2 - 2 t1 + t0,
//   alpha = sqrt(|r|^2 / |v|^2) clamped to [1, step_max],
//   t' = t0 + 2 alpha r + alpha^2 v
// (the sign convention of -alpha in the literature; degrees of freedom are
// extrapolated on the log scale, see extrapolation_scale.h), and one
// stabilising step M(t'). When t' lies inside the parameter space (proportions >= 0,
// scale matrices positive definite, degrees of freedom in their bounds) and
// l(t') >= l(t1), M(t') is the next iterate and step_max grows fourfold when
// alpha reached it; otherwise t2, the plain double step, is, and step_max
// shrinks back (never below 1); alpha = 1 takes t2 and counts as a success.
// When the E-step at an accepted M(t') finds an empty component, fails, or
// gives a log-likelihood below l(t1), t2 replaces it. Either way the log-likelihood of the accepted sequence
// does not decrease. Plain EM takes t1.
#ifndef MVMIX_ENGINE_SQUAREM_H
#define MVMIX_ENGINE_SQUAREM_H

#include <functional>
#include <vector>

#include "engine/model.h"

namespace mvmix::engine {

struct StepOutcome {
  int status = kOk;   // kOk, kInterrupted, kEmpty (component), kFailure
  int component = 0;  // 1-based, for kEmpty
  double loglik = 0;  // l(theta) at the step's input; NaN when unknown
};

// out = M(in); returns l(in) and the status. out has the model's size.
using StepMap = std::function<StepOutcome(const double *in, double *out)>;

struct LoopControl {
  int maxit = 1000;
  double tol = 1e-8;
  bool accelerate = true;
  double dof_lower = 2.0001, dof_upper = 200.0;
  // Called after each accepted iterate's log-likelihood is known (iteration,
  // log-likelihood, change); may be empty.
  std::function<void(int, double, double)> progress;
};

struct LoopResult {
  std::vector<double> theta;   // the last accepted iterate
  double loglik = 0;           // its log-likelihood (NaN when not known)
  std::vector<double> trace;   // l of the start and of every accepted iterate
  int iterations = 0, evaluations = 0, status = kOk, component = 0;
};

// Whether theta lies in the model's parameter space (see above).
bool in_space(const Model &model, const double *theta, double dof_lower, double dof_upper);

// Iterates from start until |l_k - l_{k-1}| <= tol (1 + |l_k|) (status 0;
// accelerated, also the plain step from the last iterate must gain no more),
// maxit iterations (status 1), or a step reports an interrupt (2), an empty
// component (3) or a numerical failure (4) at an accepted iterate. An
// accepted iterate whose log-likelihood is not finite or lower than the one
// before (beyond 1e-12 relative: only where the densities repair a scale
// matrix) is a numerical failure too; the loop then returns the iterate
// before it.
LoopResult run_loop(const Model &model, const std::vector<double> &start, const StepMap &step,
                    const LoopControl &control);

}  // namespace mvmix::engine

#endif
