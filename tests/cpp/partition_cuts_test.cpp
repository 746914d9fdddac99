// The cuts and nearest-centre partitions the engine makes for the front
// end's default starts, on fixtures worked out by hand: the numbering by
// first appearance, an hclust merge matrix's cut at every k, an
// agglomeration's cut, and a row equally near two centres taking the first.
// That they are R's own (cutree(), the front end's cut, start_random()), bit
// for bit, is tested from R.
#include "engine/partition_cuts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mvmix::engine;

TEST(PartitionCuts, NumbersGroupsByFirstAppearance) {
  std::vector<int> l = {7, 3, 7, 1, 3, 9};
  first_appearance(l);
  EXPECT_EQ(l, (std::vector<int>{1, 2, 1, 3, 2, 4}));
}

TEST(PartitionCuts, CutsAnHclustTreeAtEveryK) {
  // rows 1..5: merge 1 joins rows 2 and 4, merge 2 rows 1 and 5, merge 3
  // row 3 and merge 1, merge 4 merges 2 and 3 ((n - 1) x 2, column-major)
  const std::vector<int> merge = {-2, -1, -3, 2, -4, -5, 1, 3};
  const std::vector<std::vector<int>> want = {
      {1, 1, 1, 1, 1}, {1, 2, 2, 2, 1}, {1, 2, 3, 2, 1}, {1, 2, 3, 2, 4}, {1, 2, 3, 4, 5}};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(cut_hclust(merge.data(), 5, k), want[k - 1]) << k;
}

TEST(PartitionCuts, CutsAnAgglomeration) {
  // six rows in four initial groups; merge 1: group 3 takes group 4's
  // rows, merge 2: group 1 takes group 3's, merge 3: group 1 takes 2's
  const std::vector<int> initial = {2, 4, 1, 3, 4, 2};
  const std::vector<int> merges = {3, 4, 1, 3, 1, 2};
  EXPECT_EQ(cut_agglomeration(initial.data(), 6, merges.data(), 4, 4),
            (std::vector<int>{1, 2, 3, 4, 2, 1}));
  EXPECT_EQ(cut_agglomeration(initial.data(), 6, merges.data(), 4, 3),
            (std::vector<int>{1, 2, 3, 2, 2, 1}));
  EXPECT_EQ(cut_agglomeration(initial.data(), 6, merges.data(), 4, 2),
            (std::vector<int>{1, 2, 2, 2, 2, 1}));
  EXPECT_EQ(cut_agglomeration(initial.data(), 6, merges.data(), 4, 1),
            (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

TEST(PartitionCuts, NearestCentreTakesTheFirstOfEqualDistances) {
  // one variable: rows at 0, 1, 2, 3, 4; centres rows 1 (0) and 3 (2):
  // row 2 (1) is as near to both and joins the first
  const std::vector<double> x = {0, 1, 2, 3, 4};
  const std::vector<int> rows = {1, 3};
  EXPECT_EQ(nearest_centre_labels(x.data(), 5, 1, rows.data(), 2),
            (std::vector<int>{1, 1, 2, 2, 2}));
  const std::vector<int> swapped = {3, 1};
  EXPECT_EQ(nearest_centre_labels(x.data(), 5, 1, swapped.data(), 2),
            (std::vector<int>{2, 1, 1, 1, 1}));
}

}  // namespace
