// Inputs on which the fuzz harness (tests/fuzz) found faults, kept as tests.
// Arrays are sized exactly as the argument lists say; a zero-sized array is
// a null pointer here, so any read or write of it fails the test.
//
// - Labels with g = 0: tau2clust_ and tau2clust2_ read tau(j, 0) of an empty
//   posterior matrix.
// - Order p = 0 or p < 0 with observations: the normal and t densities (and
//   every E-step, EM loop and initialisation above them) handed order p to
//   dgemv, which rejects it through xerbla, an R error in an R session.
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"
#include "r_host.h"

namespace {

double *data_or_null(std::vector<double> &v) { return v.empty() ? nullptr : v.data(); }

TEST(FuzzRegression, LabelsWithoutComponentsReadNothing) {
  const int n = 3, g = 0;
  std::vector<int> clust = {7, 8, 9};
  tau2clust_(nullptr, &n, &g, clust.data());
  EXPECT_EQ(clust, (std::vector<int>{7, 8, 9}));
  tau2clust2_(nullptr, &n, &g, clust.data());
  EXPECT_EQ(clust, (std::vector<int>{7, 8, 9}));
}

// Every normal and t routine whose density runs, at order 0 and -1 with six
// observations and two components. Order 0 is a model without variables: the
// log-density of every observation is 0 for the normal family and
// lgamma((0 + nu)/2) - lgamma(nu/2) = 0 for the t family.
class NoVariables : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { mvmix_test::set_r_arithmetic(); }
};

TEST_P(NoVariables, NormalAndTRoutinesRunWithoutBlasErrors) {
  const int n = 6, p = GetParam(), g = 2, covtype = 3, maxit = 2;
  const double tol = 1e-8;
  // Order 0 gives empty (null) arrays of x, mu and sigma; a negative order
  // one element each, never read, so that the routines' column offsets are
  // taken from a real pointer.
  const std::size_t pp = p > 0 ? p : 0, extra = p < 0 ? 1 : 0;
  std::vector<double> x(n * pp + extra), mu(pp * g + extra), sigma(pp * pp * g + extra);
  std::vector<double> prop = {0.5, 0.5}, dof = {4, 6}, den(n * g, -1), wt(n * g, -1);
  std::vector<double> sumtau(g), sumtauwt(g), dofterm(g), lk(maxit);
  std::vector<int> clust = {1, 2, 1, 2, 1, 2};
  double loglik = 0, spare = 0;
  int status = 0;

  denmvn_(data_or_null(x), &n, &p, &g, data_or_null(mu), data_or_null(sigma), den.data(),
          &status);
  EXPECT_EQ(status, 0);
  if (p == 0)
    for (double d : den) EXPECT_EQ(d, 0.0);
  denmvt(data_or_null(x), &n, &p, &g, data_or_null(mu), data_or_null(sigma), dof.data(),
         den.data(), &status);
  EXPECT_EQ(status, 0);
  if (p == 0)
    for (double d : den) EXPECT_NEAR(d, 0.0, 1e-14);
  denmvt2_(data_or_null(x), &n, &p, &g, data_or_null(mu), data_or_null(sigma), dof.data(),
           den.data(), wt.data(), &status);
  EXPECT_EQ(status, 0);
  if (p == 0) EXPECT_EQ(wt[0], 1.0);  // (0 + nu) / (0 + nu)

  estepmvn_(data_or_null(x), &n, &p, &g, prop.data(), data_or_null(mu), data_or_null(sigma),
            den.data(), sumtau.data(), &loglik, &status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(sumtau[0], 3.0);
  estepmvt_(data_or_null(x), &n, &p, &g, prop.data(), data_or_null(mu), data_or_null(sigma),
            dof.data(), den.data(), wt.data(), sumtau.data(), sumtauwt.data(), dofterm.data(),
            &loglik, &status);
  EXPECT_EQ(status, 0);

  prop = {0.5, 0.5};
  emmvn_(data_or_null(x), &n, &p, &g, &covtype, prop.data(), data_or_null(mu),
         data_or_null(sigma), den.data(), sumtau.data(), &loglik, lk.data(), &status, &maxit,
         &tol);
  EXPECT_EQ(status, 1);
  prop = {0.5, 0.5};
  emmvt_(data_or_null(x), &n, &p, &g, &covtype, prop.data(), data_or_null(mu),
         data_or_null(sigma), dof.data(), den.data(), wt.data(), sumtau.data(), sumtauwt.data(),
         dofterm.data(), &loglik, lk.data(), &status, &maxit, &tol);
  EXPECT_EQ(status, 1);
  initmvn_(data_or_null(x), &n, &p, &g, &covtype, prop.data(), data_or_null(mu),
           data_or_null(sigma), den.data(), sumtau.data(), &spare, &spare, &spare, &loglik,
           clust.data(), &status, &maxit);
  EXPECT_EQ(status, 0);
  initmvt_(data_or_null(x), &n, &p, &g, &covtype, prop.data(), data_or_null(mu),
           data_or_null(sigma), dof.data(), den.data(), wt.data(), sumtau.data(),
           sumtauwt.data(), dofterm.data(), &spare, &spare, &spare, &loglik, clust.data(),
           &status, &maxit);
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, NoVariables, ::testing::Values(0, -1));

}  // namespace
