// Posterior probabilities and log-likelihood (gettau_, gettau2_) and hard
// labels (tau2clust_, tau2clust2_).
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Column-major n x g matrix from rows.
std::vector<double> by_rows(int n, int g, std::initializer_list<double> rows) {
  std::vector<double> m(static_cast<std::size_t>(n) * g);
  auto it = rows.begin();
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < g; ++k) m[j + n * k] = *it++;
  return m;
}

// log(sum_k prop_k exp(den_k)) and the posteriors of one row, computed
// directly in long double with the row's largest usable log-density as shift.
struct RowRef {
  std::vector<double> tau;
  double loglik;
};
RowRef reference_row(const std::vector<double> &den, const std::vector<double> &prop) {
  long double shift = -INFINITY;
  for (std::size_t k = 0; k < den.size(); ++k)
    if (prop[k] > 0 && den[k] > shift) shift = den[k];
  long double total = 0;
  std::vector<long double> terms(den.size(), 0.0L);
  for (std::size_t k = 0; k < den.size(); ++k)
    if (prop[k] > 0)
      total += terms[k] = prop[k] * std::exp(static_cast<long double>(den[k]) - shift);
  RowRef r{std::vector<double>(den.size()), static_cast<double>(std::log(total) + shift)};
  for (std::size_t k = 0; k < den.size(); ++k) r.tau[k] = static_cast<double>(terms[k] / total);
  return r;
}

TEST(Posterior, WorkedTwoComponentRow) {
  const int n = 1, g = 2;
  std::vector<double> den{-1.0, -2.0};
  const double prop[2] = {0.3, 0.7};
  double loglik = 5;
  int status = -1;
  gettau_(den.data(), prop, &loglik, &n, &g, &status);
  const double S = 1.0 + (7.0 / 3.0) * std::exp(-1.0);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(den[0], 1.0 / S, 1e-15);
  EXPECT_NEAR(den[1], 1.0 - 1.0 / S, 1e-15);
  EXPECT_NEAR(loglik, std::log(S) + std::log(0.3) - 1.0, 1e-15);
  EXPECT_NEAR(den[0], 0.54, 0.005);
  EXPECT_NEAR(loglik, -1.58, 0.005);
}

// Several rows at once, including log-densities far below any that exp()
// could represent, a component with log-density -inf, and prop = 0.
struct PosteriorCase {
  std::string name;
  int n, g;
  std::vector<double> den;  // column-major
  std::vector<double> prop;
};

void PrintTo(const PosteriorCase &c, std::ostream *os) { *os << c.name; }

class Posterior : public ::testing::TestWithParam<PosteriorCase> {};

TEST_P(Posterior, MatchesDirectComputation) {
  const PosteriorCase &c = GetParam();
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "gettau_" : "gettau2_");
    std::vector<double> den = c.den;
    double loglik = 99;
    int status = -1;
    (variant == 0 ? gettau_ : gettau2_)(den.data(), c.prop.data(), &loglik, &c.n, &c.g, &status);
    EXPECT_EQ(status, 0);
    double want_loglik = 0;
    for (int j = 0; j < c.n; ++j) {
      std::vector<double> row(c.g);
      for (int k = 0; k < c.g; ++k) row[k] = c.den[j + c.n * k];
      const RowRef ref = reference_row(row, c.prop);
      want_loglik += ref.loglik;
      double best = 0;
      for (double t : ref.tau) best = std::fmax(best, t);
      const bool blank = variant == 1 && c.g > 1 && best < 0.8;
      for (int k = 0; k < c.g; ++k)
        EXPECT_NEAR(den[j + c.n * k], blank ? 0.0 : ref.tau[k], 1e-14)
            << "row " << j << " col " << k;
    }
    EXPECT_NEAR(loglik, want_loglik, 1e-12 * std::fabs(want_loglik));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Posterior,
    ::testing::Values(
        PosteriorCase{"three_components", 3, 3,
                      by_rows(3, 3, {-1.0, -2.0, -0.5,  //
                                     -4.0, -0.1, -9.0,  //
                                     -2.0, -2.0, -2.0}),
                      {0.2, 0.5, 0.3}},
        // exp(-1000) is 0 in double precision; the shift keeps the posteriors.
        PosteriorCase{"very_negative", 2, 2, by_rows(2, 2, {-1000.0, -1001.0, -1200.0, -1199.5}),
                      {0.5, 0.5}},
        PosteriorCase{"minus_infinity", 2, 2, by_rows(2, 2, {-3.0, -kInf, -kInf, -700.0}),
                      {0.6, 0.4}},
        // A component with proportion 0 takes no part, whatever its log-density.
        PosteriorCase{"zero_proportion", 3, 2, by_rows(3, 2, {-1.0, 5.0, -2.0, kNaN, -3.0, kInf}),
                      {0.5, 0.0}},
        PosteriorCase{"one_component", 2, 1, {-3.5, -0.25}, {1.0}}),
    [](const auto &info) { return info.param.name; });

