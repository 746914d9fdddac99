// The blocked normal and t routines (densities, posteriors, E- and M-steps,
// EM loops) against straightforward row-by-row references on random inputs,
// for sizes around the block lengths (n not a multiple of a block, p = 1,
// single and many components); the kernels they rest on (exp/log of arrays,
// Mahalanobis distances of a block) against the scalar functions; and the
// partial outputs of a posterior failure in the middle of a block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/mahalanobis_block.h"
#include "kernel/vector_math.h"
#include "mvmix.h"

namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Relative tolerance for one pass through a routine. Comparisons after several EM iterations use
// wider ones.
constexpr double kTol = 1e-12;

// |a - b| <= tol * max(|b|, scale), element by element (NaN must match NaN).
::testing::AssertionResult close(const Vec &a, const Vec &b, double tol, double scale = 0.0) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(b[i]) && std::isnan(a[i])) continue;
    // Equal infinities must be accepted here, because their difference below would be NaN.
    if (a[i] == b[i]) continue;
    // A positive scale sets a floor for the bound: with tol 1e-12 and scale 1, an expected 0.001
    // may be off by 1e-12 instead of 1e-15. This serves values that come out small by
    // cancellation.
    const double bound = tol * std::max(std::fabs(b[i]), scale);
    // Written as a negated <= so that a NaN on one side only counts as a mismatch.
    if (!(std::fabs(a[i] - b[i]) <= bound))
      return ::testing::AssertionFailure()
             << "element " << i << ": " << a[i] << " vs " << b[i] << " (bound " << bound << ")";
  }
  return ::testing::AssertionSuccess();
}
::testing::AssertionResult close(double a, double b, double tol) {
  return close(Vec{a}, Vec{b}, tol);
}

// ---- random fixtures ----------------------------------------------------------

struct Problem {
  int n, p, g;
  // All arrays are stored by columns: x is n by p, mu is p by g, and sigma holds g matrices of p
  // by p one after another. dof and prop have one entry per component.
  Vec x, mu, sigma, dof, prop;
};

// Everything is drawn from one generator in a fixed order, so a seed and a size determine the
// problem; adding or moving a draw changes all later values.
Problem make_problem(int n, int p, int g, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Problem pr{n,      p,     g, Vec(static_cast<std::size_t>(n) * p), Vec(p * g), Vec(p * p * g),
             Vec(g), Vec(g)};
  for (auto &m : pr.mu) m = 2.0 * z(rng) + 10.0;  // away from the origin
  for (int j = 0; j < n; ++j) {
    // The remainder keeps k below g should the product round up to g.
    const int k = static_cast<int>(u(rng) * g) % g;
    for (int r = 0; r < p; ++r) pr.x[j + n * r] = pr.mu[r + p * k] + 1.5 * z(rng);
  }
  for (int i = 0; i < g; ++i) {
    Vec a(p * p);
    for (auto &v : a) v = z(rng);
    double *s = pr.sigma.data() + p * p * i;
    for (int r = 0; r < p; ++r)
      for (int c = 0; c < p; ++c) {
        // Each matrix is A A' / p plus 0.5 on the diagonal, which makes it symmetric and positive
        // definite for any A. The factor 1 + i then gives the components different scales.
        double acc = r == c ? 0.5 : 0.0;
        for (int k = 0; k < p; ++k) acc += a[r + p * k] * a[c + p * k] / p;
        s[r + p * c] = acc * (1.0 + i);
      }
    pr.dof[i] = 2.5 + 10.0 * u(rng);
    // Before the division by the total each value lies between 0.2 and 1.2, so no component starts
    // with a negligible proportion.
    pr.prop[i] = 0.2 + u(rng);
  }
  double total = 0.0;
  for (double v : pr.prop) total += v;
  for (auto &v : pr.prop) v /= total;
  return pr;
}

// Soft posteriors (rows summing to 1) and t weights for the M-step tests.
void soft_weights(int n, int g, unsigned seed, Vec &tau, Vec &wt) {
  std::mt19937_64 rng(seed);
  std::gamma_distribution<double> gam(0.5, 1.0);
  std::uniform_real_distribution<double> u(0.2, 2.0);
  tau.assign(static_cast<std::size_t>(n) * g, 0.0);
  wt.assign(static_cast<std::size_t>(n) * g, 0.0);
  for (int j = 0; j < n; ++j) {
    double total = 0.0;
    // The added 1e-3 keeps every weight positive and the row total away from zero, even when the
    // gamma draws are tiny.
    for (int k = 0; k < g; ++k) total += tau[j + n * k] = gam(rng) + 1e-3;
    for (int k = 0; k < g; ++k) {
      tau[j + n * k] /= total;
      wt[j + n * k] = u(rng);
    }
  }
}

