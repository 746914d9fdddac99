// Whole fits (vardofit1) of every family, under a common (covtype 1) and
// unrestricted (covtype 3) scale matrix, on degenerate data. Each case says,
// per family, what the fit must end with. Whatever the outcome, a success
// status (0 or 1) must come with finite parameters, log-likelihood and
// criteria.
//
// Where a scale matrix is singular only up to rounding (collinear variables,
// fewer observations than variables), its Cholesky factor exists with pivots
// near 1e-8 and no variable is repaired; for the skew families
// t = delta' Omega^-1 delta then lies within rounding of 1, and when it rounds
// to 1 or above, sqrt(1 - t) is not a number, every log-density of the row
// is NaN and the posterior step reports the row (status 3 in the
// initialisation, 13 in the EM loop). Whether it rounds so depends on the
// BLAS, so those cases accept either end, but never success without finite
// values.
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"
#include "r_host.h"
#include "whole_fit.h"

namespace {

using mvmix_test::Sample;
using mvmix_test::WholeFit;

enum class Outcome {
  success,     // status 0 or 1, finite parameters, loglik, aic and bic
  or_failure,  // that, or a failure status 3 or 13 (see above)
};
constexpr Outcome S = Outcome::success, F = Outcome::or_failure;

struct DegenerateCase {
  std::string name;
  std::function<Sample()> data;
  std::array<Outcome, 4> expected;  // normal, t, skew-normal, skew-t
  std::string why;
  // Component 1 (0-based) must end empty, with proportion 0 and no
  // observation labelled 2: under covtype 3 only, or under both.
  enum { no, unrestricted, both } empty = no;
};

Sample base(int n = 60, int p = 3, int g = 2) { return mvmix_test::grouped_sample(n, p, g, 3); }

std::vector<DegenerateCase> cases() {
  return {
      {"duplicated_observations",
       [] {
         Sample s = base(30);
         Sample d{60, s.p, s.g, std::vector<double>(60 * s.p), std::vector<int>(60)};
         for (int j = 0; j < 60; ++j) {
           d.clust[j] = s.clust[j / 2];
           for (int v = 0; v < s.p; ++v) d.x[j + 60 * v] = s.x[j / 2 + 30 * v];
         }
         return d;
       },
       {S, S, S, S}, "every row twice: the same fit as the half data, with double weight"},
      {"constant_variable",
       [] {
         Sample s = base();
         for (int j = 0; j < s.n; ++j) s.x[j + s.n * 1] = 2.5;
         return s;
       },
       {S, S, S, S}, "zero variance: the repair replaces the variable by variance 1e-4"},
      {"collinear_variables",
       [] {
         Sample s = base();
         for (int j = 0; j < s.n; ++j) s.x[j + s.n * 2] = 2.0 * s.x[j] + 1.0;
         return s;
       },
       {S, S, F, F}, "scale matrices singular up to rounding"},
      {"fewer_observations_than_variables",
       [] {
         Sample s = base(4, 6, 1);
         return s;
       },
       {S, S, F, F}, "n = 4 < p = 6, one component: rank-deficient scatter"},
      {"component_empties_during_fit",
       [] {
         // Component 2 starts with three observations from the middle of
         // group 1 and loses them to component 1.
         Sample s = base(60, 3, 1);
         s.g = 2;
         for (int j = 0; j < 3; ++j) s.clust[j] = 2;
         return s;
       },
       {S, S, S, S},
       "unrestricted: sumtau falls below 2, proportion 0, zero parameters, stays empty; "
       "common matrix: component 2 keeps a small share",
       DegenerateCase::unrestricted},
      {"absent_label",
       [] {
         Sample s = base(60, 3, 1);
         s.g = 2;  // label 2 never used
         return s;
       },
       {S, S, S, S}, "component 2 starts with sumtau 0 and stays empty",
       DegenerateCase::both},
      {"outlier_at_1e8",
       [] {
         Sample s = base();
         s.x[5] = 1e8;
         return s;
       },
       {S, S, S, S}, "one coordinate at 1e8: finite, very small densities"},
      {"scaled_by_1e_minus6",
       [] {
         Sample s = base();
         for (double &v : s.x) v *= 1e-6;
         return s;
       },
       {S, S, S, S}, "variances near 1e-12: every variable repaired to variance 1e-4"},
      {"scaled_by_1e6",
       [] {
         Sample s = base();
         for (double &v : s.x) v *= 1e6;
         return s;
       },
       {S, S, S, S}, "variances near 1e12"},
  };
}

bool all_finite(const std::vector<double> &v) {
  for (double e : v)
    if (!std::isfinite(e)) return false;
  return true;
}

class DegenerateData : public ::testing::TestWithParam<DegenerateCase> {
 protected:
  void SetUp() override { mvmix_test::set_r_arithmetic(); }
};

TEST_P(DegenerateData, EndsAsExpectedAndNeverClaimsABrokenFit) {
  const DegenerateCase &c = GetParam();
  const Sample s = c.data();
  for (int family = 1; family <= 4; ++family)
    for (int covtype : {1, 3}) {
      SCOPED_TRACE("family " + std::to_string(family) + ", covtype " + std::to_string(covtype) +
                   ": " + c.why);
      WholeFit f(s.n, s.p, s.g, family, covtype);
      f.run(s.x, s.clust);
      const bool success = f.status == 0 || f.status == 1;
      if (success) {
        EXPECT_TRUE(all_finite(f.parameters()));
        EXPECT_TRUE(std::isfinite(f.loglik) && std::isfinite(f.aic) && std::isfinite(f.bic));
      }
      if (c.expected[family - 1] == Outcome::success)
        EXPECT_TRUE(success) << "status " << f.status;
      else
        EXPECT_TRUE(success || f.status == 3 || f.status == 13) << "status " << f.status;
      if (c.empty == DegenerateCase::both || (c.empty == DegenerateCase::unrestricted && covtype == 3)) {
        EXPECT_EQ(f.prop[1], 0.0);
        for (int j = 0; j < s.n; ++j) EXPECT_NE(f.clust[j], 2);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DegenerateData, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
