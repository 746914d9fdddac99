// Normal log-densities of high-dimensional components whose determinant
// under- or overflows a double: the log-determinant must come from the
// factor's diagonal, so the log-densities stay finite and exact. The largest
// case (p = 2000, a 32 MB scale matrix) also shows that the scratch of the
// density and the inversion does not live on the stack.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/cholesky_inverse.h"
#include "mvmix.h"

namespace {

struct RangeCase {
  std::string name;
  int p;
  std::vector<double> variances;  // one diagonal scale matrix per component
};

void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class DeterminantRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DeterminantRange, NormalLogDensitiesAreFiniteAndExact) {
  const RangeCase &c = GetParam();
  const int n = 3, p = c.p, g = static_cast<int>(c.variances.size());
  const std::size_t pp = static_cast<std::size_t>(p) * p;
  std::vector<double> x(static_cast<std::size_t>(n) * p), mu(static_cast<std::size_t>(p) * g);
  std::vector<double> sigma(pp * g, 0.0);
  for (int i = 0; i < g; ++i)
    for (int k = 0; k < p; ++k) {
      mu[k + p * i] = 0.01 * k - 0.5 * i;
      sigma[k + static_cast<std::size_t>(p) * k + pp * i] = c.variances[i];
    }
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < p; ++k) x[j + n * k] = 0.01 * k + 0.05 * std::sin(1.0 + j + 0.37 * k);

  std::vector<double> den(static_cast<std::size_t>(n) * g, 0.0);
  int status = -4;  // written only on failure
  denmvn_(x.data(), &n, &p, &g, mu.data(), sigma.data(), den.data(), &status);
  EXPECT_EQ(status, -4);

  for (int i = 0; i < g; ++i) {
    const double v = c.variances[i];
    for (int j = 0; j < n; ++j) {
      long double d = 0;
      for (int k = 0; k < p; ++k) {
        const long double e = static_cast<long double>(x[j + n * k]) - mu[k + p * i];
        d += e * e / v;
      }
      const long double want =
          -0.5L * d - 0.5L * p * (1.8378770664093456L + std::log(static_cast<long double>(v)));
      const double got = den[j + n * i];
      ASSERT_TRUE(std::isfinite(got)) << "component " << i << " row " << j;
      EXPECT_NEAR(got, static_cast<double>(want), 1e-12 * std::fabs(static_cast<double>(want)))
          << "component " << i << " row " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeterminantRange,
    ::testing::Values(
        // (0.1^300)^2 underflows to 0 and (10^300)^2 overflows to infinity.
        RangeCase{"p300_underflow_and_overflow", 300, {0.01, 100.0}},
        // (0.1^155)^2 = 1e-310 is subnormal: its logarithm has lost digits.
        RangeCase{"p155_subnormal", 155, {0.01}},
        // 32 MB scale matrix; (0.5^1000)^2 underflows as well.
        RangeCase{"p2000_heap_scratch", 2000, {0.5}}),
    [](const auto &info) { return info.param.name; });

// The rule the densities use to take log|Sigma|.
TEST(LogDeterminant, FallsBackOnTheFactorSumOutsideTheNormalRange) {
  const double sub = 1e-310, logsub = std::log(10.0) * -310.0;
  EXPECT_EQ(mvmix::log_determinant(8.0, 123.0), std::log(8.0));
  EXPECT_EQ(mvmix::log_determinant(1e-300, 123.0), std::log(1e-300));
  EXPECT_EQ(mvmix::log_determinant(0.0, -1381.5), -1381.5);
  EXPECT_EQ(mvmix::log_determinant(sub, logsub), logsub);
  EXPECT_EQ(mvmix::log_determinant(std::numeric_limits<double>::infinity(), 1381.5), 1381.5);
}

}  // namespace