// ---- row-by-row references ------------------------------------------------------

// Log-densities (and t weights): per component the inverse factor from
// inverse3_, then for each row z = linv (x_j - mu) and d = z . z.
void ref_density(const Problem &pr, bool t, Vec &den, Vec &wt) {
  // den and wt are resized and zeroed here, so callers may pass empty vectors. For the normal case
  // wt stays all zero.
  const int n = pr.n, p = pr.p, g = pr.g;
  den.assign(static_cast<std::size_t>(n) * g, 0.0);
  wt.assign(static_cast<std::size_t>(n) * g, 0.0);
  Vec a(p * p), linv(p * p), y(p), z(p);
  std::vector<int> singidx(p);
  const double pd = p;
  for (int i = 0; i < g; ++i) {
    std::memcpy(a.data(), pr.sigma.data() + p * p * i, sizeof(double) * p * p);
    double det = 0;
    int info = 0, nsing = 0;
    inverse3_(a.data(), linv.data(), &det, &p, &info, &nsing, singidx.data());
    const double nu = pr.dof[i];
    // c collects the terms that do not depend on the row. Its sign differs between the two cases:
    // the t constant is added below, the normal one is subtracted.
    const double c = t ? std::lgamma((pd + nu) * 0.5) -
                             (std::log(nu) + 1.1447298858494002) * pd * 0.5 -
                             std::lgamma(nu / 2.0) - 0.5 * std::log(det)
                       : 0.5 * (pd * 1.8378770664093456 + std::log(det));
    for (int j = 0; j < n; ++j) {
      for (int r = 0; r < p; ++r) y[r] = pr.x[j + n * r] - pr.mu[r + p * i];
      double d = 0.0;
      for (int r = 0; r < p; ++r) {
        z[r] = 0.0;
        // The sum runs over the whole row of linv, zeros above the diagonal included. For finite
        // data they add nothing, but with an infinite value 0 * inf gives NaN, which the blocked
        // code has to reproduce.
        for (int k = 0; k < p; ++k) z[r] += linv[r + p * k] * y[k];
        d += z[r] * z[r];
      }
      if (t) {
        den[j + n * i] = c - 0.5 * (pd + nu) * std::log(d / nu + 1.0);
        // The weight falls as the distance grows: with p = 3 and nu = 5, d = 3 gives 8 / 8 = 1 and
        // d = 27 gives 8 / 32 = 0.25.
        wt[j + n * i] = (pd + nu) / (d + nu);
      } else {
        den[j + n * i] = -(0.5 * d + c);
      }
    }
  }
}

// Posteriors in place, row by row; returns the status (6 at the first row
// with no usable component), leaving that row and the later ones alone.
int ref_posterior(Vec &den, int n, int g, const Vec &prop, double &loglik) {
  // loglik is restarted and then grows row by row, so after a failure it holds the sum over the
  // rows completed before it.
  loglik = 0.0;
  Vec b(g);
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    bool found = false;
    for (int k = 0; k < g; ++k) {
      // A zero doubles as the mark of a component that takes no part, which is why the search for
      // the largest term passes over zeros. It passes over NaN too, since NaN > 0 is false.
      b[k] = prop[k] > 0 ? std::log(prop[k]) + den[j + n * k] : 0.0;
      if (std::fabs(b[k]) > 0 && (!found || b[k] > s)) {
        s = b[k];
        found = true;
      }
    }
    // s is still zero only when no term was usable. den has not been touched for this row, so its
    // log-densities survive.
    if (s == 0.0) return 6;
    double sum = 0.0;
    // Subtracting the largest term avoids underflow. Terms -1000 and -1001 become exp(0) = 1 and
    // exp(-1) = 0.368, sum 1.368, posteriors 0.731 and 0.269; without the shift both exponentials
    // would be 0. The largest term contributes exactly 1, so a sum below 1 is an error.
    for (int k = 0; k < g; ++k)
      if (prop[k] > 0) sum += b[k] = std::exp(b[k] - s);
    loglik = (std::log(sum) + s) + loglik;
    if (sum < 1.0) return 7;
    for (int k = 0; k < g; ++k) den[j + n * k] = b[k] * (1.0 / sum);
  }
  return 0;
}

// The results of one reference E-step. When status is not 0 the three sums are left empty, so
// compare them only after checking status.
struct EStep {
  Vec tau, wt, sumtau, sumtauwt, dofterm, prop;
  double loglik = 0.0;
  int status = 0;
};

