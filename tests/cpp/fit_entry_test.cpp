// Whole fits through vardofit1 with every array allocated at its exact size
// (so the sanitizer build sees any access outside the slot a family owns),
// null spare pointers (they are never read), and the slot table: each family
// writes the general slots it uses and leaves the others as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mvmix.h"

namespace {

constexpr int kN = 80, kP = 2, kG = 2;

// Two groups, deterministic.
std::vector<double> two_groups() {
  std::vector<double> x(kN * kP);
  for (int j = 0; j < kN; ++j) {
    const double a = std::sin(1.3 * j), b = std::cos(2.1 * j + 0.4);
    const double shift = j < kN / 2 ? 0.0 : 6.0;
    x[j] = shift + 1.5 * a + 0.3 * b * b;
    x[j + kN] = 0.5 * shift + 0.8 * a * b + b;
  }
  return x;
}

struct Fit {
  std::vector<double> prop, mu, sigma, dof, delta, tau, w1, w2, w3, w4, sumtau, s1, s2, s3, lk;
  std::vector<int> clust;
  double loglik = 0, aic = 0, bic = 0;
  int status = -1;
};

Fit run(int family, int covtype, int maxit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t ng = kN * kG;
  Fit f{std::vector<double>(kG, nan),      std::vector<double>(kP * kG, nan),
        std::vector<double>(kP * kP * kG, nan), std::vector<double>(kG, nan),
        std::vector<double>(kP * kG, nan), std::vector<double>(ng, nan),
        std::vector<double>(ng, nan),      std::vector<double>(ng, nan),
        std::vector<double>(ng, nan),      std::vector<double>(ng, nan),
        std::vector<double>(kG, nan),      std::vector<double>(kG, nan),
        std::vector<double>(kG, nan),      std::vector<double>(kG, nan),
        std::vector<double>(maxit, nan),   std::vector<int>(kN)};
  // The true groups with every ninth observation given the wrong label.
  for (int j = 0; j < kN; ++j) f.clust[j] = ((j < kN / 2) != (j % 9 == 0)) ? 1 : 2;
  const std::vector<double> x = two_groups();
  const int n = kN, p = kP, g = kG, initmaxit = 3;
  const double tol = 1e-10;
  vardofit1(x.data(), &n, &p, &g, &covtype, &family, f.prop.data(), f.mu.data(),
            f.sigma.data(), f.dof.data(), f.delta.data(), f.tau.data(), f.w1.data(),
            f.w2.data(), f.w3.data(), f.w4.data(), f.sumtau.data(), f.s1.data(), f.s2.data(),
            f.s3.data(), nullptr, nullptr, nullptr, &f.loglik, f.lk.data(), &f.aic, &f.bic,
            f.clust.data(), &f.status, &maxit, &tol, &initmaxit);
  return f;
}

bool all_nan(const std::vector<double> &v) {
  for (double d : v)
    if (!std::isnan(d)) return false;
  return true;
}
bool all_finite(const std::vector<double> &v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

TEST(FitEntry, EachFamilyWritesExactlyItsSlots) {
  // Slots in order dof, delta, ework1..4, esum1..3: true = the family's.
  const bool uses[4][9] = {{false, false, false, false, false, false, false, false, false},
                           {true, false, true, false, false, false, true, false, true},
                           {false, true, true, true, false, false, true, false, false},
                           {true, true, true, true, true, true, true, true, true}};
  for (int family = 1; family <= 4; ++family)
    for (int covtype = 1; covtype <= 5; ++covtype) {
      const Fit f = run(family, covtype, 300);
      SCOPED_TRACE(testing::Message() << "family " << family << " covtype " << covtype);
      EXPECT_TRUE(f.status == 0 || f.status == 1) << f.status;
      const std::vector<double> *slots[9] = {&f.dof, &f.delta, &f.w1, &f.w2, &f.w3,
                                             &f.w4,  &f.s1,    &f.s2, &f.s3};
      for (int s = 0; s < 9; ++s)
        EXPECT_TRUE(uses[family - 1][s] ? all_finite(*slots[s]) : all_nan(*slots[s]))
            << "slot " << s;
      EXPECT_TRUE(all_finite(f.prop) && all_finite(f.mu) && all_finite(f.sigma) &&
                  all_finite(f.tau) && all_finite(f.sumtau));
      EXPECT_TRUE(std::isfinite(f.aic) && std::isfinite(f.bic));
      for (int j = 0; j < kN; ++j) EXPECT_TRUE(f.clust[j] == 1 || f.clust[j] == 2);
    }
}

}  // namespace
