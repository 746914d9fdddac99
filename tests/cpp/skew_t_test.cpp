// Skew-t routines where .C cannot reach or the sanitizers should look:
// scratch that cannot be obtained (an order p whose p x p scratch overflows
// size_t) is MVMIX_STATUS_NOMEM in the densities, a density failure (2) in
// the E-step and 12 in the EM loop; order p = 0, where no BLAS product may
// run; and a small fit on exactly sized heap arrays, including an
// observation where the t distribution function underflows.
#include <climits>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

constexpr int kHugeP = INT_MAX;  // p * p * sizeof(double) exceeds size_t

TEST(SkewTNoMemory, DensitiesReportNoMem) {
  const int n = 0, p = kHugeP, g = 1, flag = 1;
  double x = 0, prop = 1, mu = 0, sigma = 1, dof = 4, delta = 0;
  double den = -3, ew = -3, dc = -3, ewu = -3, ewu2 = -3, eu = -3, loglik = -3;
  int status = -1;
  denmst_(&x, &n, &p, &g, &mu, &sigma, &dof, &delta, &den, &status);
  EXPECT_EQ(status, MVMIX_STATUS_NOMEM);
  status = -1;
  denmst2_(&x, &n, &p, &g, &mu, &sigma, &dof, &delta, &den, &ew, &dc, &ewu, &ewu2, &status,
           &flag);
  EXPECT_EQ(status, MVMIX_STATUS_NOMEM);
  status = -1;
  denmst3_(&x, &n, &p, &g, &prop, &mu, &sigma, &dof, &delta, &den, &ew, &dc, &ewu, &ewu2, &eu,
           &loglik, &status, &flag);
  EXPECT_EQ(status, MVMIX_STATUS_NOMEM);
  for (double v : {den, ew, dc, ewu, ewu2, eu, loglik}) EXPECT_EQ(v, -3);
}

TEST(SkewTNoMemory, EStepAndEmLoopReportDensityFailure) {
  const int n = 0, p = kHugeP, g = 1, covtype = 3, maxit = 3, flag = 1;
  const double tol = 1e-8;
  double x = 0, prop = 0.25, mu = 1, sigma = 2, dof = 5, delta = 3;
  double tau = -1, ew = -1, dc = -1, ewu = -1, ewu2 = -1;
  double sumtau = -5, sumew = -6, sumewu2 = -7, dofterm = -8, loglik = -9;
  int status = -1;
  estepmst_(&x, &n, &p, &g, &prop, &mu, &sigma, &dof, &delta, &tau, &ew, &dc, &ewu, &ewu2,
            &sumtau, &sumew, &sumewu2, &dofterm, &loglik, &status, &flag);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(loglik, 0.0);
  EXPECT_EQ(prop, 0.25);
  EXPECT_EQ(sumtau, -5);
  EXPECT_EQ(dofterm, -8);

  std::vector<double> lk(maxit, -1.0);
  status = -1;
  emmst_(&x, &n, &p, &g, &covtype, &prop, &mu, &sigma, &dof, &delta, &tau, &ew, &dc, &ewu,
         &ewu2, &sumtau, &sumew, &sumewu2, &dofterm, &loglik, lk.data(), &status, &maxit, &tol);
  EXPECT_EQ(status, 12);
  EXPECT_EQ(lk, std::vector<double>(maxit, 0.0));
  EXPECT_EQ(mu, 1);
  EXPECT_EQ(sigma, 2);
  EXPECT_EQ(dof, 5);
  EXPECT_EQ(delta, 3);
}

// p = 0: every quadratic form is 0 and s = 0, so the log-density is 0, the
// gamma weight keeps its mean 1, and ewu2 = 1/K = 1.
TEST(SkewTDensity, OrderZero) {
  const int n = 2, p = 0, g = 1, flag = 1;
  double x = 0, mu = 0, sigma = 0, dof = 6, delta = 0;
  std::vector<double> den(n, -1), ew(n, -1), dc(n, -1), ewu(n, -1), ewu2(n, -1);
  int status = -1;
  denmst2_(&x, &n, &p, &g, &mu, &sigma, &dof, &delta, den.data(), ew.data(), dc.data(),
           ewu.data(), ewu2.data(), &status, &flag);
  EXPECT_EQ(status, 0);
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(den[j], 0.0);
    EXPECT_DOUBLE_EQ(ew[j], 1.0);
    EXPECT_DOUBLE_EQ(ewu2[j], 1.0);
    EXPECT_TRUE(std::isfinite(ewu[j]) && ewu[j] > 0);
  }
}