EStep ref_estep(const Problem &pr, bool t) {
  EStep e;
  const int n = pr.n, g = pr.g;
  ref_density(pr, t, e.tau, e.wt);
  // Copied before the posteriors are tried, so that a failed step returns the proportions it was
  // given.
  e.prop = pr.prop;
  if (ref_posterior(e.tau, n, g, pr.prop, e.loglik) != 0) {
    // The E-step has a code of its own for a failure of the posteriors, whichever code
    // ref_posterior gave.
    e.status = 3;
    return e;
  }
  e.sumtau.assign(g, 0.0);
  e.sumtauwt.assign(g, 0.0);
  e.dofterm.assign(g, 0.0);
  for (int i = 0; i < g; ++i) {
    double st = 0, stw = 0, s = 0;
    for (int j = 0; j < n; ++j) {
      const double tj = e.tau[j + n * i], wj = e.wt[j + n * i];
      st += tj;
      stw += tj * wj;
      // This sum and the digamma correction below make up the term that getdof_ takes for each
      // component.
      s += (std::log(wj) - wj) * tj;
    }
    e.sumtau[i] = st;
    e.sumtauwt[i] = stw;
    const double h = (pr.p + pr.dof[i]) / 2;
    e.dofterm[i] = s - (std::log(h) - mydigamma_(&h)) * st;
    // A component with a total posterior below 2 counts as empty and gets proportion 0;
    // ref_moments applies the same threshold. The size n = 1 always ends here, as its only total
    // is 1.
    e.prop[i] = st < 2 ? 0.0 : st / n;
  }
  return e;
}

// Locations and scatter matrices, one component at a time, before getcov_.
void ref_moments(const Problem &pr, const Vec &tau, const Vec *wt, const Vec &size,
                 const Vec &divisor, Vec &mu, Vec &sigma) {
  // For t the location is divided by the sum of tau * wt but the scatter by the sum of tau, which
  // is why size and divisor are separate. Without weights the caller passes the same vector for
  // both.
  const int n = pr.n, p = pr.p, g = pr.g;
  mu.assign(p * g, 0.0);
  sigma.assign(p * p * g, 0.0);
  for (int i = 0; i < g; ++i) {
    const bool empty = size[i] < 2;
    for (int r = 0; r < p; ++r) {
      double acc = 0.0;
      for (int j = 0; j < n; ++j)
        acc += wt ? pr.x[j + n * r] * tau[j + n * i] * (*wt)[j + n * i]
                  : pr.x[j + n * r] * tau[j + n * i];
      mu[r + p * i] = empty ? 0.0 : acc / divisor[i];
    }
    double *s = sigma.data() + p * p * i;
    // The scatter is taken about the location just formed, so the locations must be finished
    // first. Only the upper triangle is summed.
    for (int j = 0; j < n; ++j) {
      const double w = wt ? tau[j + n * i] * (*wt)[j + n * i] : tau[j + n * i];
      for (int c = 0; c < p; ++c)
        for (int r = 0; r <= c; ++r)
          s[r + p * c] += (pr.x[j + n * r] - mu[r + p * i]) * (pr.x[j + n * c] - mu[c + p * i]) * w;
    }
    // Divides the upper triangle and copies it to the lower one. For an empty component whatever
    // was summed is dropped and the matrix is zero.
    for (int c = 0; c < p; ++c)
      for (int r = 0; r <= c; ++r)
        s[r + p * c] = s[c + p * r] = empty ? 0.0 : s[r + p * c] / size[i];
  }
}

// The scale of component i's scatter matrix, for comparisons of elements
// that may nearly cancel: the largest diagonal entry.
double matrix_scale(const Vec &sigma, int p, int i) {
  double m = 0.0;
  for (int r = 0; r < p; ++r) m = std::max(m, std::fabs(sigma[r + p * r + p * p * i]));
  return m;
}

::testing::AssertionResult close_matrices(const Vec &a, const Vec &b, int p, int g) {
  for (int i = 0; i < g; ++i) {
    // Each component is measured against its own largest diagonal entry, so a component with large
    // variances cannot hide an error in one with small variances.
    const Vec ai(a.begin() + p * p * i, a.begin() + p * p * (i + 1));
    const Vec bi(b.begin() + p * p * i, b.begin() + p * p * (i + 1));
    auto r = close(ai, bi, kTol, matrix_scale(b, p, i));
    if (!r) return r << " in component " << i;
  }
  return ::testing::AssertionSuccess();
}

struct Size {
  int n, p, g;
};
// Blocks hold 256 rows for p <= 8, 200 for p = 10, 96 for p = 20. The EM
// cases keep a few rows per variable in each component: with fewer the
// scatter matrices are singular and the repair, a threshold test, can turn
// rounding differences into different fits.
const Size kSizes[] = {{1, 1, 1},    {7, 1, 2},    {257, 1, 3}, {300, 2, 2},
                       {513, 3, 5},  {1000, 5, 4}, {255, 8, 3}, {401, 10, 6},
                       {197, 20, 5}, {130, 9, 1},  {523, 4, 9}};

