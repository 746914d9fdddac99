// Model-based agglomeration: the merges against a greedy search that forms
// every group's criterion from its rows afresh at every stage, the
// clusters it keeps whole where Ward's criterion cuts them, and the inputs
// it refuses.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/agglomerate.h"
#include "kernel/blas.h"
#include "r_host.h"
#include "threads/pool.h"

namespace {

using mvmix::engine::Agglomeration;
using mvmix::engine::agglomerate;
using mvmix::engine::Ridge;

// n x p rows: standard normal noise about mean(row, variable).
template <class Mean>
std::vector<double> noisy_rows(int n, int p, unsigned seed, Mean mean) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z;
  std::vector<double> y(static_cast<std::size_t>(n) * p);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < p; ++i) y[j + static_cast<std::size_t>(n) * i] = z(gen) + mean(j, i);
  return y;
}

// The criterion term of the rows in `rows`, from the rows themselves.
double direct_term(const std::vector<double> &y, int n, int p, const std::vector<int> &rows,
                   double alpha, Ridge ridge) {
  // rows must hold at least one row, since m divides the mean and the scatter. y is stored by
  // columns, so variable i of row j is y[j + n * i].
  const double m = static_cast<double>(rows.size());
  std::vector<double> mean(p, 0.0), w(p * p, 0.0);
  for (int j : rows)
    for (int i = 0; i < p; ++i) mean[i] += y[j + n * i] / m;
  for (int j : rows)
    for (int c = 0; c < p; ++c)
      for (int r = 0; r < p; ++r) w[r + p * c] += (y[j + n * r] - mean[r]) * (y[j + n * c] - mean[c]);
  // The spherical term needs only the trace. A single row has trace 0 and gives p * log(alpha),
  // which is finite because alpha is positive.
  if (ridge == Ridge::kSpherical) {
    double tr = 0.0;
    for (int i = 0; i < p; ++i) tr += w[i + p * i];
    return m * p * std::log(tr / (m * p) + alpha);
  }
  for (auto &v : w) v /= m;
  // kScatter adds alpha to the scatter before the division by m, the other case adds it after.
  // With alpha = 1 and m = 4 the diagonal grows by 0.25 or by 1. Either way a single row, whose
  // scatter is zero, still has a factor.
  for (int i = 0; i < p; ++i) w[i + p * i] += ridge == Ridge::kScatter ? alpha / m : alpha;
  EXPECT_EQ(mvmix::blas::potrf_u(p, w.data()), 0);
  double ld = 0.0;
  // The determinant is the squared product of the factor's diagonal, hence twice the sum of logs.
  for (int i = 0; i < p; ++i) ld += 2.0 * std::log(w[i + p * i]);
  return m * ld;
}

// Greedy merges from single rows, every pair's cost formed afresh.
std::vector<int> greedy_merges(const std::vector<double> &y, int n, int p, double alpha,
                               Ridge ridge) {
  std::vector<std::vector<int>> groups(n);
  for (int j = 0; j < n; ++j) groups[j] = {j};
  std::vector<char> alive(n, 1);
  std::vector<int> merges;
  for (int stage = 0; stage + 1 < n; ++stage) {
    double best = std::numeric_limits<double>::infinity();
    int ba = -1, bb = -1;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        // A group that was merged away keeps its slot, so the numbers of the others never shift;
        // it is only skipped here.
        if (!alive[a] || !alive[b]) continue;
        std::vector<int> u = groups[a];
        u.insert(u.end(), groups[b].begin(), groups[b].end());
        const double cost = direct_term(y, n, p, u, alpha, ridge) -
                            direct_term(y, n, p, groups[a], alpha, ridge) -
                            direct_term(y, n, p, groups[b], alpha, ridge);
        // The strict comparison keeps the first pair found, in order of a and then b, when two
        // costs are equal.
        if (cost < best) {
          best = cost;
          ba = a;
          bb = b;
        }
      }
    // Each stage appends two entries, the surviving group and then the absorbed one. As a < b, the
    // survivor is the lower number, and n rows give 2 * (n - 1) entries.
    merges.push_back(ba);
    merges.push_back(bb);
    groups[ba].insert(groups[ba].end(), groups[bb].begin(), groups[bb].end());
    alive[bb] = 0;
  }
  return merges;
}

