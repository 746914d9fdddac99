// Number of free parameters behind AIC and BIC, against the table of d by
// covariance structure and family written out in full.
#include <gtest/gtest.h>

#include "entry/free_parameters.h"
#include "mvmix.h"

namespace {

using mvmix::free_parameters;
using mvmix::index_t;

// d written out per (covtype, family), not as base + extra.
index_t table_d(int covtype, int family, index_t p, index_t g) {
  const index_t tri = p * (p + 1) / 2;
  switch (covtype * 10 + family) {
    case 11: return g * p + g - 1 + tri;
    case 12: return g * p + 2 * g - 1 + tri;
    case 13: return 2 * g * p + g - 1 + tri;
    case 14: return 2 * g * p + 2 * g - 1 + tri;
    case 21: return g * p + g - 1 + p;
    case 22: return g * p + 2 * g - 1 + p;
    case 23: return 2 * g * p + g - 1 + p;
    case 24: return 2 * g * p + 2 * g - 1 + p;
    case 31: return g * p + g - 1 + g * tri;
    case 32: return g * p + 2 * g - 1 + g * tri;
    case 33: return 2 * g * p + g - 1 + g * tri;
    case 34: return 2 * g * p + 2 * g - 1 + g * tri;
    case 41: return 2 * g * p + g - 1;
    case 42: return 2 * g * p + 2 * g - 1;
    case 43: return 3 * g * p + g - 1;
    case 44: return 3 * g * p + 2 * g - 1;
    case 51: return g * p + 2 * g - 1;
    case 52: return g * p + 3 * g - 1;
    case 53: return 2 * g * p + 2 * g - 1;
    case 54: return 2 * g * p + 3 * g - 1;
  }
  return -1;
}

TEST(FreeParameters, MatchesTheTableForEveryStructureAndFamily) {
  for (int covtype = 1; covtype <= 5; ++covtype)
    for (int family = 1; family <= 4; ++family)
      for (int p : {1, 2, 3, 7})
        for (int g : {1, 2, 5})
          EXPECT_EQ(free_parameters(covtype, family, p, g), table_d(covtype, family, p, g))
              << "covtype " << covtype << " family " << family << " p " << p << " g " << g;
}

TEST(FreeParameters, WorkedExamplesAndUnknownCodes) {
  EXPECT_EQ(free_parameters(3, 2, 2, 3), 20);  // 6 + 2 + 9, plus 3 dof
  EXPECT_EQ(free_parameters(1, 1, 4, 1), 4 + 10);  // g = 1: no free proportion
  EXPECT_EQ(free_parameters(3, 1, 4, 1), 4 + 10);
  EXPECT_EQ(free_parameters(6, 1, 3, 2), 0);   // unknown structure, normal: 0
  EXPECT_EQ(free_parameters(0, 4, 3, 2), 2 + 6);  // unknown structure: extra only
  EXPECT_EQ(free_parameters(2, 5, 3, 2), 6 + 1 + 3);  // unknown family: base only
}

TEST(FreeParameters, LargeDimensionsDoNotOverflowInt) {
  const index_t p = 40000, g = 3;
  EXPECT_EQ(free_parameters(3, 1, 40000, 3), g * p + g - 1 + g * (p * (p + 1) / 2));
}

}  // namespace