TEST(Posterior, ZeroProportionColumnIsZeroAndTheOtherIsOne) {
  const int n = 3, g = 2;
  std::vector<double> den = by_rows(3, 2, {-1.0, 5.0, -2.0, kNaN, -3.0, kInf});
  const double prop[2] = {0.5, 0.0};
  double loglik = 0;
  int status = -1;
  gettau_(den.data(), prop, &loglik, &n, &g, &status);
  EXPECT_EQ(status, 0);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(den[j], 1.0);
    EXPECT_EQ(den[j + n], 0.0);
  }
}

// A row whose largest term is +inf, or that has a NaN among its usable
// log-densities, becomes NaN along with loglik; no status is raised.
TEST(Posterior, InfiniteShiftOrNaNGivesNaNRow) {
  for (double bad : {kInf, kNaN}) {
    SCOPED_TRACE(bad);
    const int n = 2, g = 2;
    std::vector<double> den = by_rows(2, 2, {-1.0, -2.0, bad, -3.0});
    const double prop[2] = {0.4, 0.6};
    double loglik = 0;
    int status = -1;
    gettau_(den.data(), prop, &loglik, &n, &g, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::isnan(loglik));
    EXPECT_FALSE(std::isnan(den[0]));
    EXPECT_TRUE(std::isnan(den[1]));
    EXPECT_TRUE(std::isnan(den[1 + n]));
  }
}

// Rows with no usable component: gettau_ stops at the first with status 6
// (rows before it finished, the rest untouched, loglik without that row);
// gettau2_ writes a zero row for each and goes on.
struct NoComponentCase {
  std::string name;
  int n, g;
  std::vector<double> den;
  std::vector<double> prop;
  std::vector<int> bad_rows;  // increasing
};

void PrintTo(const NoComponentCase &c, std::ostream *os) { *os << c.name; }

class NoUsableComponent : public ::testing::TestWithParam<NoComponentCase> {};

std::vector<double> row_of(const std::vector<double> &den, int n, int g, int j) {
  std::vector<double> row(g);
  for (int k = 0; k < g; ++k) row[k] = den[j + n * k];
  return row;
}