// Googletest accepts only letters, digits and underscores in a parameter's name, hence forms such
// as n257_p1_g3.
std::string size_name(const Size &s) {
  return "n" + std::to_string(s.n) + "_p" + std::to_string(s.p) + "_g" + std::to_string(s.g);
}

class Blocked : public ::testing::TestWithParam<Size> {};

TEST_P(Blocked, DensitiesMatchRowByRow) {
  const Size sz = GetParam();
  Problem pr = make_problem(sz.n, sz.p, sz.g, 11u + sz.n);
  const int n = pr.n, p = pr.p, g = pr.g;
  for (bool t : {false, true}) {
    Vec den_ref, wt_ref;
    ref_density(pr, t, den_ref, wt_ref);
    // The arrays start at -7 so that an element the routine fails to write shows up as a mismatch.
    Vec den(static_cast<std::size_t>(n) * g, -7.0), wt(den.size(), -7.0), den1(den.size(), -7.0);
    int status = 42;
    if (t) {
      denmvt2_(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), pr.dof.data(), den.data(),
               wt.data(), &status);
      int s1 = 42;
      denmvt(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), pr.dof.data(), den1.data(),
             &s1);
      EXPECT_EQ(s1, 42);
      // denmvt and denmvt2_ must agree to the last bit, not just within the tolerance; they differ
      // in whether the weights are returned.
      EXPECT_EQ(den1, den);
      EXPECT_TRUE(close(wt, wt_ref, kTol));
    } else {
      denmvn_(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), den.data(), &status);
    }
    EXPECT_EQ(status, 42) << "status is written only on failure";
    // The scale of 1 allows for log-densities near zero, where the constant and the distance term
    // cancel.
    EXPECT_TRUE(close(den, den_ref, kTol, 1.0)) << (t ? "t" : "normal");
  }
}

TEST_P(Blocked, PosteriorsMatchRowByRow) {
  const Size sz = GetParam();
  Problem pr = make_problem(sz.n, sz.p, sz.g, 23u + sz.n);
  const int n = pr.n, g = pr.g;
  Vec den, wt;
  ref_density(pr, false, den, wt);
  // The remaining proportions then no longer sum to 1. That is harmless here, since each row's
  // posteriors are normalised by their own sum.
  if (g > 1) pr.prop[g - 1] = 0.0;  // a component that takes no part
  Vec tau_ref = den, tau = den;
  // ll starts at 5, so the check fails if gettau_ adds to the old value instead of setting it.
  double ll_ref = 0, ll = 5;
  const int s_ref = ref_posterior(tau_ref, n, g, pr.prop, ll_ref);
  int status = -1;
  gettau_(tau.data(), pr.prop.data(), &ll, &n, &g, &status);
  EXPECT_EQ(status, s_ref);
  EXPECT_TRUE(close(tau, tau_ref, kTol, 1.0));
  EXPECT_TRUE(close(ll, ll_ref, kTol));
}

TEST_P(Blocked, EStepsMatchRowByRow) {
  const Size sz = GetParam();
  Problem pr = make_problem(sz.n, sz.p, sz.g, 37u + sz.n);
  const int n = pr.n, p = pr.p, g = pr.g;
  for (bool t : {false, true}) {
    const EStep ref = ref_estep(pr, t);
    EStep e;
    // prop is both input and output: it enters with the old proportions and is compared afterwards
    // with the updated ones.
    e.prop = pr.prop;
    e.tau.assign(static_cast<std::size_t>(n) * g, 0.0);
    e.wt = e.tau;
    e.sumtau.assign(g, -1.0);
    e.sumtauwt = e.dofterm = e.sumtau;
    e.status = -1;
    if (t)
      estepmvt_(pr.x.data(), &n, &p, &g, e.prop.data(), pr.mu.data(), pr.sigma.data(),
                pr.dof.data(), e.tau.data(), e.wt.data(), e.sumtau.data(), e.sumtauwt.data(),
                e.dofterm.data(), &e.loglik, &e.status);
    else
      estepmvn_(pr.x.data(), &n, &p, &g, e.prop.data(), pr.mu.data(), pr.sigma.data(), e.tau.data(),
                e.sumtau.data(), &e.loglik, &e.status);
    // Stops the test on a mismatch, because after a failed reference step its sums are empty and
    // the comparisons below would mean nothing.
    ASSERT_EQ(e.status, ref.status);
    EXPECT_TRUE(close(e.tau, ref.tau, kTol, 1.0));
    EXPECT_TRUE(close(e.loglik, ref.loglik, kTol));
    EXPECT_TRUE(close(e.sumtau, ref.sumtau, kTol));
    EXPECT_TRUE(close(e.prop, ref.prop, kTol));
    if (t) {
      EXPECT_TRUE(close(e.wt, ref.wt, kTol));
      EXPECT_TRUE(close(e.sumtauwt, ref.sumtauwt, kTol));
      EXPECT_TRUE(close(e.dofterm, ref.dofterm, kTol));
    }
  }
}