// Far on the short side of a strongly skewed component with 199 degrees of
// freedom, T_200(s) is 0 in double precision: the log-density and the
// expectations are still finite, and the log-density still falls with the
// distance.
TEST(SkewTDensity, UnderflowOfTheDistributionFunctionStaysFinite) {
  const int n = 4, p = 1, g = 1, flag = 1;
  std::vector<double> x{-5.0, -10.0, -30.0, -100.0};
  double mu = 0, sigma = 1e-4, dof = 199, delta = 1;
  std::vector<double> den(n), ew(n), dc(n), ewu(n), ewu2(n);
  int status = -1;
  denmst2_(x.data(), &n, &p, &g, &mu, &sigma, &dof, &delta, den.data(), ew.data(), dc.data(),
           ewu.data(), ewu2.data(), &status, &flag);
  EXPECT_EQ(status, 0);
  for (int j = 0; j < n; ++j) {
    EXPECT_TRUE(std::isfinite(den[j]));
    EXPECT_TRUE(std::isfinite(ew[j]) && ew[j] > 0);
    EXPECT_TRUE(std::isfinite(ewu[j]) && ewu[j] > 0);
    EXPECT_TRUE(std::isfinite(ewu2[j]) && ewu2[j] > 0);
    EXPECT_TRUE(std::isfinite(dc[j]));
    if (j > 0) EXPECT_LT(den[j], den[j - 1]);
  }
}

// Initialisation and EM loop on exactly sized arrays (the sanitizers see any
// access outside them).
TEST(SkewTFit, InitialisationAndEmLoop) {
  const int n = 40, p = 2, g = 2, covtype = 3, initmaxit = 5, maxit = 200;
  const double tol = 1e-8;
  std::vector<double> x(n * p);
  std::vector<int> clust(n);
  for (int j = 0; j < n; ++j) {
    const double t = std::sin(1.7 * j + 0.3), u = std::cos(2.3 * j);
    const bool second = j >= n / 2;
    x[j] = (second ? 6.0 : 0.0) + t + 0.4 * std::fabs(u) * (second ? 3.0 : 1.0);
    x[j + n] = (second ? 2.0 : -1.0) + 0.5 * u + 0.3 * t * t;
    clust[j] = second ? 2 : 1;
  }
  std::vector<double> prop(g), mu(p * g), sigma(p * p * g), dof(g), delta(p * g);
  std::vector<double> tau(n * g), ew(n * g), dc(n * g), ewu(n * g), ewu2(n * g);
  std::vector<double> sumtau(g), sumew(g), sumewu2(g), dofterm(g), lk(maxit);
  double loglik = 0, spare = 0;
  int status = -1;
  initmst_(x.data(), &n, &p, &g, &covtype, prop.data(), mu.data(), sigma.data(), dof.data(),
           delta.data(), tau.data(), ew.data(), dc.data(), ewu.data(), ewu2.data(),
           sumtau.data(), sumew.data(), sumewu2.data(), dofterm.data(), &spare, &spare, &spare,
           &loglik, clust.data(), &status, &initmaxit);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(dof, std::vector<double>(g, 4.0));
  EXPECT_EQ(dofterm, std::vector<double>(g, 0.0));

  emmst_(x.data(), &n, &p, &g, &covtype, prop.data(), mu.data(), sigma.data(), dof.data(),
         delta.data(), tau.data(), ew.data(), dc.data(), ewu.data(), ewu2.data(), sumtau.data(),
         sumew.data(), sumewu2.data(), dofterm.data(), &loglik, lk.data(), &status, &maxit,
         &tol);
  EXPECT_TRUE(status == 0 || status == 1);
  EXPECT_TRUE(std::isfinite(loglik));
  for (double d : dof) EXPECT_TRUE(d >= 2.0001 && d <= 200.0);
  for (const auto *v : {&mu, &sigma, &delta, &tau, &ew, &ewu, &ewu2})
    for (double e : *v) EXPECT_TRUE(std::isfinite(e));
  EXPECT_NEAR(prop[0] + prop[1], 1.0, 1e-12);
}

}  // namespace
