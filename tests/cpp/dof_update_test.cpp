// The degrees-of-freedom equation Tequ and the per-component update getdof_.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEuler = 0.57721566490153286061;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLower = 2.0001;

TEST(DofEquation, MatchesClosedForms) {
  // log(nu/2) - psi(nu/2) + 1 at nu = 2 is 1 + gamma; at nu = 1 it is
  // 1 + gamma + log 2 (psi(1/2) = -gamma - 2 log 2); at nu = 6 it is
  // log 3 - (3/2 - gamma) + 1.
  struct Case {
    double nu;
    double c0, c1;
    double want;
  };
  const Case cases[] = {
      {2.0, 1.0, 0.0, 1.0 + kEuler},
      {2.0, 2.0, -3.0, 2.0 * (1.0 + kEuler) - 3.0},
      {1.0, 0.5, 0.25, 0.5 * (1.0 + kEuler + kLn2) + 0.25},
      {6.0, -1.0, 1.0, -(std::log(3.0) - 1.5 + kEuler + 1.0) + 1.0},
      {4.0, 0.0, -0.125, -0.125},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.nu);
    double coef[2] = {c.c0, c.c1};
    EXPECT_NEAR(Tequ(c.nu, coef), c.want, 1e-14);
    EXPECT_EQ(coef[0], c.c0);  // coefficients are only read
    EXPECT_EQ(coef[1], c.c1);
  }
}

// dofterm that puts the root of a component's equation at nu:
// Tequ(nu, (s, t)) = h(nu) s + t = 0 with t = -h(nu) s.
double dofterm_for_root(double nu, double sumtau) {
  double coef[2] = {sumtau, 0.0};
  return -Tequ(nu, coef);
}

struct DofCase {
  std::string name;
  int n;
  double sumtau, dofterm;
  double dofmax;
  double want;  // NaN: compare with `root` to within the search tolerance
  double root;
};

void PrintTo(const DofCase &c, std::ostream *os) { *os << c.name; }

std::vector<DofCase> dof_cases() {
  const double none = kNaN;
  return {
      {"root_3", 1, 10.0, dofterm_for_root(3.0, 10.0), 200.0, none, 3.0},
      {"root_12_n_divides", 500, 123.0, dofterm_for_root(12.0, 123.0), 200.0, none, 12.0},
      {"root_150", 40, 39.5, dofterm_for_root(150.0, 39.5), 200.0, none, 150.0},
      {"root_near_lower_end", 1, 5.0, dofterm_for_root(2.05, 5.0), 200.0, none, 2.05},
      // Exactly 2 is enough weight for a search.
      {"sumtau_exactly_2", 1, 2.0, dofterm_for_root(7.5, 2.0), 200.0, none, 7.5},
      // Too little weight, or none that is a number.
      {"sumtau_below_2", 1, 1.9999999, dofterm_for_root(7.5, 1.9999999), 200.0, 4.0, none},
      {"sumtau_zero", 1, 0.0, 0.0, 200.0, 4.0, none},
      {"sumtau_nan", 1, kNaN, -1.0, 200.0, 4.0, none},
      // The equation is zero at the lower end: that root is not above 2.0001.
      {"zero_at_lower_end", 1, 2.0, dofterm_for_root(kLower, 2.0), 200.0, 200.0, none},
      // The equation is zero at dofmax: dofmax is returned as the root.
      {"zero_at_dofmax", 1, 3.0, dofterm_for_root(50.0, 3.0), 50.0, 50.0, none},
      // The root lies below the interval (equation negative at both ends): the
      // search ends on 2.0001 itself, which is not above it.
      {"root_below_lower_end", 1, 10.0, dofterm_for_root(1.5, 10.0), 200.0, 200.0, none},
      // The root lies beyond dofmax (equation positive at both ends).
      {"root_beyond_dofmax", 1, 10.0, dofterm_for_root(1000.0, 10.0), 200.0, 200.0, none},
      {"root_beyond_lower_dofmax", 1, 10.0, dofterm_for_root(80.0, 10.0), 30.0, 30.0, none},
  };
}

class DofUpdate : public ::testing::TestWithParam<DofCase> {};

TEST_P(DofUpdate, SolvesOrFallsBack) {
  const DofCase &c = GetParam();
  const int g = 1;
  double dof = -1.0;
  getdof_(&c.n, &g, &c.sumtau, &c.dofterm, &dof, &c.dofmax);
  if (std::isnan(c.want)) {
    EXPECT_NEAR(dof, c.root, 1e-3);
    EXPECT_GT(dof, kLower);
  } else {
    EXPECT_EQ(dof, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DofUpdate, ::testing::ValuesIn(dof_cases()),
                         [](const auto &info) { return info.param.name; });

// All components in one call: each is solved on its own, in order, and the
// result does not depend on its neighbours.
TEST(DofUpdateAll, ComponentsAreIndependent) {
  const int n = 1;
  const double dofmax = 200.0;
  std::vector<double> sumtau, dofterm;
  for (const auto &c : dof_cases()) {
    if (c.n != 1 || c.dofmax != dofmax) continue;
    sumtau.push_back(c.sumtau);
    dofterm.push_back(c.dofterm);
  }
  const int g = static_cast<int>(sumtau.size());
  std::vector<double> dof(g, -1.0), alone(g, -1.0);
  getdof_(&n, &g, sumtau.data(), dofterm.data(), dof.data(), &dofmax);
  const int one = 1;
  for (int i = 0; i < g; ++i) {
    getdof_(&n, &one, &sumtau[i], &dofterm[i], &alone[i], &dofmax);
    EXPECT_EQ(dof[i], alone[i]) << i;
  }
}

TEST(DofUpdateAll, NoComponentsWritesNothing) {
  const int n = 10;
  const double dofmax = 200.0;
  for (int g : {0, -2}) {
    double dof = 99.0;
    getdof_(&n, &g, nullptr, nullptr, &dof, &dofmax);
    EXPECT_EQ(dof, 99.0);
  }
}

}  // namespace