TEST_P(Blocked, MStepsMatchComponentByComponent) {
  const Size sz = GetParam();
  Problem pr = make_problem(sz.n, sz.p, sz.g, 41u + sz.n);
  const int n = pr.n, p = pr.p, g = pr.g;
  Vec tau, wt;
  soft_weights(n, g, 5u + n, tau, wt);
  Vec size(g), divisor(g);
  for (int i = 0; i < g; ++i) {
    size[i] = divisor[i] = 0.0;
    for (int j = 0; j < n; ++j) {
      size[i] += tau[j + n * i];
      divisor[i] += tau[j + n * i] * wt[j + n * i];
    }
  }
  // Just under the threshold of 2. The component's posteriors are left as they are, so the routine
  // must decide from size alone that it is empty.
  if (g > 2) size[1] = 1.99;  // an empty component among the others
  for (int covtype = 1; covtype <= 5; ++covtype) {
    Vec mu_ref, sigma_ref;
    ref_moments(pr, tau, nullptr, size, size, mu_ref, sigma_ref);
    // The reference uses the library's own getcov_ for the covariance structure. This test
    // therefore checks the moments and how they are passed on, not getcov_ itself.
    getcov_(sigma_ref.data(), size.data(), &n, &p, &g, &covtype);
    Vec mu(p * g, -3.0), sigma(p * p * g, -3.0);
    mstepmvn_(pr.x.data(), &n, &p, &g, &covtype, tau.data(), size.data(), mu.data(), sigma.data());
    EXPECT_TRUE(close(mu, mu_ref, kTol, 1.0)) << "normal, covtype " << covtype;
    EXPECT_TRUE(close_matrices(sigma, sigma_ref, p, g)) << "normal, covtype " << covtype;

    ref_moments(pr, tau, &wt, size, divisor, mu_ref, sigma_ref);
    // With covtype 3 the t reference stays as ref_moments formed it; the other four structures go
    // through getcov_.
    if (covtype != 3) getcov_(sigma_ref.data(), size.data(), &n, &p, &g, &covtype);
    Vec dofterm(g, -40.0), dof(g, 0.0), dof_ref(g, 0.0);
    const double dofmax = 200.0;
    getdof_(&n, &g, size.data(), dofterm.data(), dof_ref.data(), &dofmax);
    mstepmvt_(pr.x.data(), &n, &p, &g, &covtype, tau.data(), wt.data(), size.data(), divisor.data(),
              dofterm.data(), mu.data(), sigma.data(), dof.data());
    EXPECT_TRUE(close(mu, mu_ref, kTol, 1.0)) << "t, covtype " << covtype;
    EXPECT_TRUE(close_matrices(sigma, sigma_ref, p, g)) << "t, covtype " << covtype;
    // mstepmvt_ is not given dofmax, so equality to the last bit also shows that it acts here as
    // getdof_ does with 200.
    EXPECT_EQ(dof, dof_ref);
  }
}

