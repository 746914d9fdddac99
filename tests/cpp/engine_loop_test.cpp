// The engine's iteration on step maps built for the test: the extrapolated
// point leaving the parameter space falls back to the plain step, a map whose
// extrapolation lowers the log-likelihood likewise, the accepted sequence is
// monotone, the loop's outcomes (iteration limit, a failing step), and the
// log scale of the degrees of freedom in the extrapolation.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/extrapolation_scale.h"
#include "engine/squarem.h"
#include "engine_fixture.h"

namespace {

using namespace mvmix::engine;

// One normal component of one variable: theta = (prop, mu, sigma).
const Model kModel = mvmix_test::engine_model(1, 3, 1, 1);

TEST(EngineLoop, ExtrapolationOutsideTheSpaceFallsBack) {
  // sigma -> sigma^2 converges to 0 faster than linearly, so the squared
  // extrapolation overshoots below 0 once the step length has grown.
  std::vector<double> inputs;
  const StepMap map = [&](const double *in, double *out) {
    inputs.push_back(in[2]);
    out[0] = 1;
    out[1] = in[1] / 2;
    out[2] = in[2] * in[2];
    StepOutcome o;
    o.loglik = -in[2] - in[1] * in[1];
    return o;
  };
  LoopControl c;
  c.tol = 1e-12;
  const LoopResult r = run_loop(kModel, {1.0, 1.0, 0.9}, map, c);
  EXPECT_EQ(r.status, kOk);
  for (double s : inputs) EXPECT_GT(s, 0.0);  // never evaluated outside
  for (std::size_t k = 1; k < r.trace.size(); ++k) EXPECT_GE(r.trace[k], r.trace[k - 1]);
  EXPECT_LT(r.theta[2], 1e-6);
  EXPECT_EQ(r.evaluations, static_cast<int>(inputs.size()));
}

TEST(EngineLoop, LowerLikelihoodAtTheExtrapolationFallsBack) {
  // mu -> |mu|^1.5 converges to 0 faster than linearly, so extrapolations
  // overshoot below 0, where the log-likelihood is made low (-10): such a
  // point is evaluated, found lower than the plain step, and not accepted.
  // (l(M(mu)) >= l(mu) everywhere, as for an EM map.)
  std::vector<double> inputs;
  const StepMap map = [&](const double *in, double *out) {
    inputs.push_back(in[1]);
    out[0] = 1;
    out[1] = std::pow(std::fabs(in[1]), 1.5);
    out[2] = 1;
    StepOutcome o;
    o.loglik = in[1] < 0 ? -10.0 : -in[1];
    return o;
  };
  LoopControl c;
  c.tol = 1e-14;
  const LoopResult r = run_loop(kModel, {1.0, 0.95, 1.0}, map, c);
  for (std::size_t k = 1; k < r.trace.size(); ++k) EXPECT_GE(r.trace[k], r.trace[k - 1]);
  EXPECT_EQ(r.status, kOk);
  EXPECT_GE(r.theta[1], 0.0);
  EXPECT_LT(r.theta[1], 1e-10);
  bool rejected = false;
  for (double mu : inputs) rejected = rejected || mu < 0;
  EXPECT_TRUE(rejected);
}

TEST(EngineLoop, AnEmptyComponentAfterAnExtrapolationFallsBack) {
  // e = mu - 0.2 -> e^2 (fixed point mu = 0.2); from mu = 1 the second
  // cycle's extrapolation overshoots to mu ~ 0.04, which the log-likelihood
  // accepts, but the map sends every mu < 0.15 to 0, where a component is
  // empty. The loop must go on from the plain double step, not end there.
  std::vector<double> inputs;
  const StepMap map = [&](const double *in, double *out) {
    inputs.push_back(in[1]);
    const double e = in[1] - 0.2;
    out[0] = 1;
    out[1] = in[1] < 0.15 ? 0.0 : 0.2 + e * e;
    out[2] = 1;
    StepOutcome o;
    o.loglik = -e * e;
    if (in[1] == 0.0) {
      o.status = kEmpty;
      o.component = 1;
    }
    return o;
  };
  LoopControl c;
  c.tol = 1e-14;
  const LoopResult r = run_loop(kModel, {1.0, 1.0, 1.0}, map, c);
  EXPECT_EQ(r.status, kOk);
  EXPECT_NEAR(r.theta[1], 0.2, 1e-6);
  EXPECT_NE(std::find(inputs.begin(), inputs.end(), 0.0), inputs.end());  // the empty point was seen
  for (std::size_t k = 1; k < r.trace.size(); ++k) EXPECT_GE(r.trace[k], r.trace[k - 1]);
}

TEST(EngineLoop, PlainAndAcceleratedReachTheFixedPoint) {
  for (bool acc : {false, true}) {
    const StepMap map = [](const double *in, double *out) {
      out[0] = 1;
      out[1] = 2 + 0.95 * (in[1] - 2);
      out[2] = 1 + 0.9 * (in[2] - 1) + 0.01 * (in[1] - 2) * (in[1] - 2);
      StepOutcome o;
      o.loglik = -(in[1] - 2) * (in[1] - 2) - (in[2] - 1) * (in[2] - 1);
      return o;
    };
    LoopControl c;
    c.accelerate = acc;
    c.tol = 1e-14;
    const LoopResult r = run_loop(kModel, {1.0, 5.0, 3.0}, map, c);
    EXPECT_EQ(r.status, kOk);
    EXPECT_NEAR(r.theta[1], 2.0, 1e-5);
    EXPECT_NEAR(r.theta[2], 1.0, 1e-5);
    if (acc) EXPECT_LT(r.iterations, 60);
  }
}

TEST(EngineLoop, AFailingStepEndsTheLoopAtTheLastIterate) {
  int calls = 0;
  const StepMap map = [&](const double *in, double *out) {
    ++calls;
    for (int e = 0; e < 3; ++e) out[e] = in[e];
    out[1] = in[1] + 1;
    StepOutcome o;
    o.loglik = in[1];
    if (in[1] >= 3) {
      o.status = kEmpty;
      o.component = 1;
    }
    return o;
  };
  LoopControl c;
  c.accelerate = false;
  const LoopResult r = run_loop(kModel, {1.0, 0.0, 1.0}, map, c);
  EXPECT_EQ(r.status, kEmpty);
  EXPECT_EQ(r.component, 1);
  EXPECT_EQ(r.theta[1], 3.0);
  EXPECT_EQ(r.trace.size(), 4u);
}

// One t component of one variable: theta = (prop, mu, sigma, dof).
const Model kTModel = mvmix_test::engine_model(2, 3, 1, 1);

TEST(EngineLoop, DegreesOfFreedomAreExtrapolatedOnTheLogScale) {
  // log dof -> log 200 + 0.9 (log dof - log 200): linear on the log scale,
  // so one extrapolation of exact step length lands on the fixed point,
  // where a linear extrapolation of dof itself would overshoot the bound.
  const double top = std::log(200.0);
  std::vector<double> dofs;
  const StepMap map = [&](const double *in, double *out) {
    dofs.push_back(in[3]);
    out[0] = 1;
    out[1] = 0;
    out[2] = 1;
    out[3] = std::exp(top + 0.9 * (std::log(in[3]) - top));
    StepOutcome o;
    o.loglik = -std::fabs(std::log(in[3]) - top);
    return o;
  };
  LoopControl c;
  c.tol = 1e-13;
  const LoopResult r = run_loop(kTModel, {1.0, 0.0, 1.0, 10.0}, map, c);
  EXPECT_EQ(r.status, kOk);
  EXPECT_NEAR(r.theta[3], 200.0, 1e-6);
  for (double d : dofs) EXPECT_LE(d, 200.0 * (1 + 1e-12));
  EXPECT_LT(r.evaluations, 40);  // plain EM: about 290

  // Scale round trip, and degrees of freedom the steps leave unchanged
  // (held fixed) stay bit for bit through the accelerated loop.
  const std::vector<double> theta = {1.0, 0.3, 2.0, 7.3};
  std::vector<double> w(4), back(4);
  to_extrapolation_scale(kTModel, theta.data(), w.data());
  EXPECT_DOUBLE_EQ(w[3], std::log(7.3));
  EXPECT_EQ(w[1], 0.3);
  from_extrapolation_scale(kTModel, w.data(), back.data());
  EXPECT_NEAR(back[3], 7.3, 1e-14);
  const StepMap fixed = [](const double *in, double *out) {
    out[0] = 1;
    out[1] = 2 + 0.95 * (in[1] - 2);
    out[2] = 1;
    out[3] = in[3];
    StepOutcome o;
    o.loglik = -(in[1] - 2) * (in[1] - 2);
    return o;
  };
  const double dof = 7.3;
  const LoopResult f = run_loop(kTModel, {1.0, 5.0, 1.0, dof}, fixed, c);
  EXPECT_EQ(f.status, kOk);
  EXPECT_EQ(f.theta[3], dof);
  EXPECT_NEAR(f.theta[1], 2.0, 1e-5);
}

}  // namespace