TEST_P(NoUsableComponent, StopsOrBlanks) {
  const NoComponentCase &c = GetParam();
  const auto is_bad = [&](int j) {
    for (int b : c.bad_rows)
      if (b == j) return true;
    return false;
  };
  {
    SCOPED_TRACE("gettau_");
    std::vector<double> den = c.den;
    double loglik = 99;
    int status = -1;
    gettau_(den.data(), c.prop.data(), &loglik, &c.n, &c.g, &status);
    EXPECT_EQ(status, 6);
    double want = 0;
    for (int j = 0; j < c.n; ++j) {
      if (j < c.bad_rows.front()) {
        const RowRef ref = reference_row(row_of(c.den, c.n, c.g, j), c.prop);
        want += ref.loglik;
        for (int k = 0; k < c.g; ++k) EXPECT_NEAR(den[j + c.n * k], ref.tau[k], 1e-14);
      } else {
        for (int k = 0; k < c.g; ++k)
          EXPECT_EQ(std::memcmp(&den[j + c.n * k], &c.den[j + c.n * k], sizeof(double)), 0)
              << "row " << j << " was written";
      }
    }
    EXPECT_NEAR(loglik, want, 1e-13 * std::fabs(want));
  }
  {
    SCOPED_TRACE("gettau2_");
    std::vector<double> den = c.den;
    double loglik = 99;
    int status = -1;
    gettau2_(den.data(), c.prop.data(), &loglik, &c.n, &c.g, &status);
    EXPECT_EQ(status, 0);
    double want = 0;
    for (int j = 0; j < c.n; ++j) {
      if (is_bad(j)) {
        for (int k = 0; k < c.g; ++k) EXPECT_EQ(den[j + c.n * k], 0.0) << "row " << j;
        continue;
      }
      const RowRef ref = reference_row(row_of(c.den, c.n, c.g, j), c.prop);
      want += ref.loglik;
      for (int k = 0; k < c.g; ++k) EXPECT_NEAR(den[j + c.n * k], ref.tau[k], 1e-14);
    }
    ASSERT_TRUE(std::isfinite(want));
    EXPECT_NEAR(loglik, want, 1e-13 * std::fabs(want));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoUsableComponent,
    ::testing::Values(
        NoComponentCase{"all_proportions_zero", 2, 2, by_rows(2, 2, {-1.0, -2.0, -3.0, -4.0}),
                        {0.0, -0.5}, {0, 1}},
        // Posteriors of the good rows are clear (above 0.8), so gettau2_ keeps them.
        NoComponentCase{"nan_middle_row", 3, 2,
                        by_rows(3, 2, {-1.0, -4.0, kNaN, kNaN, -3.0, -0.5}), {0.3, 0.7}, {1}},
        // log(1) + 0 is exactly 0.0, which marks a non-participating component.
        NoComponentCase{"exact_zero_term", 3, 1, {-2.0, 0.0, -1.0}, {1.0}, {1}}),
    [](const auto &info) { return info.param.name; });

TEST(Posterior, NoRowsGivesZeroLoglik) {
  for (int n : {0, -1}) {
    const int g = 2;
    double loglik = 5;
    int status = -1;
    gettau_(nullptr, nullptr, &loglik, &n, &g, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(loglik, 0.0);
    loglik = 5, status = -1;
    gettau2_(nullptr, nullptr, &loglik, &n, &g, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(loglik, 0.0);
  }
}

// gettau2_ blanks a row whose largest posterior is below 0.8 after adding it
// to loglik; with one component there is no threshold.
TEST(Posterior, SecondVariantBlanksUncertainRows) {
  const int n = 2, g = 2;
  // Row 0 has posteriors (0.7, 0.3) and is blanked; row 1, (0.9, 0.1), is kept.
  const double prop[2] = {0.5, 0.5};
  std::vector<double> den =
      by_rows(2, 2, {std::log(0.7), std::log(0.3), std::log(0.9), std::log(0.1)});
  double loglik = 0;
  int status = -1;
  gettau2_(den.data(), prop, &loglik, &n, &g, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(den[0], 0.0);
  EXPECT_EQ(den[n], 0.0);
  EXPECT_NEAR(den[1], 0.9, 1e-15);
  EXPECT_NEAR(den[1 + n], 0.1, 1e-15);
  // Both rows count: log(0.5 * (0.7 + 0.3)) + log(0.5 * (0.9 + 0.1)).
  EXPECT_NEAR(loglik, 2.0 * std::log(0.5), 1e-15);

  // One component: a posterior of 1 with no threshold applied.
  const int one = 1;
  std::vector<double> single{-0.2, -7.0};
  const double p1 = 1.0;
  gettau2_(single.data(), &p1, &loglik, &n, &one, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(single[0], 1.0);
  EXPECT_EQ(single[1], 1.0);
}

struct LabelCase {
  std::vector<double> row;
  int last_max;   // tau2clust_
  int first_max;  // tau2clust2_
};

TEST(Labels, LastMaximumAndThresholdedFirstMaximum) {
  const LabelCase cases[] = {
      {{0.5, 0.5}, 2, 0},     {{0.9, 0.1}, 1, 1},       {{0.85, 0.85}, 2, 1},
      {{0.0, 0.0, 0.0}, 3, 0}, {{0.0}, 1, 1},            {{0.3}, 1, 1},
      {{0.1, 0.2, 0.7}, 3, 0}, {{0.1, 0.85, 0.05}, 2, 2}, {{0.8, 0.2}, 1, 1},
      {{0.2, 0.8}, 2, 2},      {{0.79, 0.21}, 1, 0},
  };
  // All rows of the same width go through one call.
  for (int g = 1; g <= 3; ++g) {
    std::vector<double> tau;
    std::vector<const LabelCase *> rows;
    for (const auto &c : cases)
      if (static_cast<int>(c.row.size()) == g) rows.push_back(&c);
    const int n = static_cast<int>(rows.size());
    tau.assign(static_cast<std::size_t>(n) * g, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < g; ++k) tau[j + n * k] = rows[j]->row[k];
    std::vector<int> c1(n, -9), c2(n, -9);
    tau2clust_(tau.data(), &n, &g, c1.data());
    tau2clust2_(tau.data(), &n, &g, c2.data());
    for (int j = 0; j < n; ++j) {
      SCOPED_TRACE(::testing::PrintToString(rows[j]->row));
      EXPECT_EQ(c1[j], rows[j]->last_max);
      EXPECT_EQ(c2[j], rows[j]->first_max);
    }
  }
}

}  // namespace