// A few EM iterations against the reference steps chained the same way, for
// a common, an unrestricted and a spherical structure (after the first
// M-step of the last the scale matrices are diagonal).
TEST_P(Blocked, EmLoopsMatchChainedReferenceSteps) {
  const Size sz = GetParam();
  Problem pr = make_problem(sz.n, sz.p, sz.g, 53u + sz.n);
  const int n = pr.n, p = pr.p, g = pr.g, maxit = 4;
  // The reference chain has no convergence test, so the tolerance is zero to keep the routine from
  // stopping before maxit.
  const double tol = 0.0;
  for (int covtype : {1, 3, 5})
    for (bool t : {false, true}) {
      Problem ref = pr;
      Vec lk_ref;
      // The code expected when all maxit iterations run without a failure; a failed E-step
      // replaces it with its own code plus 10, so 3 becomes 13.
      int status_ref = 1;
      for (int it = 0; it < maxit; ++it) {
        const EStep e = ref_estep(ref, t);
        if (e.status != 0) {
          status_ref = e.status + 10;
          break;
        }
        // The recorded value belongs to the parameters that entered the iteration, before the
        // M-step below replaces them.
        lk_ref.push_back(e.loglik);
        ref.prop = e.prop;
        // The M-step must use the sums of this E-step. ref.mu and ref.sigma are overwritten in
        // place and feed the next ref_estep.
        ref_moments(ref, e.tau, t ? &e.wt : nullptr, e.sumtau, t ? e.sumtauwt : e.sumtau, ref.mu,
                    ref.sigma);
        if (t) {
          const double dofmax = 200.0;
          getdof_(&n, &g, e.sumtau.data(), e.dofterm.data(), ref.dof.data(), &dofmax);
        }
        getcov_(ref.sigma.data(), e.sumtau.data(), &n, &p, &g, &covtype);
      }
      // Iterations that were not reached count as 0, as in the zeroed lk below. With n = 1 the
      // first M-step leaves proportion 0, the second E-step fails, and the expected result is one
      // likelihood, three zeros and status 13.
      lk_ref.resize(maxit, 0.0);

      // Fresh copies, since the loops update the parameters in place and each combination must
      // start from the same problem.
      Vec prop = pr.prop, mu = pr.mu, sigma = pr.sigma, dof = pr.dof;
      Vec tau(static_cast<std::size_t>(n) * g), wt(tau.size()), sumtau(g), sumtauwt(g), dofterm(g),
          lk(maxit);
      double loglik = 0;
      int status = -1;
      if (t)
        emmvt_(pr.x.data(), &n, &p, &g, &covtype, prop.data(), mu.data(), sigma.data(), dof.data(),
               tau.data(), wt.data(), sumtau.data(), sumtauwt.data(), dofterm.data(), &loglik,
               lk.data(), &status, &maxit, &tol);
      else
        emmvn_(pr.x.data(), &n, &p, &g, &covtype, prop.data(), mu.data(), sigma.data(), tau.data(),
               sumtau.data(), &loglik, lk.data(), &status, &maxit, &tol);
      const std::string what =
          std::string(t ? "t" : "normal") + ", covtype " + std::to_string(covtype);
      EXPECT_EQ(status, status_ref) << what;
      // Four iterations, each equal to its reference to 1e-12, may compound.
      EXPECT_TRUE(close(lk, lk_ref, 1e-10)) << what;
      EXPECT_TRUE(close(mu, ref.mu, 1e-10, 1.0)) << what;
      for (int i = 0; i < g; ++i) {
        const Vec a(sigma.begin() + p * p * i, sigma.begin() + p * p * (i + 1));
        const Vec b(ref.sigma.begin() + p * p * i, ref.sigma.begin() + p * p * (i + 1));
        EXPECT_TRUE(close(a, b, 1e-10, matrix_scale(ref.sigma, p, i))) << what;
      }
      // The degrees of freedom get a wider tolerance than the other parameters, 1e-8 instead of
      // 1e-10.
      if (t) EXPECT_TRUE(close(dof, ref.dof, 1e-8)) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Blocked, ::testing::ValuesIn(kSizes),
                         [](const auto &info) { return size_name(info.param); });

// A row with no usable component in the middle of the second block: the
// E-step reports 3, the rows before it are posteriors, it and every later row
// hold their log-densities (the later blocks too), and the sums, the
// proportions and (for t) the weights are as the density routine left them.
TEST(BlockedFailure, PosteriorFailureMidBlockLeavesLogDensities) {
  // With p = 3 a block holds 256 rows, so row 300 is at place 44 of the second block (rows 256 to
  // 511), and a third, shorter block follows it.
  Problem pr = make_problem(700, 3, 2, 99u);
  const int n = pr.n, p = pr.p, g = pr.g, bad = 300;
  // One NaN makes the row's distance NaN for both components, so neither is usable.
  pr.x[bad + n * 1] = kNaN;
  for (bool t : {false, true}) {
    Vec den_ref, wt_ref;
    ref_density(pr, t, den_ref, wt_ref);
    Vec tau_ref = den_ref;
    double ll_ref = 0;
    ASSERT_EQ(ref_posterior(tau_ref, n, g, pr.prop, ll_ref), 6);
    // Checks the premise: if posteriors and log-densities agreed in some earlier row, the
    // comparison with tau_ref could not tell which of the two was stored.
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < bad; ++j) ASSERT_NE(tau_ref[j + n * i], den_ref[j + n * i]);

    Vec prop = pr.prop, tau(static_cast<std::size_t>(n) * g, 0.0), wt(tau.size(), 0.0),
        sums(g, -1.0), sumtauwt(g, -1.0), dofterm(g, -1.0);
    double loglik = 0;
    int status = -1;
    if (t)
      estepmvt_(pr.x.data(), &n, &p, &g, prop.data(), pr.mu.data(), pr.sigma.data(), pr.dof.data(),
                tau.data(), wt.data(), sums.data(), sumtauwt.data(), dofterm.data(), &loglik,
                &status);
    else
      estepmvn_(pr.x.data(), &n, &p, &g, prop.data(), pr.mu.data(), pr.sigma.data(), tau.data(),
                sums.data(), &loglik, &status);
    // The E-step reports 3 where gettau_, called directly on the same values further down, reports
    // 6.
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(close(tau, tau_ref, kTol, 1.0));
    EXPECT_TRUE(close(loglik, ll_ref, kTol));
    EXPECT_EQ(prop, pr.prop);
    EXPECT_EQ(sums, Vec(g, -1.0));
    if (t) {
      EXPECT_TRUE(close(wt, wt_ref, kTol));
      EXPECT_EQ(sumtauwt, Vec(g, -1.0));
      EXPECT_EQ(dofterm, Vec(g, -1.0));
    }
    // gettau_ on the same log-densities stops at the same row.
    Vec den = den_ref;
    double ll = 0;
    int s = -1;
    gettau_(den.data(), pr.prop.data(), &ll, &n, &g, &s);
    EXPECT_EQ(s, 6);
    EXPECT_TRUE(close(den, tau_ref, kTol, 1.0));
    EXPECT_TRUE(close(ll, ll_ref, kTol));
  }
}

