// The engine's repair of the skew families' scale matrices: a variance of S
// far below 1e-4 is kept where the skewness carries the variable's spread
// (the log-likelihood is then the skew-normal one of the parameters, as an
// independent evaluation here gives it), and a variable with no spread in
// Omega = S + delta delta^T is repaired so that the returned parameters
// need no repair of their own. A scale matrix that factorises but is
// singular relative to its scale (every variance in range) is repaired as
// well, for every family; one that is merely ill-conditioned is kept.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/estep.h"
#include "engine/repair.h"
#include "engine/sums.h"
#include "engine_fixture.h"
#include "r_host.h"

namespace {

using namespace mvmix::engine;

constexpr int kP = 3;

// A one-component parameter vector: mu 0, the given S, delta.
std::vector<double> one_component(const Model &m, const double (&s)[kP][kP],
                                  const double (&delta)[kP]) {
  std::vector<double> theta(static_cast<std::size_t>(m.size()), 0.0);
  const ParRef par = ref(m, theta.data());
  par.prop[0] = 1.0;
  for (int c = 0; c < kP; ++c) {
    for (int r = 0; r < kP; ++r) par.sigma[r + kP * c] = s[r][c];
    par.delta[c] = delta[c];
  }
  if (m.heavy()) par.dof[0] = 6.0;
  return theta;
}

// Rows drawn from the skew-normal of S and delta (mu 0): y = delta |t| + e.
std::vector<double> skew_normal_rows(int n, const double (&s)[kP][kP], const double (&delta)[kP]) {
  std::mt19937 gen(5);
  std::normal_distribution<double> z;
  // S's lower Cholesky factor, for e ~ N(0, S)
  double l[kP][kP] = {};
  for (int c = 0; c < kP; ++c)
    for (int r = c; r < kP; ++r) {
      double v = s[r][c];
      for (int k = 0; k < c; ++k) v -= l[r][k] * l[c][k];
      l[r][c] = r == c ? std::sqrt(v) : v / l[c][c];
    }
  std::vector<double> x(static_cast<std::size_t>(n) * kP);
  for (int j = 0; j < n; ++j) {
    const double t = std::fabs(z(gen));
    double u[kP];
    for (double &v : u) v = z(gen);
    for (int r = 0; r < kP; ++r) {
      double e = 0.0;
      for (int k = 0; k <= r; ++k) e += l[r][k] * u[k];
      x[j + static_cast<std::size_t>(n) * r] = delta[r] * t + e;
    }
  }
  return x;
}

// The skew-normal log-likelihood, 2 phi(y; 0, Omega) Phi(alpha'y) with
// alpha = Omega^-1 delta / sqrt(1 - delta' Omega^-1 delta), by Gaussian
// elimination on Omega.
double skew_normal_loglik(const std::vector<double> &x, int n, const double (&s)[kP][kP],
                          const double (&delta)[kP]) {
  double o[kP][kP + 1];
  for (int r = 0; r < kP; ++r) {
    for (int c = 0; c < kP; ++c) o[r][c] = s[r][c] + delta[r] * delta[c];
    o[r][kP] = delta[r];
  }
  // Omega^-1 delta and log det Omega
  double logdet = 0.0;
  double inv[kP][kP] = {};
  for (int r = 0; r < kP; ++r) inv[r][r] = 1.0;
  for (int k = 0; k < kP; ++k) {
    logdet += std::log(o[k][k]);
    for (int r = k + 1; r < kP; ++r) {
      const double f = o[r][k] / o[k][k];
      for (int c = k; c <= kP; ++c) o[r][c] -= f * o[k][c];
      for (int c = 0; c < kP; ++c) inv[r][c] -= f * inv[k][c];
    }
  }
  for (int k = kP - 1; k >= 0; --k) {
    for (int r = 0; r < k; ++r) {
      const double f = o[r][k] / o[k][k];
      for (int c = 0; c <= kP; ++c) o[r][c] -= f * o[k][c];
      for (int c = 0; c < kP; ++c) inv[r][c] -= f * inv[k][c];
    }
  }
  double od[kP], q = 0.0;
  for (int r = 0; r < kP; ++r) {
    od[r] = o[r][kP] / o[r][r];
    for (int c = 0; c < kP; ++c) inv[r][c] /= o[r][r];
    q += delta[r] * od[r];
  }
  const double scale = 1.0 / std::sqrt(1.0 - q);
  double ll = 0.0;
  for (int j = 0; j < n; ++j) {
    double y[kP], d = 0.0, a = 0.0;
    for (int r = 0; r < kP; ++r) y[r] = x[j + static_cast<std::size_t>(n) * r];
    for (int r = 0; r < kP; ++r) {
      for (int c = 0; c < kP; ++c) d += y[r] * inv[r][c] * y[c];
      a += od[r] * scale * y[r];
    }
    ll += std::log(2.0) - 0.5 * (kP * std::log(2 * M_PI) + logdet + d) +
          std::log(0.5 * std::erfc(-a / std::sqrt(2.0)));
  }
  return ll;
}

// The first variable all but a half-normal one: its variance in S is 1e-9,
// its spread in Omega that of its skewness.
constexpr double kS[kP][kP] = {{1e-9, 0.0, 0.0}, {0.0, 1.0, 0.3}, {0.0, 0.3, 0.8}};
constexpr double kDelta[kP] = {0.9, 0.4, -0.2};

TEST(EngineRepair, SkewScaleCarriedBySkewnessIsKept) {
  mvmix_test::set_r_arithmetic();
  const int n = 400;
  const auto x = skew_normal_rows(n, kS, kDelta);
  for (int family : {kSkewNormal, kSkewT}) {
    SCOPED_TRACE(family);
    const Model m = mvmix_test::engine_model(family, kUnrestricted, kP, 1);
    auto theta = one_component(m, kS, kDelta);
    const auto before = theta;
    std::vector<int> pairs;
    repair_scales(m, theta.data(), pairs);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(theta, before);
    EStep e(x.data(), n, nullptr, m, true);
    ASSERT_TRUE(e.ok());
    std::vector<double> sums(SumsLayout(m.p, m.g).size());
    ASSERT_EQ(e.run(theta.data(), sums.data(), nullptr), kOk);
    ASSERT_TRUE(std::isfinite(sums[kSumsLoglik]));
    if (family == kSkewNormal)
      EXPECT_NEAR(sums[kSumsLoglik], skew_normal_loglik(x, n, kS, kDelta), 1e-8 * n);
  }
}

TEST(EngineRepair, VariableWithoutSpreadIsRepairedOnce) {
  // The first variable has neither variance nor skewness: Omega's repair
  // replaces it, and the returned parameters are a fixed point.
  constexpr double delta[kP] = {1e-5, 0.4, -0.2};
  for (int family : {kSkewNormal, kSkewT}) {
    SCOPED_TRACE(family);
    const Model m = mvmix_test::engine_model(family, kUnrestricted, kP, 1);
    auto theta = one_component(m, kS, delta);
    std::vector<int> pairs;
    repair_scales(m, theta.data(), pairs);
    ASSERT_EQ(pairs, (std::vector<int>{1, 1}));
    const ParView par = view(m, theta.data());
    EXPECT_EQ(par.sigma[0], 1e-4);
    EXPECT_EQ(par.sigma[1], 0.0);
    EXPECT_EQ(par.sigma[kP], 0.0);
    EXPECT_EQ(par.delta[0], 0.0);
    EXPECT_EQ(par.sigma[1 + kP], 1.0);  // the other variables as they were
    EXPECT_EQ(par.delta[1], 0.4);
    const auto repaired = theta;
    pairs.clear();
    repair_scales(m, theta.data(), pairs);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(theta, repaired);
  }
}

// The common scale matrix of two components whose third variable is the sum
// of the first two, up to `gap` in its variance: the pooled scatter of too
// few observations per component. Its factorisation succeeds (the last
// pivot is the gap), and no variance is small. delta, for the skew families,
// is orthogonal to the null direction (1, 1, -1), so that Omega is as
// singular as S.
std::vector<double> collinear_common(const Model &m, double gap) {
  std::vector<double> theta(static_cast<std::size_t>(m.size()), 0.0);
  const ParRef par = ref(m, theta.data());
  const double s[kP][kP] = {{1.0, 0.5, 1.5}, {0.5, 1.0, 1.5}, {1.5, 1.5, 3.0 + gap}};
  constexpr double delta[kP] = {0.3, 0.2, 0.5};
  for (int i = 0; i < m.g; ++i) {
    par.prop[i] = 1.0 / m.g;
    for (int c = 0; c < kP; ++c) {
      for (int r = 0; r < kP; ++r) par.sigma[r + kP * c + kP * kP * i] = s[r][c];
      if (m.skew()) par.delta[c + kP * i] = delta[c];
    }
    if (m.heavy()) par.dof[i] = 6.0;
  }
  return theta;
}

TEST(EngineRepair, CommonScaleSingularToRoundingIsRepaired) {
  for (int family : {kNormal, kT, kSkewNormal, kSkewT}) {
    SCOPED_TRACE(family);
    const Model m = mvmix_test::engine_model(family, kCommon, kP, 2);
    auto theta = collinear_common(m, 1e-14);
    std::vector<int> pairs;
    repair_scales(m, theta.data(), pairs);
    // the third variable (of the largest variance among the three that
    // determine each other) in both components
    ASSERT_EQ(pairs, (std::vector<int>{1, 3, 2, 3}));
    const ParView par = view(m, theta.data());
    for (int i = 0; i < m.g; ++i) {
      const double *s = par.sigma + kP * kP * i;
      EXPECT_EQ(s[2 + kP * 2], 1e-4);
      EXPECT_EQ(s[2], 0.0);
      EXPECT_EQ(s[1 + kP * 2], 0.0);
      EXPECT_EQ(s[2 + kP * 1], 0.0);
      EXPECT_EQ(s[1 + kP * 0], 0.5);  // the other variables as they were
      if (m.skew()) {
        EXPECT_EQ(par.delta[2 + kP * i], 0.0);
        EXPECT_EQ(par.delta[0 + kP * i], 0.3);
      }
    }
    // the repaired parameters need no repair of their own
    const auto repaired = theta;
    pairs.clear();
    repair_scales(m, theta.data(), pairs);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(theta, repaired);
  }
}

TEST(EngineRepair, IllConditionedScaleIsKept) {
  // The same with a gap of 1e-8: far from singular on the rounding error,
  // the matrix is a genuine (if ill-conditioned) one and is left as it is,
  // whichever the structure.
  for (int covtype : {kCommon, kUnrestricted})
    for (int family : {kNormal, kT, kSkewNormal, kSkewT}) {
      SCOPED_TRACE(family);
      const Model m = mvmix_test::engine_model(family, covtype, kP, 2);
      auto theta = collinear_common(m, 1e-8);
      const auto before = theta;
      std::vector<int> pairs;
      repair_scales(m, theta.data(), pairs);
      EXPECT_TRUE(pairs.empty());
      EXPECT_EQ(theta, before);
    }
}

}  // namespace
