// The starts' k-means (Hartigan and Wong) on small fixtures: separated
// groups are found from poor centres with their sums of squares, and the
// faults R's kmeans() reports (an initial centre no point is closest to, k
// outside 2 .. n-1) come back without a partition. Agreement with R's
// kmeans() run for run is tested from R.
#include <vector>

#include <gtest/gtest.h>

#include "engine/kmeans.h"

namespace {

using mvmix::engine::hartigan_wong;

// Three groups of four points on a line (one variable), at 0, 10 and 20.
const std::vector<double> kLine = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};

TEST(Kmeans, FindsSeparatedGroupsFromPoorCentres) {
  const std::vector<double> centres = {0, 1, 23};  // two in the first group
  const auto run = hartigan_wong(kLine.data(), 12, 1, centres.data(), 3, 100);
  ASSERT_EQ(run.fault, 0);
  ASSERT_EQ(run.labels.size(), 12u);
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(run.labels[j], run.labels[j / 4 * 4]) << j;
    if (j % 4 == 0 && j > 0) EXPECT_NE(run.labels[j], run.labels[j - 4]) << j;
  }
  for (double w : run.wss) EXPECT_DOUBLE_EQ(w, 5.0);  // 1.5^2 + 0.5^2 + 0.5^2 + 1.5^2
}

TEST(Kmeans, FaultsComeBackWithoutPartition) {
  struct Case {
    std::vector<double> centres;
    int k, fault;
  };
  const Case cases[] = {
      {{0, 0, 20}, 3, 1},  // a centre repeated: the second is nobody's closest
      {{0}, 1, 3},         // one group
      {std::vector<double>(12, 0.0), 12, 3},  // as many groups as points
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.k);
    const auto run = hartigan_wong(kLine.data(), 12, 1, c.centres.data(), c.k, 100);
    EXPECT_EQ(run.fault, c.fault);
    EXPECT_TRUE(run.labels.empty());
  }
}

}  // namespace
