// The pieces of a model's search that the engine makes for its
// split-and-merge restarts: the candidate partitions from a posterior (a
// local maximum whose two components share one group while a third covers
// two), the starting parameters of a partition under every structure (with
// the empty and small groups' repairs), and the search itself, whose
// restarts leave that local maximum for the higher one; and the skewness
// size at which a skew run is stopped. That these are the
// front end's own candidates and starts, bit for bit, is tested from R.
#include "engine/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/partition_start.h"
#include "engine/skew_boundary.h"
#include "engine/split_merge.h"
#include "r_host.h"

namespace {

using namespace mvmix::engine;

// Three groups of 40 rows on a line (at -20, 0 and 20), each of spread 1 in
// both variables (evenly spread points: fractional parts of multiples of
// irrational numbers).
double fraction(double v) { return v - std::floor(v); }

std::vector<double> three_groups() {
  const int n = 120;
  std::vector<double> z(2 * n);
  for (int j = 0; j < n; ++j) {
    z[j] = -20.0 + 20.0 * (j / 40) + 2 * (fraction(j * 0.7548777) - 0.5);
    z[j + n] = 2 * (fraction(j * 0.5698403) - 0.5);
  }
  return z;
}

// Components 2 and 3 share the middle group, component 1 covers the outer two.
std::vector<double> shared_middle() {
  const int n = 120;
  std::vector<double> tau(3 * n, 0.0);
  for (int j = 0; j < n; ++j) {
    if (j / 40 != 1) {
      tau[j] = 1.0;
    } else {
      const double a = 0.3 + 0.4 * (j - 40) / 39.0;
      tau[j + n] = a;
      tau[j + 2 * n] = 1 - a;
    }
  }
  return tau;
}

TEST(SplitMerge, MergesTheSharedGroupAndSplitsTheWideComponent) {
  mvmix_test::set_r_arithmetic();
  const std::vector<double> z = three_groups(), tau = shared_middle();
  const auto parts = split_merge_partitions(z.data(), 120, 2, tau.data(), 3, 1);
  ASSERT_EQ(parts.size(), 1u);
  // every group of 40 rows whole, each with its own label
  const std::vector<int> &l = parts[0];
  EXPECT_NE(l[0], l[40]);
  EXPECT_NE(l[0], l[80]);
  EXPECT_NE(l[40], l[80]);
  for (int j = 0; j < 120; ++j) EXPECT_EQ(l[j], l[40 * (j / 40)]) << "row " << j;
  // a component of fewer than four rows is not split: no candidate
  std::vector<double> zs, ts;
  const std::vector<int> rows = {0, 1, 2, 40, 41, 42, 43, 44, 45, 46};
  for (int c = 0; c < 2; ++c)
    for (int j : rows) zs.push_back(z[j + 120 * c]);
  for (int c = 0; c < 3; ++c)
    for (int j : rows) ts.push_back(tau[j + 120 * c]);
  EXPECT_TRUE(split_merge_partitions(zs.data(), 10, 2, ts.data(), 3, 1).empty());
}

// Six rows in two variables, labels 1 1 1 1 2 2: group 2 has p + 1 = 3 or
// fewer rows and borrows from the pooled scatter.
struct SmallPartition {
  std::vector<double> z = {0, 1, 2, 3, 10, 12, 0, 2, 1, 3, 5, 4};
  std::vector<double> w = std::vector<double>(6, 1.0);
  std::vector<int> labels = {1, 1, 1, 1, 2, 2};
};

TEST(PartitionStart, ScalesOfEveryStructure) {
  mvmix_test::set_r_arithmetic();
  const SmallPartition s;
  // group 1: mean (1.5, 1.5), scatter / 4 = [[1.25, 1], [1, 1.25]];
  // group 2: mean (11, 4.5), scatter / 2 = [[1, -0.5], [-0.5, 0.25]]
  const double s1[4] = {1.25, 1, 1, 1.25}, s2[4] = {1, -0.5, -0.5, 0.25};
  double pooled[4], borrowed[4];
  for (int e = 0; e < 4; ++e) pooled[e] = (4 * s1[e] + 2 * s2[e]) / 6;
  for (int e = 0; e < 4; ++e) borrowed[e] = (2 * s2[e] + 3 * pooled[e]) / 5;
  // the scales after the borrowing, in the order of the components
  double common[4];
  for (int e = 0; e < 4; ++e) common[e] = (4 * s1[e] + 2 * borrowed[e]) / 6;
  struct Case {
    int covtype;
    std::vector<double> sigma;
  };
  const std::vector<Case> cases = {
      {kUnrestricted,
       {s1[0], s1[1], s1[2], s1[3], borrowed[0], borrowed[1], borrowed[2], borrowed[3]}},
      {kCommon,
       {common[0], common[1], common[2], common[3], common[0], common[1], common[2], common[3]}},
      {kCommonDiagonal, {common[0], 0, 0, common[3], common[0], 0, 0, common[3]}},
      {kDiagonal, {s1[0], 0, 0, s1[3], borrowed[0], 0, 0, borrowed[3]}},
      {kSpherical,
       {1.25, 0, 0, 1.25, (borrowed[0] + borrowed[3]) / 2, 0, 0, (borrowed[0] + borrowed[3]) / 2}}};
  for (const Case &c : cases)
    for (int family : {kNormal, kT}) {
      Model m;
      m.family = family;
      m.covtype = c.covtype;
      m.p = 2;
      m.g = 2;
      std::vector<double> theta;
      ASSERT_TRUE(partition_start(s.z.data(), 6, s.w.data(), s.labels.data(), m, theta));
      const ParView par = view(m, theta.data());
      EXPECT_DOUBLE_EQ(par.prop[0], 4.0 / 6);
      EXPECT_DOUBLE_EQ(par.mu[2], 11.0);
      EXPECT_DOUBLE_EQ(par.mu[3], 4.5);
      for (int e = 0; e < 8; ++e)
        EXPECT_NEAR(par.sigma[e], c.sigma[e], 1e-14) << "covtype " << c.covtype << " element " << e;
      if (family == kT) EXPECT_EQ(par.dof[1], kStartDof);
    }
}

TEST(PartitionStart, EmptyGroupTakesTheFarthestRowAndBadLabelsAreRefused) {
  mvmix_test::set_r_arithmetic();
  const SmallPartition s;
  Model m;
  m.p = 2;
  m.g = 3;
  std::vector<double> theta;
  ASSERT_TRUE(partition_start(s.z.data(), 6, s.w.data(), s.labels.data(), m, theta));
  const ParView par = view(m, theta.data());
  // group 3 is empty: the row farthest from its own group's mean is row 1
  // (0, 0), at squared distance 4.5 from (1.5, 1.5); its weight is one row's
  EXPECT_DOUBLE_EQ(par.mu[4], 0.0);
  EXPECT_DOUBLE_EQ(par.mu[5], 0.0);
  EXPECT_DOUBLE_EQ(par.prop[2], 1.0 / 7);
  std::vector<int> bad = s.labels;
  bad[3] = 4;
  EXPECT_FALSE(partition_start(s.z.data(), 6, s.w.data(), bad.data(), m, theta));
  m.family = kSkewNormal;
  EXPECT_FALSE(partition_start(s.z.data(), 6, s.w.data(), s.labels.data(), m, theta));
}

TEST(Search, RestartsLeaveTheSharedLocalMaximum) {
  mvmix_test::set_r_arithmetic();
  const std::vector<double> z = three_groups();
  Model m;
  m.p = 2;
  m.g = 3;
  // the start of a local maximum: the outer groups together, the middle one
  // cut in two along the second variable
  std::vector<int> labels(120);
  for (int j = 0; j < 120; ++j) labels[j] = j / 40 != 1 ? 1 : (z[j + 120] < 0 ? 2 : 3);
  std::vector<std::vector<double>> starts;
  ASSERT_TRUE(append_partition_starts(z.data(), 120, nullptr, m, {labels}, starts));
  SearchControl c;
  c.runs.fit.loop.tol = 1e-10;
  c.runs.fit.step.min_size = 0.5;
  c.runs.continue_all = true;
  const RunsResult plain = search_model(z.data(), 120, nullptr, m, starts, c, nullptr);
  c.split_merge_rounds = 3;
  const RunsResult restarted = search_model(z.data(), 120, nullptr, m, starts, c, nullptr);
  ASSERT_EQ(plain.continued.size(), 1u);
  ASSERT_GE(restarted.continued.size(), 2u);
  const double local = plain.continued[0].fit.loglik;
  EXPECT_EQ(restarted.continued[0].fit.loglik, local);
  EXPECT_GT(restarted.continued.back().fit.loglik, local + 100);
  EXPECT_EQ(lead_run(restarted.continued, true, 1e-8),
            static_cast<mvmix::index_t>(restarted.continued.size() - 1));
}

TEST(SkewBoundary, SizeOfTheSkewnessAndSingularScales) {
  mvmix_test::set_r_arithmetic();
  Model m;
  m.family = kSkewNormal;
  m.p = 2;
  m.g = 2;
  std::vector<double> theta(static_cast<std::size_t>(m.size()), 0.0);
  const ParRef par = ref(m, theta.data());
  // component 1: sigma diag(4, 1), delta (2, 1): delta' sigma^-1 delta = 2
  par.sigma[0] = 4;
  par.sigma[3] = 1;
  par.delta[0] = 2;
  par.delta[1] = 1;
  // component 2: a singular sigma
  par.sigma[4] = par.sigma[5] = par.sigma[6] = par.sigma[7] = 1;
  par.delta[2] = 1;
  EXPECT_DOUBLE_EQ(skewness_size(m, theta.data(), 0), std::sqrt(2.0));
  EXPECT_TRUE(std::isinf(skewness_size(m, theta.data(), 1)));
  EXPECT_TRUE(past_skew_bound(m, theta.data(), 1000));
  par.sigma[7] = 2;  // now regular: delta' sigma^-1 delta = 2
  EXPECT_FALSE(past_skew_bound(m, theta.data(), 1000));
  EXPECT_TRUE(past_skew_bound(m, theta.data(), 1.0));
  m.family = kNormal;
  EXPECT_FALSE(past_skew_bound(m, theta.data(), 0.0));
}

}  // namespace
