// Covariance structure constraints (getcov_) applied to p x p x g scale
// matrices in place.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

using Array = std::vector<double>;  // p x p x g, column-major

// Two 2 x 2 components with different off-diagonal elements, weights 30 and
// 70 out of n = 100.
const Array kTwo = {2.0, 0.5, 0.5, 1.0,  //
                    4.0, -1.0, -1.0, 3.0};
const std::vector<double> kWeights = {30.0, 70.0};

struct CovCase {
  std::string name;
  int n, p, g, covtype;
  Array sigma;
  std::vector<double> sumtau;
  Array want;
};

void PrintTo(const CovCase &c, std::ostream *os) { *os << c.name; }

std::vector<CovCase> cov_cases() {
  // (30 sigma_0 + 70 sigma_1) / 100.
  const Array pooled = {3.4, -0.55, -0.55, 2.4};
  const Array pooled_diag = {3.4, 0.0, 0.0, 2.4};
  const Array p3 = {2.0, 0.3, 0.1, 0.3, 1.0, -0.2, 0.1, -0.2, 6.0};
  return {
      {"common_full", 100, 2, 2, 1, kTwo, kWeights,
       {pooled[0], pooled[1], pooled[2], pooled[3], pooled[0], pooled[1], pooled[2], pooled[3]}},
      {"common_diagonal", 100, 2, 2, 2, kTwo, kWeights,
       {pooled_diag[0], 0, 0, pooled_diag[3], pooled_diag[0], 0, 0, pooled_diag[3]}},
      {"unrestricted", 100, 2, 2, 3, kTwo, kWeights, kTwo},
      {"component_diagonal", 100, 2, 2, 4, kTwo, kWeights, {2, 0, 0, 1, 4, 0, 0, 3}},
      {"component_spherical", 100, 2, 2, 5, kTwo, kWeights, {1.5, 0, 0, 1.5, 3.5, 0, 0, 3.5}},
      {"spherical_p3", 10, 3, 1, 5, p3, {10.0}, {3, 0, 0, 0, 3, 0, 0, 0, 3}},
      {"code_0", 100, 2, 2, 0, kTwo, kWeights, kTwo},
      {"code_6", 100, 2, 2, 6, kTwo, kWeights, kTwo},
      {"code_negative", 100, 2, 2, -1, kTwo, kWeights, kTwo},
      // One component with its whole weight: pooling gives it back.
      {"common_full_g1", 100, 3, 1, 1, p3, {100.0}, p3},
      {"spherical_p1", 5, 1, 2, 5, {0.7, 2.5}, {2.0, 3.0}, {0.7, 2.5}},
      // An empty component (zero matrix, no weight) still counts through n and
      // receives the common matrix; codes 4 and 5 leave it zero.
      {"common_full_empty", 101, 2, 2, 1, {2, 1, 1, 3, 0, 0, 0, 0}, {101.0, 0.0},
       {2, 1, 1, 3, 2, 1, 1, 3}},
      {"common_diag_empty", 100, 2, 2, 2, {2, 1, 1, 3, 0, 0, 0, 0}, {50.0, 0.0},
       {1, 0, 0, 1.5, 1, 0, 0, 1.5}},
      {"diagonal_empty", 100, 2, 2, 4, {2, 1, 1, 3, 0, 0, 0, 0}, {100.0, 0.0},
       {2, 0, 0, 3, 0, 0, 0, 0}},
      {"spherical_empty", 100, 2, 2, 5, {2, 1, 1, 3, 0, 0, 0, 0}, {100.0, 0.0},
       {2.5, 0, 0, 2.5, 0, 0, 0, 0}},
  };
}

class CovStructure : public ::testing::TestWithParam<CovCase> {};

TEST_P(CovStructure, ImposesTheStructure) {
  const CovCase &c = GetParam();
  Array sigma = c.sigma;
  getcov_(sigma.data(), c.sumtau.data(), &c.n, &c.p, &c.g, &c.covtype);
  ASSERT_EQ(sigma.size(), c.want.size());
  const bool untouched = c.covtype < 1 || c.covtype > 5 || c.covtype == 3;
  if (untouched) {
    EXPECT_EQ(std::memcmp(sigma.data(), c.sigma.data(), sigma.size() * sizeof(double)), 0);
    return;
  }
  for (std::size_t i = 0; i < sigma.size(); ++i)
    EXPECT_NEAR(sigma[i], c.want[i], 1e-14) << "element " << i;
  // Every component is symmetric and filled in full.
  for (int k = 0; k < c.g; ++k)
    for (int r = 0; r < c.p; ++r)
      for (int s = 0; s < c.p; ++s)
        EXPECT_EQ(sigma[r + c.p * s + c.p * c.p * k], sigma[s + c.p * r + c.p * c.p * k]);
}

INSTANTIATE_TEST_SUITE_P(Cases, CovStructure, ::testing::ValuesIn(cov_cases()),
                         [](const auto &info) { return info.param.name; });

// The pooled sums read only the upper triangles: a disagreeing lower
// triangle does not change the result of codes 1 and 2.
TEST(CovStructurePooling, ReadsOnlyUpperTriangles) {
  for (int covtype : {1, 2}) {
    SCOPED_TRACE(covtype);
    Array clean = kTwo, dirty = kTwo;
    dirty[1] = 1e6;        // sigma_0(1, 0)
    dirty[4 + 1] = -1e6;   // sigma_1(1, 0)
    const int n = 100, p = 2, g = 2;
    getcov_(clean.data(), kWeights.data(), &n, &p, &g, &covtype);
    getcov_(dirty.data(), kWeights.data(), &n, &p, &g, &covtype);
    EXPECT_EQ(clean, dirty);
  }
}

TEST(CovStructurePooling, NonPositiveOrderWritesNothing) {
  const int n = 10, g = 2;
  for (int p : {0, -1})
    for (int covtype = 1; covtype <= 5; ++covtype) getcov_(nullptr, nullptr, &n, &p, &g, &covtype);
  SUCCEED();
}

}  // namespace
