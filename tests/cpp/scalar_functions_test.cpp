// Scalar special functions: the five wrappers of R's mathematics library and
// the capped ratio dnbypn_. Values are checked against closed forms, and the
// wrappers against the R routine they wrap (they must add nothing to it).
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <Rmath.h>

#include "mvmix.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEuler = 0.57721566490153286061;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

// True when a and b are the same double, NaN included.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The bound scales with the size of want, so a want of 0 passes only on exact equality and a NaN
// result fails.
void expect_rel(double got, double want, double rel) {
  EXPECT_NEAR(got, want, rel * std::fabs(want)) << "want " << want;
}

struct ClosedForm {
  const char *what;
  double z, df;  // df only for mvphit_
  double want;
};

TEST(SpecialFunctions, LogGammaMatchesClosedForms) {
  const ClosedForm cases[] = {
      {"lgamma(1)", 1.0, 0, 0.0},
      {"lgamma(0.5) = log sqrt(pi)", 0.5, 0, 0.5 * std::log(kPi)},
      {"lgamma(10) = log 9!", 10.0, 0, std::log(362880.0)},
      {"log|gamma(-0.5)| = log(2 sqrt(pi))", -0.5, 0, std::log(2.0 * std::sqrt(kPi))},
      {"log|gamma(-1.5)| = log(4 sqrt(pi) / 3)", -1.5, 0, std::log(4.0 * std::sqrt(kPi) / 3.0)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The bound has a floor of 1e-14 because lgamma(1) is 0, where a purely relative bound would
    // leave no room for rounding. For log 9!, about 12.8, it grows to about 1.3e-13.
    EXPECT_NEAR(mygammln_(&c.z), c.want, 1e-14 * std::fmax(1.0, std::fabs(c.want)));
  }
}

TEST(SpecialFunctions, DigammaMatchesClosedForms) {
  const ClosedForm cases[] = {
      {"psi(1) = -gamma", 1.0, 0, -kEuler},
      {"psi(1/2) = -gamma - 2 log 2", 0.5, 0, -kEuler - 2.0 * kLn2},
      {"psi(1/4) = -gamma - pi/2 - 3 log 2", 0.25, 0, -kEuler - kPi / 2 - 3.0 * kLn2},
      {"psi(5) = 1 + 1/2 + 1/3 + 1/4 - gamma", 5.0, 0, 25.0 / 12.0 - kEuler},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    expect_rel(mydigamma_(&c.z), c.want, 1e-14);
  }
}

TEST(SpecialFunctions, NormalDensityAndDistributionMatchClosedForms) {
  for (double z : {-37.0, -8.0, -1.5, 0.0, 0.3, 2.0, 6.0}) {
    SCOPED_TRACE(z);
    // At z = -37 the density is about 2e-298, so only a relative bound can tell it from 0.
    expect_rel(mydnorm_(&z), std::exp(-0.5 * z * z) / std::sqrt(2.0 * kPi), 1e-14);
    // erfc keeps its relative precision in the lower tail, where 1 - Phi(-z) would cancel to 0 at
    // z = -37.
    expect_rel(mvphin_(&z), 0.5 * std::erfc(-z / std::sqrt(2.0)), 1e-13);
  }
  const double lo = -kInf, hi = kInf;
  EXPECT_EQ(mvphin_(&lo), 0.0);
  EXPECT_EQ(mvphin_(&hi), 1.0);
  EXPECT_EQ(mydnorm_(&hi), 0.0);
}

TEST(SpecialFunctions, StudentDistributionMatchesClosedForms) {
  // One, two and three degrees of freedom have elementary distribution functions.
  const auto t1 = [](double z) { return 0.5 + std::atan(z) / kPi; };
  const auto t2 = [](double z) { return 0.5 + z / (2.0 * std::sqrt(2.0 + z * z)); };
  // At z = 3 this gives 0.5 + (0.4330 + 1.0472) / pi, about 0.9712.
  const auto t3 = [](double z) {
    const double s = std::sqrt(3.0);
    return 0.5 + (z / (s * (1.0 + z * z / 3.0)) + std::atan(z / s)) / kPi;
  };
  for (double z : {-4.0, -0.7, 0.0, 1.25, 3.0}) {
    SCOPED_TRACE(z);
    const double one = 1.0, two = 2.0, three = 3.0;
    // In the left tail the reference subtracts nearly equal numbers: t3(-4) is about 0.014, left
    // over from 0.5, so some relative precision is lost.
    expect_rel(mvphit_(&z, &one), t1(z), 1e-13);
    expect_rel(mvphit_(&z, &two), t2(z), 1e-13);
    expect_rel(mvphit_(&z, &three), t3(z), 1e-13);
  }
}

TEST(SpecialFunctions, WrappersReturnRsResultUnchanged) {
  // Includes the pole of the gamma function at 0, arguments deep in both tails, the infinities and
  // NaN. The comparison is exact, with no tolerance.
  const double zs[] = {-40.0, -2.5, -0.5, 0.0, 1e-300, 0.75, 3.0, 171.5, kInf, -kInf, kNaN};
  for (double z : zs) {
    SCOPED_TRACE(z);
    EXPECT_TRUE(same(mygammln_(&z), Rf_lgammafn(z)));
    EXPECT_TRUE(same(mydigamma_(&z), Rf_digamma(z)));
    EXPECT_TRUE(same(mydnorm_(&z), Rf_dnorm4(z, 0.0, 1.0, 0)));
    EXPECT_TRUE(same(mvphin_(&z), Rf_pnorm5(z, 0.0, 1.0, 1, 0)));
    // The last two arguments ask for the lower tail and no logarithm. A df of 0.5 covers a
    // non-integer case that the closed forms above do not reach.
    for (double df : {0.5, 4.0, 250.0}) EXPECT_TRUE(same(mvphit_(&z, &df), Rf_pt(z, df, 1, 0)));
  }
}

// phi(z) / Phi(z) computed independently of R.
double mills_ratio(double z) {
  return std::exp(-0.5 * z * z) / std::sqrt(2.0 * kPi) / (0.5 * std::erfc(-z / std::sqrt(2.0)));
}

TEST(SpecialFunctions, DensityOverDistributionIsCappedAtMinus37) {
  struct Case {
    double z;
    bool capped;
  };
  // The rows at -36.999999 and -37.0 pin the switch: -37 itself already gets the cap. NaN is
  // expected to give the cap too, not NaN.
  const Case cases[] = {
      {5.0, false},    {1.0, false},      {0.0, false},       {-3.0, false},
      {-20.0, false},  {-36.9, false},    {-36.999999, false}, {-37.0, true},
      {-37.5, true},   {-1e10, true},     {-kInf, true},      {kNaN, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.z);
    const double r = dnbypn_(&c.z);
    if (c.capped) {
      EXPECT_EQ(r, 37.0);  // a fixed value, not -z
    } else {
      // Exact equality holds the uncapped branch to the plain quotient of the two wrappers; the
      // next check compares that quotient with a value computed without R.
      EXPECT_EQ(r, mydnorm_(&c.z) / mvphin_(&c.z));
      expect_rel(r, mills_ratio(c.z), 1e-11);
    }
  }
  const double zero = 0.0, hi = kInf;
  // phi(0) / Phi(0) is (1 / sqrt(2 pi)) / 0.5 = sqrt(2 / pi), about 0.798. At +inf the quotient is
  // 0 / 1.
  EXPECT_NEAR(dnbypn_(&zero), std::sqrt(2.0 / kPi), 1e-15);
  EXPECT_EQ(dnbypn_(&hi), 0.0);
}

}  // namespace