TEST(Agglomerate, MergesAsAGreedySearchFromTheRows) {
  mvmix_test::set_r_arithmetic();
  const int n = 24, p = 3;
  const auto y = noisy_rows(n, p, 11, [](int j, int i) { return j < n / 2 ? 0.0 : 2.5 * (i + 1); });
  for (Ridge ridge : {Ridge::kScatter, Ridge::kCovariance, Ridge::kSpherical})
    for (double alpha : {0.05, 1.0}) {
      SCOPED_TRACE(static_cast<int>(ridge) * 10 + (alpha < 1));
      Agglomeration tree;
      ASSERT_TRUE(agglomerate(y.data(), n, p, alpha, ridge, nullptr, tree));
      EXPECT_EQ(tree.groups, n);
      EXPECT_EQ(tree.merges, greedy_merges(y, n, p, alpha, ridge));
    }
}

// The groups after the first K - g merges, as each row's group number.
std::vector<int> cut(const Agglomeration &tree, int g) {
  std::vector<int> into(tree.groups);
  for (int k = 0; k < tree.groups; ++k) into[k] = k;
  // Relabelling goes over all groups, so those absorbed earlier follow their survivor. With three
  // groups and merges {1, 2, 0, 1}, into goes from {0, 1, 2} to {0, 1, 1} and then to {0, 0, 0}.
  for (int s = 0; s < tree.groups - g; ++s)
    for (int &v : into)
      if (v == tree.merges[2 * s + 1]) v = tree.merges[2 * s];
  std::vector<int> out;
  for (int k : tree.initial) out.push_back(into[k]);
  return out;
}

TEST(Agglomerate, KeepsParallelElongatedClustersWhole) {
  // Two long thin parallel clusters 1.5 apart, each 20 long: Ward's
  // criterion (spherical groups) cuts both across; the unrestricted one
  // follows them.
  mvmix_test::set_r_arithmetic();
  std::mt19937 gen(3);
  std::normal_distribution<double> z;
  const int n = 120, p = 2;
  std::vector<double> y(n * p);
  for (int j = 0; j < n; ++j) {
    // Both clusters run through the same 60 positions from 0 to 20 in the first variable; only the
    // second variable tells them apart.
    y[j] = 20.0 * (j % 60) / 59.0 + 0.05 * z(gen);
    y[j + n] = (j < 60 ? 0.0 : 1.5) + 0.1 * z(gen);
  }
  for (Ridge ridge : {Ridge::kScatter, Ridge::kCovariance}) {
    SCOPED_TRACE(static_cast<int>(ridge));
    Agglomeration tree;
    ASSERT_TRUE(agglomerate(y.data(), n, p, 0.01, ridge, nullptr, tree));
    const std::vector<int> l = cut(tree, 2);
    // Fails both when a row of the first cluster leaves row 0's group and when a row of the second
    // joins it.
    for (int j = 0; j < n; ++j) EXPECT_EQ(l[j] == l[0], j < 60) << j;
  }
}

