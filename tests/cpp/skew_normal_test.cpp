// Skew-normal routines where .C cannot reach: scratch that cannot be
// obtained (an order p whose p x p scratch overflows size_t), which the
// density reports as MVMIX_STATUS_NOMEM, the E-step as a density failure (2)
// and the EM loop as 12; and order p = 0, where no BLAS product may run.
#include <climits>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

constexpr int kHugeP = INT_MAX;  // p * p * sizeof(double) exceeds size_t

TEST(SkewNormalNoMemory, DensityReportsNoMem) {
  const int n = 0, p = kHugeP, g = 1;
  double x = 0, mu = 0, sigma = 1, delta = 0, den = -3, eu = -3, eu2 = -3;
  int status = -1;
  denmsn2_(&x, &n, &p, &g, &mu, &sigma, &delta, &den, &eu, &eu2, &status);
  EXPECT_EQ(status, MVMIX_STATUS_NOMEM);
  status = -1;
  denmsn_(&x, &n, &p, &g, &mu, &sigma, &delta, &den, &status);
  EXPECT_EQ(status, MVMIX_STATUS_NOMEM);
  EXPECT_EQ(den, -3);
  EXPECT_EQ(eu, -3);
  EXPECT_EQ(eu2, -3);
}

TEST(SkewNormalNoMemory, EStepAndEmLoopReportDensityFailure) {
  const int n = 0, p = kHugeP, g = 1, covtype = 3, maxit = 3;
  const double tol = 1e-8;
  double x = 0, prop = 0.25, mu = 1, sigma = 2, delta = 3, tau = -1, eu = -1, eu2 = -1;
  double sumtau = -5, sumeu2 = -6, loglik = -7;
  int status = -1;
  estepmsn_(&x, &n, &p, &g, &prop, &mu, &sigma, &delta, &tau, &eu, &eu2, &sumtau, &sumeu2,
            &loglik, &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(loglik, 0.0);
  EXPECT_EQ(prop, 0.25);
  EXPECT_EQ(sumtau, -5);
  EXPECT_EQ(sumeu2, -6);

  std::vector<double> lk(maxit, -1.0);
  status = -1;
  emmsn_(&x, &n, &p, &g, &covtype, &prop, &mu, &sigma, &delta, &tau, &eu, &eu2, &sumtau,
         &sumeu2, &loglik, lk.data(), &status, &maxit, &tol);
  EXPECT_EQ(status, 12);
  EXPECT_EQ(lk, std::vector<double>(maxit, 0.0));
  EXPECT_EQ(mu, 1);
  EXPECT_EQ(sigma, 2);
  EXPECT_EQ(delta, 3);
}

// p = 0: every quadratic form is 0, z = 0 and log(2 Phi(0)) = 0, so the
// log-density is 0 and the moments those of a half-normal variable.
TEST(SkewNormalDensity, OrderZero) {
  const int n = 2, p = 0, g = 1;
  double x = 0, mu = 0, sigma = 0, delta = 0;
  std::vector<double> den(n, -1), eu(n, -1), eu2(n, -1);
  int status = -1;
  denmsn2_(&x, &n, &p, &g, &mu, &sigma, &delta, den.data(), eu.data(), eu2.data(), &status);
  EXPECT_EQ(status, 0);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(den[j], 0.0);
    EXPECT_DOUBLE_EQ(eu[j], std::sqrt(2.0 / M_PI));
    EXPECT_EQ(eu2[j], 1.0);
  }
}

}  // namespace