// Infinite data: the full product spreads an infinity in a later variable to
// every earlier z_r through the zero upper triangle (0 * inf = NaN), and the
// blocked distances do the same.
TEST(BlockedFailure, NonFiniteRowsFollowTheFullProduct) {
  Problem pr = make_problem(20, 3, 2, 7u);
  const int n = pr.n, p = pr.p, g = pr.g;
  pr.x[4 + n * 2] = kInf;   // last variable: NaN through 0 * inf
  // Here no zero of the triangle meets the infinity, as the first column of the factor is full.
  // The distance becomes infinite rather than NaN.
  pr.x[9 + n * 0] = -kInf;  // first variable
  pr.x[13 + n * 1] = kNaN;
  Vec den_ref, wt_ref;
  ref_density(pr, false, den_ref, wt_ref);
  // Confirms that the reference does turn an infinity in the last variable into NaN; otherwise the
  // comparison below would not exercise that case.
  EXPECT_TRUE(std::isnan(den_ref[4]));
  Vec den(static_cast<std::size_t>(n) * g);
  int status = 0;
  denmvn_(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), den.data(), &status);
  EXPECT_TRUE(close(den, den_ref, kTol, 1.0));
}

// ---- kernels ---------------------------------------------------------------------------

double ulps(double a, double b) {
  // Covers equal infinities and zeros of either sign, for which the division below would be of no
  // use.
  if (a == b) return 0.0;
  // The gap from |b| to the next larger double. For b = 1 it is about 2.2e-16, so a result of 1 +
  // 4.4e-16 is two units off.
  const double u = std::nextafter(std::fabs(b), kInf) - std::fabs(b);
  return std::fabs(a - b) / u;
}

TEST(VectorMath, ExpAndLogWithinTwoUnitsOfTheLibraryFunctions) {
  std::mt19937_64 rng(3);
  const int m = 20001;  // not a multiple of four
  Vec x(m), y(m);
  struct Range {
    double lo, hi;
  };
  for (Range r : {Range{-708, 709}, Range{-40, 0}, Range{-1e-3, 1e-3}}) {
    std::uniform_real_distribution<double> u(r.lo, r.hi);
    for (auto &v : x) v = u(rng);
    mvmix::exp_array(x.data(), y.data(), m);
    double worst = 0;
    for (int i = 0; i < m; ++i) worst = std::max(worst, ulps(y[i], std::exp(x[i])));
    EXPECT_LE(worst, 2.0) << "exp on [" << r.lo << ", " << r.hi << "]";
  }
  // The arguments are exponentials of these ranges, so the first spans almost all magnitudes and
  // the other two lie around 1, where the logarithm is close to 0 and a small absolute error is a
  // large relative one.
  for (Range r : {Range{-700, 700}, Range{-1e-6, 1e-6}, Range{-0.7, 0.7}}) {
    std::uniform_real_distribution<double> u(r.lo, r.hi);
    for (auto &v : x) v = std::exp(u(rng));
    mvmix::log_array(x.data(), y.data(), m);
    double worst = 0;
    for (int i = 0; i < m; ++i) worst = std::max(worst, ulps(y[i], std::log(x[i])));
    EXPECT_LE(worst, 2.0) << "log of exp([" << r.lo << ", " << r.hi << "])";
  }
  // Outside the kernels' ranges every value is the library's, in any lane.
  const Vec special{0.0,
                    -0.0,
                    1.0,
                    -1.0,
                    kInf,
                    -kInf,
                    kNaN,
                    1e-310,
                    5e-324,
                    710.0,
                    -707.9,
                    -708.5,
                    -745.0,
                    -746.0,
                    -800.0,
                    709.5,
                    2.2250738585072014e-308};
  // Zero to three leading fillers move every special value through all four positions of a group
  // of four.
  for (std::size_t shift = 0; shift < 4; ++shift) {
    Vec a(shift, 0.5);
    a.insert(a.end(), special.begin(), special.end());
    Vec e(a.size()), l(a.size());
    mvmix::exp_array(a.data(), e.data(), static_cast<mvmix::index_t>(a.size()));
    mvmix::log_array(a.data(), l.data(), static_cast<mvmix::index_t>(a.size()));
    for (std::size_t i = shift; i < a.size(); ++i) {
      const double re = std::exp(a[i]), rl = std::log(a[i]);
      // Inside this range two units of error are allowed; outside it the result must equal the
      // library's. So -707.9 is held to the bound, while -708.5 and 709.5 must match exactly.
      if (a[i] >= -708 && a[i] <= 709)
        EXPECT_LE(ulps(e[i], re), 2.0) << a[i];
      else
        EXPECT_TRUE(e[i] == re || (std::isnan(e[i]) && std::isnan(re))) << "exp " << a[i];
      // The lower limit is the smallest normal double. The subnormal values 1e-310 and 5e-324, the
      // zeros, the negatives and the infinities must match the library exactly.
      if (a[i] >= 2.2250738585072014e-308 && a[i] < kInf)
        EXPECT_LE(ulps(l[i], rl), 2.0) << a[i];
      else
        EXPECT_TRUE(l[i] == rl || (std::isnan(l[i]) && std::isnan(rl))) << "log " << a[i];
    }
  }
}

