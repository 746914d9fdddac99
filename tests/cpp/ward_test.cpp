// Ward's tree by the nearest-neighbour chain: on a line of points whose
// tree is known by hand, against the greedy algorithm (the nearest pair
// merged at every stage) on random data, with tied rows, and the inputs it
// refuses. Agreement with R's hclust() is tested from R.
#include "engine/ward.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

using mvmix::engine::ward_tree;
using mvmix::engine::WardTree;

// The rows (from 1) under each stage's group, stage s at index s - 1.
std::vector<std::set<int>> stage_rows(const WardTree &t) {
  const std::size_t m = t.height.size();
  std::vector<std::set<int>> rows(m);
  for (std::size_t s = 0; s < m; ++s)
    for (const int e : {t.merge[s], t.merge[s + m]}) {
      if (e < 0) {
        rows[s].insert(-e);
      } else {
        EXPECT_LT(static_cast<std::size_t>(e), s + 1) << "stage " << s + 1 << " uses a later one";
        rows[s].insert(rows[e - 1].begin(), rows[e - 1].end());
      }
    }
  return rows;
}

// The groups of the greedy algorithm at every stage (each the set of its
// rows) and its heights, for n x p data: O(n^3), for small fixtures.
void greedy(const std::vector<double> &y, int n, int p, std::vector<std::set<int>> &formed,
            std::vector<double> &heights) {
  std::vector<std::set<int>> groups(n);
  for (int i = 0; i < n; ++i) groups[i] = {i + 1};
  const auto d2 = [&](const std::set<int> &a, const std::set<int> &b) {
    double q = 0.0;
    for (int j = 0; j < p; ++j) {
      double ma = 0.0, mb = 0.0;
      for (int r : a) ma += y[(r - 1) + n * j];
      for (int r : b) mb += y[(r - 1) + n * j];
      q += std::pow(ma / a.size() - mb / b.size(), 2);
    }
    const double na = a.size(), nb = b.size();
    return 2.0 * na * nb / (na + nb) * q;
  };
  while (groups.size() > 1) {
    std::size_t ba = 0, bb = 1;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t a = 0; a < groups.size(); ++a)
      for (std::size_t b = a + 1; b < groups.size(); ++b)
        if (const double v = d2(groups[a], groups[b]); v < best) {
          best = v;
          ba = a;
          bb = b;
        }
    groups[ba].insert(groups[bb].begin(), groups[bb].end());
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(bb));
    formed.push_back(groups[ba]);
    heights.push_back(std::sqrt(best));
  }
}

TEST(Ward, LineOfFourPointsByHand) {
  // 0, 1, 3, 7: {0, 1} at 1; {0, 1} with 3 at sqrt(4/3 * 2.5^2) (below the
  // 4 between 3 and 7); then all, at sqrt(2 * 3 / 4 * (7 - 4/3)^2)
  const std::vector<double> y = {0, 1, 3, 7};
  WardTree t;
  ASSERT_TRUE(ward_tree(y.data(), 4, 1, t));
  EXPECT_EQ(t.merge, (std::vector<int>{-1, -3, -4, -2, 1, 2}));
  ASSERT_EQ(t.height.size(), 3u);
  EXPECT_DOUBLE_EQ(t.height[0], 1.0);
  EXPECT_DOUBLE_EQ(t.height[1], std::sqrt(4.0 / 3.0 * 2.5 * 2.5));
  EXPECT_DOUBLE_EQ(t.height[2], std::sqrt(1.5 * std::pow(7.0 - 4.0 / 3.0, 2)));
  EXPECT_EQ(t.order, (std::vector<int>{4, 3, 1, 2}));
}

TEST(Ward, SameTreeAsTheGreedyAlgorithm) {
  std::mt19937 rng(11);
  std::normal_distribution<double> normal;
  for (const int p : {1, 3}) {
    const int n = 40;
    std::vector<double> y(static_cast<std::size_t>(n) * p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < p; ++j) y[i + n * j] = normal(rng) + (i % 3) * 3.0;
    WardTree t;
    ASSERT_TRUE(ward_tree(y.data(), n, p, t));
    std::vector<std::set<int>> formed;
    std::vector<double> heights;
    greedy(y, n, p, formed, heights);
    EXPECT_EQ(stage_rows(t), formed) << "p = " << p;
    for (std::size_t s = 0; s < heights.size(); ++s)
      EXPECT_NEAR(t.height[s], heights[s], 1e-12 * (1 + heights[s])) << s;
    std::vector<int> order = t.order;
    std::sort(order.begin(), order.end());
    for (int i = 0; i < n; ++i) EXPECT_EQ(order[i], i + 1);
  }
}

TEST(Ward, TiedRowsJoinFirstAndHeightsIncrease) {
  // three copies of one row and two of another among distinct rows
  const std::vector<double> y = {5, 0, 5, 9, 0, 5, 2, 14};
  WardTree t;
  ASSERT_TRUE(ward_tree(y.data(), 8, 1, t));
  EXPECT_EQ(t.height[0], 0.0);
  EXPECT_EQ(t.height[1], 0.0);
  EXPECT_EQ(t.height[2], 0.0);
  EXPECT_GT(t.height[3], 0.0);
  EXPECT_TRUE(std::is_sorted(t.height.begin(), t.height.end()));
  const auto rows = stage_rows(t);
  EXPECT_EQ(rows.back().size(), 8u);
}

TEST(Ward, RefusesWhatItCannotCluster) {
  WardTree t;
  const std::vector<double> one = {1.0}, holes = {1.0, NAN, 2.0};
  EXPECT_FALSE(ward_tree(one.data(), 1, 1, t));
  EXPECT_FALSE(ward_tree(holes.data(), 3, 1, t));
  EXPECT_FALSE(ward_tree(holes.data(), 3, 0, t));
  const std::vector<double> many(mvmix::engine::kMaxWardRows + 1, 0.0);
  EXPECT_FALSE(ward_tree(many.data(), mvmix::engine::kMaxWardRows + 1, 1, t));
}

}  // namespace
