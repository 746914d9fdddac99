// Vector helpers: range of the absolute diagonal, largest non-zero entry and
// the descending exchange sort with its companion index vector.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

// Runs the routines on small fixed arrays through pointer arguments, as Fortran-style calls, and
// compares the outputs exactly, with no tolerance. Table-driven tests name the failing case with
// SCOPED_TRACE. The sorts work in place, so those tests pass copies or fresh arrays and then check
// values and index together.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AbsRange, ReadsOnlyTheDiagonal) {
  // Off-diagonal entries are far outside the diagonal's range.
  const double a[9] = {-3.0, 1e9, -1e9, 1e9, 0.5, 1e9, -1e9, 1e9, 2.0};
  const int m = 3;
  // No absolute value is negative, so -1 left in either output shows it was not written. The
  // diagonal sits at a[0], a[4] and a[8], giving 3, 0.5 and 2.
  double amin = -1, amax = -1;
  absrng_(a, &m, &amin, &amax);
  EXPECT_EQ(amin, 0.5);
  EXPECT_EQ(amax, 3.0);
}

TEST(AbsRange, OrderOneAndBelowReadOnlyTheFirstElement) {
  // A one-element array: anything beyond a[0] would be out of bounds.
  const std::vector<double> a{-2.5};
  for (int m : {1, 0, -4}) {
    SCOPED_TRACE(m);
    double amin = 0, amax = 0;
    absrng_(a.data(), &m, &amin, &amax);
    EXPECT_EQ(amin, 2.5);
    EXPECT_EQ(amax, 2.5);
  }
}

TEST(AbsRange, NaNOnTheDiagonalPropagatesFromThatEntryOn) {
  const double a[4] = {1.0, 0.0, 0.0, kNaN};
  const int m = 2;
  double amin = 0, amax = 0;
  absrng_(a, &m, &amin, &amax);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(amin));
  EXPECT_TRUE(std::isnan(amax));
}

struct NonzeroMaxCase {
  std::vector<double> v;
  // Kept apart from v.size() so a case can scan less than the vector holds, or nothing.
  int m;
  double want;
};

TEST(NonzeroMax, LargestEntryThatIsNeitherZeroNorNaN) {
  const NonzeroMaxCase cases[] = {
      {{0.0, -3.0, 0.0, -1.0}, 4, -1.0},  // all non-zero entries negative
      {{0.0, 0.0, 0.0}, 3, 0.0},
      {{0.0, kNaN, -2.0}, 3, -2.0},
      {{kNaN, kNaN}, 2, 0.0},
      {{-5.0, 0.0, 2.0, 7.0, -0.0}, 5, 7.0},
      {{-0.0, -4.0}, 2, -4.0},             // negative zero is a zero
      {{-6.0}, 1, -6.0},
      {{9.0, 1.0}, 1, 9.0},                // m limits the scan
      {{9.0}, 0, 0.0},
      {{9.0}, -2, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.v) + " m=" + std::to_string(c.m));
    // No case expects 123, so the cases wanting 0.0 pass only if the routine writes that zero
    // itself.
    double vmax = 123.0;
    nonzeromax_(c.v.data(), &c.m, &vmax);
    EXPECT_EQ(vmax, c.want);
  }
}

struct SortCase {
  std::vector<double> v;
  std::vector<int> idx;
  std::vector<double> want_v;
  std::vector<int> want_idx;
};

// The expected index fixes the order of ties: a stable sort would turn {1, 1, 2} into index {2, 0,
// 1}, not {2, 1, 0}, and fail.
TEST(RevSort, NonIncreasingWithFixedTiePlacement) {
  const SortCase cases[] = {
      {{2, 1, 1}, {0, 1, 2}, {2, 1, 1}, {0, 1, 2}},     // nothing moves
      {{1, 1, 2}, {0, 1, 2}, {2, 1, 1}, {2, 1, 0}},     // ties end reversed
      {{1e-5, 1e-5}, {0, 1}, {1e-5, 1e-5}, {0, 1}},     // equal values never swap
      {{3, 1, 4, 1, 5}, {0, 1, 2, 3, 4}, {5, 4, 3, 1, 1}, {4, 2, 0, 3, 1}},
      {{1, 2, 3, 4}, {10, 11, 12, 13}, {4, 3, 2, 1}, {13, 12, 11, 10}},
      {{0.5, kNaN, 2}, {0, 1, 2}, {2, kNaN, 0.5}, {2, 1, 0}},  // NaN stays put
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.v));
    std::vector<double> v = c.v;
    std::vector<int> idx = c.idx;
    const int m = static_cast<int>(v.size());
    myrevsort_(v.data(), idx.data(), &m);
    EXPECT_EQ(idx, c.want_idx);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (std::isnan(c.want_v[i]))
        EXPECT_TRUE(std::isnan(v[i]));
      else
        EXPECT_EQ(v[i], c.want_v[i]);
    }
  }
}

TEST(RevSort, OrderOneOrLessTouchesNothing) {
  for (int m : {1, 0, -1}) {
    SCOPED_TRACE(m);
    // Ascending on purpose: sorting both entries would swap them.
    double v[2] = {1.0, 5.0};
    int idx[2] = {7, 8};
    myrevsort_(v, idx, &m);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 5.0);
    EXPECT_EQ(idx[0], 7);
    EXPECT_EQ(idx[1], 8);
  }
}

TEST(RevSort, RsSortIsNonIncreasingAndCarriesTheIndex) {
  const std::vector<double> v0{0.3, -1.0, 2.5, 0.3, 9.0, -4.0};
  std::vector<double> v = v0;
  std::vector<int> idx{0, 1, 2, 3, 4, 5};
  const int m = static_cast<int>(v.size());
  oldmyrevsort_(v.data(), idx.data(), &m);
  EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend()));
  // Index 0 or 3 may come first for the tied 0.3 values, so only a permutation is required.
  // Without this check, {4, 2, 0, 0, 1, 5} would pass the loop below.
  std::vector<int> seen = idx;
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (int i = 0; i < m; ++i) EXPECT_EQ(v[i], v0[idx[i]]);
}

}  // namespace