TEST(MahalanobisBlock, EqualsTheRowByRowProduct) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> z;
  for (int p : {1, 2, 3, 5, 8, 9, 12}) {
    const mvmix::index_t ld = 24;
    Vec linv(p * p, 0.0), y(ld * p), d(ld), zz(ld * p);
    for (int c = 0; c < p; ++c)
      for (int r = c; r < p; ++r) linv[r + p * c] = z(rng);
    for (int c = 0; c < p; ++c)
      for (int r = 0; r < c; ++r) linv[r + p * c] = 1e300;  // never read for finite rows
    for (auto &v : y) v = z(rng);
    // Diagonal: the same sums as the full triangle with zeros below.
    Vec diag(p * p, 0.0), dd(ld), zd(ld * p), dt(ld), zt(ld * p);
    for (int r = 0; r < p; ++r) diag[r + p * r] = linv[r + p * r];
    ASSERT_TRUE(mvmix::lower_is_diagonal(diag.data(), p));
    // With p = 1 there is nothing below the diagonal, so even the random factor counts as
    // diagonal.
    ASSERT_EQ(mvmix::lower_is_diagonal(linv.data(), p), p == 1);
    // The last argument selects the diagonal form. Both calls get the same diagonal matrix, and
    // distances and products must agree to the last bit.
    mvmix::mahalanobis_block(diag.data(), p, y.data(), ld, dd.data(), zd.data(), ld, true);
    mvmix::mahalanobis_block(diag.data(), p, y.data(), ld, dt.data(), zt.data(), ld, false);
    EXPECT_EQ(dd, dt);
    EXPECT_EQ(zd, zt);
    mvmix::mahalanobis_block(linv.data(), p, y.data(), ld, d.data(), zz.data(), ld);
    for (mvmix::index_t j = 0; j < ld; ++j) {
      double dr = 0.0;
      for (int r = 0; r < p; ++r) {
        double zr = 0.0;
        // The columns are added in ascending order, and zr * zr in order of r. The comparisons are
        // exact, so a different order here could fail through rounding alone.
        for (int c = 0; c <= r; ++c) zr += linv[r + p * c] * y[j + ld * c];
        EXPECT_EQ(zz[j + ld * r], zr) << "p " << p << " row " << j;
        dr += zr * zr;
      }
      EXPECT_EQ(d[j], dr) << "p " << p << " row " << j;
    }
  }
  // A centred block: rows past `rows` are zero and have distance 0.
  const int p = 2, n = 5;
  const Vec x{1, 2, 3, 4, 5, 10, 20, 30, 40, 50}, m{1, 10};
  Vec y(8 * p), d(8);
  // Takes three rows from row 2 on: 3, 4, 5 less 1 and 30, 40, 50 less 10. The five places left in
  // each column of length 8 are set to zero.
  mvmix::centre_block(x.data(), n, p, 2, 3, m.data(), y.data(), 8);
  EXPECT_EQ(y, (Vec{2, 3, 4, 0, 0, 0, 0, 0, 20, 30, 40, 0, 0, 0, 0, 0}));
  const Vec id{1, 0, 0, 1};
  mvmix::mahalanobis_block(id.data(), p, y.data(), 8, d.data(), nullptr, 0);
  // With the identity as factor these are plain sums of squares: 4 + 400, 9 + 900 and 16 + 1600.
  // The null pointer shows that the products need not be stored when only distances are wanted.
  EXPECT_EQ(d, (Vec{404, 909, 1616, 0, 0, 0, 0, 0}));
}

}  // namespace