TEST(Agglomerate, StartsFromTheInitialGroupsOrIdenticalRows) {
  mvmix_test::set_r_arithmetic();
  // rows 0, 2 and 5 identical, and 1 and 4
  const int n = 6, p = 2;
  // By columns, so the rows are (1,2), (3,0), (1,2), (7,5), (3,0), (1,2).
  std::vector<double> y = {1, 3, 1, 7, 3, 1, 2, 0, 2, 5, 0, 2};
  Agglomeration tree;
  ASSERT_TRUE(agglomerate(y.data(), n, p, 0.5, Ridge::kScatter, nullptr, tree));
  EXPECT_EQ(tree.groups, 3);
  // Groups are numbered from 0 in order of first appearance, and three groups take two merges,
  // hence four entries below.
  EXPECT_EQ(tree.initial, (std::vector<int>{0, 1, 0, 2, 1, 0}));
  EXPECT_EQ(tree.merges.size(), 4u);
  // Given labels count from 1 and come back less 1. They override identity of rows: row 5 equals
  // rows 0 and 2 but stays in another group.
  const std::vector<int> initial = {2, 1, 2, 3, 1, 3};
  ASSERT_TRUE(agglomerate(y.data(), n, p, 0.5, Ridge::kCovariance, initial.data(), tree));
  EXPECT_EQ(tree.groups, 3);
  EXPECT_EQ(tree.initial, (std::vector<int>{1, 0, 1, 2, 0, 2}));
  EXPECT_EQ(tree.merges.size(), 4u);
}

TEST(Agglomerate, RefusesWhatItCannotUse) {
  mvmix_test::set_r_arithmetic();
  const int n = 4, p = 1;
  std::vector<double> y = {0, 1, 2, 3};
  Agglomeration tree;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(agglomerate(y.data(), 1, p, 1.0, Ridge::kScatter, nullptr, tree));
  EXPECT_FALSE(agglomerate(y.data(), n, 0, 1.0, Ridge::kScatter, nullptr, tree));
  for (double alpha : {0.0, -1.0, nan, HUGE_VAL})
    EXPECT_FALSE(agglomerate(y.data(), n, p, alpha, Ridge::kScatter, nullptr, tree));
  std::vector<double> bad = y;
  bad[2] = nan;
  EXPECT_FALSE(agglomerate(bad.data(), n, p, 1.0, Ridge::kScatter, nullptr, tree));
  const std::vector<double> same = {2, 2, 2, 2};  // one group: nothing to merge
  EXPECT_FALSE(agglomerate(same.data(), n, p, 1.0, Ridge::kScatter, nullptr, tree));
  // In turn: label 2 is unused, a label is below 1, a label exceeds the number of rows, and a
  // single group leaves nothing to merge.
  for (const std::vector<int> &initial :
       {std::vector<int>{1, 1, 3, 3}, std::vector<int>{0, 1, 1, 2}, std::vector<int>{1, 2, 5, 2},
        std::vector<int>{1, 1, 1, 1}})
    EXPECT_FALSE(agglomerate(y.data(), n, p, 1.0, Ridge::kScatter, initial.data(), tree));
}

// Enough groups and variables that the merge costs of the first stage and
// of the later stages are formed on the pool: the merges must be those of
// one thread. make check-tsan runs this test under ThreadSanitizer.
TEST(Concurrency, AgglomerationMergesMatchOneThread) {
  mvmix_test::set_r_arithmetic();
  const int n = 300, p = 8;
  const auto y = noisy_rows(n, p, 5, [](int j, int i) { return (j % 3) * (i % 2 ? 1.5 : -1.0); });
  std::vector<int> pairs(n);
  for (int j = 0; j < n; ++j) pairs[j] = j % (n / 2) + 1;  // groups of two rows
  const std::vector<const int *> initials = {nullptr, pairs.data()};
  for (Ridge ridge : {Ridge::kScatter, Ridge::kCovariance, Ridge::kSpherical})
    for (const int *initial : initials) {
      SCOPED_TRACE(static_cast<int>(ridge) * 10 + (initial != nullptr));
      mvmix::set_thread_count(1);
      Agglomeration one;
      ASSERT_TRUE(agglomerate(y.data(), n, p, 0.3, ridge, initial, one));
      for (int k : {2, 3, 8}) {
        mvmix::set_thread_count(k);
        Agglomeration many;
        ASSERT_TRUE(agglomerate(y.data(), n, p, 0.3, ridge, initial, many));
        EXPECT_EQ(many.merges, one.merges) << k << " threads";
        EXPECT_EQ(many.initial, one.initial);
      }
    }
  mvmix::set_thread_count(0);
}

}  // namespace
