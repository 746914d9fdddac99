// The blocked skew-normal and skew-t routines (densities with their latent
// moments, E- and M-steps, EM loops) against straightforward row-by-row
// references on random inputs, for sizes around the block lengths (n not a
// multiple of a block, p = 1, single and many components), with rows far on
// the short side of a strong skewness direction (the skew-t log-scale mend) and a
// row that fails the posterior step in the middle of a later block.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mvmix.h"
#include "r_host.h"
#include "skew_normal/steps.h"
#include "skew_t/steps.h"

extern "C" double Rf_pt(double, double, int, int);

namespace {

using Vec = std::vector<double>;
constexpr double kTol = 1e-12;

// |a - b| <= tol * max(|b|, scale), element by element (NaN must match NaN).
::testing::AssertionResult close(const Vec &a, const Vec &b, double tol, double scale = 0.0) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(b[i]) && std::isnan(a[i])) continue;
    if (a[i] == b[i]) continue;
    const double bound = tol * std::max(std::fabs(b[i]), scale);
    if (!(std::fabs(a[i] - b[i]) <= bound))
      return ::testing::AssertionFailure()
             << "element " << i << ": " << a[i] << " vs " << b[i] << " (bound " << bound << ")";
  }
  return ::testing::AssertionSuccess();
}

// ---- random fixtures ----------------------------------------------------------

struct Problem {
  int n, p, g;
  Vec x, mu, sigma, delta, dof, prop;
};

// Clusters around the locations, skewed along delta; every 97th row is put
// far on the short side of component 0's skewness direction. With strong
// set that component's skewness is large against its scale matrix, so that
// there the skew-t distribution function values underflow.
Problem make_problem(int n, int p, int g, unsigned seed, bool strong = false) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Problem pr{n, p, g, Vec(static_cast<std::size_t>(n) * p), Vec(p * g), Vec(p * p * g), Vec(p * g),
             Vec(g), Vec(g)};
  for (auto &m : pr.mu) m = 2.0 * z(rng) + 10.0;
  for (auto &d : pr.delta) d = 1.5 * z(rng);
  if (strong)
    for (int r = 0; r < p; ++r) pr.delta[r] = u(rng) < 0.5 ? -12.0 : 12.0;
  for (int j = 0; j < n; ++j) {
    const int k = static_cast<int>(u(rng) * g) % g;
    const double w = std::fabs(z(rng));
    const bool far = j % 97 == 50;
    for (int r = 0; r < p; ++r)
      pr.x[j + n * r] = far ? pr.mu[r] - 40.0 * pr.delta[r]
                            : pr.mu[r + p * k] + z(rng) + w * pr.delta[r + p * k];
  }
  for (int i = 0; i < g; ++i) {
    Vec a(p * p);
    for (auto &v : a) v = z(rng);
    double *s = pr.sigma.data() + p * p * i;
    for (int r = 0; r < p; ++r)
      for (int c = 0; c < p; ++c) {
        double acc = r == c ? 0.5 : 0.0;
        for (int k = 0; k < p; ++k) acc += a[r + p * k] * a[c + p * k] / p;
        s[r + p * c] = acc * (1.0 + i) * (strong && i == 0 ? 1e-3 : 1.0);
      }
    pr.dof[i] = i == 0 ? 150.0 : 2.5 + 20.0 * u(rng);
    pr.prop[i] = 0.2 + u(rng);
  }
  double total = 0.0;
  for (double v : pr.prop) total += v;
  for (auto &v : pr.prop) v /= total;
  return pr;
}

// The inverse factor of the upper triangle of a (p x p), its determinant
// and the variables the singularity repair replaced.
std::vector<int> factor(const double *a, int p, Vec &linv, double &det) {
  Vec copy(a, a + p * p);
  linv.assign(p * p, 0.0);
  std::vector<int> singidx(p);
  int info = 0, nsing = 0;
  inverse3_(copy.data(), linv.data(), &det, &p, &info, &nsing, singidx.data());
  EXPECT_EQ(info, 0);
  singidx.resize(nsing);
  return singidx;
}

// z = f y with the full p x p product, in increasing column order.
void product(const Vec &f, int p, const Vec &y, Vec &z) {
  for (int r = 0; r < p; ++r) {
    z[r] = 0.0;
    for (int c = 0; c < p; ++c) z[r] += f[r + p * c] * y[c];
  }
}
double dot(const Vec &a, const Vec &b) {
  double s = 0.0;
  for (std::size_t r = 0; r < a.size(); ++r) s += a[r] * b[r];
  return s;
}

// Omega = S + delta delta^T (upper triangle) of component i, with the
// variables that the repair of S replaces given variance 1e-4 (in single
// precision) and no covariances; fs receives S's inverse factor.
Vec omega(const Problem &pr, int i, Vec &fs) {
  const int p = pr.p;
  Vec s(pr.sigma.begin() + p * p * i, pr.sigma.begin() + p * p * (i + 1));
  double det = 0.0;
  for (int k : factor(s.data(), p, fs, det)) {
    for (int t = 0; t < p; ++t) s[k + p * t] = s[t + p * k] = 0.0;
    s[k + p * k] = 9.999999747378752e-05;
  }
  Vec o(p * p, 0.0);
  const double *d = pr.delta.data() + p * i;
  for (int c = 0; c < p; ++c)
    for (int r = 0; r <= c; ++r) o[r + p * c] = s[r + p * c] + d[r] * d[c];
  return o;
}

// ---- row-by-row references ------------------------------------------------------

double lgam(double z) { return mygammln_(&z); }

struct SnDensity {
  Vec den, eu, eu2;
};

SnDensity ref_sn_density(const Problem &pr) {
  const int n = pr.n, p = pr.p, g = pr.g;
  SnDensity out{Vec(static_cast<std::size_t>(n) * g), Vec(static_cast<std::size_t>(n) * g),
                Vec(static_cast<std::size_t>(n) * g)};
  Vec f, fs, y(p), b(p), a(p), del(p);
  for (int i = 0; i < g; ++i) {
    double det = 0;
    factor(omega(pr, i, fs).data(), p, f, det);
    for (int r = 0; r < p; ++r) del[r] = pr.delta[r + p * i];
    product(f, p, del, a);
    const double t = dot(a, a), s = std::sqrt(1.0 - t);
    const double c = (p * 1.837877066409345) * 0.5 + std::log(det) * 0.5;
    for (int j = 0; j < n; ++j) {
      for (int r = 0; r < p; ++r) y[r] = pr.x[j + n * r] - pr.mu[r + p * i];
      product(f, p, y, b);
      const double d = dot(b, b), m = dot(a, b);
      double z = std::max(m / s, -10.0);
      const double P = mvphin_(&z);
      const double ratio = dnbypn_(&z);
      out.den[j + n * i] = -((0.5 * d - std::log(P + P)) + c);
      out.eu[j + n * i] = m + ratio * s;
      out.eu2[j + n * i] = (m * m + (1.0 - t)) + m * (ratio * s);
    }
  }
  return out;
}

struct StDensity {
  Vec den, ew, dofcontrib, ewu, ewu2, eu;
  int lost = 0;  // rows whose T fell below DBL_MIN
};

StDensity ref_st_density(const Problem &pr, const std::vector<int> &dofflag) {
  const int n = pr.n, p = pr.p, g = pr.g;
  const std::size_t ng = static_cast<std::size_t>(n) * g;
  StDensity out{Vec(ng), Vec(ng), Vec(ng), Vec(ng), Vec(ng), Vec(ng)};
  Vec fs, fo, y(p), oy(p), sy(p), del(p), od(p), sd(p);
  for (int i = 0; i < g; ++i) {
    double det = 0;
    factor(omega(pr, i, fs).data(), p, fo, det);
    for (int r = 0; r < p; ++r) del[r] = pr.delta[r + p * i];
    product(fo, p, del, od);
    product(fs, p, del, sd);
    const double nu = pr.dof[i], m = p + nu, k = dot(sd, sd) + 1.0, sk = std::sqrt(k);
    const double c = lgam(m / 2) - (std::log(nu) + 1.1447298858494002) * p * 0.5 -
                     lgam(nu / 2) - 0.5 * std::log(det);
    const double g1 = std::exp(lgam((m + 1) / 2) - lgam(m / 2));
    const double g2 = std::exp(lgam((m - 1) / 2) - lgam(m / 2));
    double hm = m / 2;
    const double dig = mydigamma_(&hm);
    for (int j = 0; j < n; ++j) {
      const std::size_t e = j + static_cast<std::size_t>(n) * i;
      for (int r = 0; r < p; ++r) y[r] = pr.x[j + n * r] - pr.mu[r + p * i];
      product(fo, p, y, oy);
      product(fs, p, y, sy);
      const double dO = dot(oy, oy), q = dot(od, oy), dS = dot(sy, sy), r = dot(sd, sy);
      const double s = q * std::sqrt(k * m / (nu + dO));
      const double T = Rf_pt(s, m, 1, 0);
      const bool lost = T < DBL_MIN;
      out.lost += lost;
      const double logT = lost ? Rf_pt(s, m, 1, 1) : 0.0;
      out.den[e] = (lost ? logT + M_LN2 : std::log(T + T)) - std::log(dO / nu + 1.0) * m * 0.5 + c;
      const double s2 = s * std::sqrt(2.0 / m + 1.0);
      const double T2 = Rf_pt(s2, m + 2, 1, 0);
      const double ew = lost || T2 < DBL_MIN
                            ? std::exp(Rf_pt(s2, m + 2, 1, 1) - Rf_pt(s, m, 1, 1)) * m / (dO + nu)
                            : T2 * m / (dO + nu) / T;
      const double pr_ =
          lost ? std::exp(std::log((dO + nu) / (nu + dS)) * (m / 2) + std::log(0.39894228040143) -
                          logT)
               : std::pow((dO + nu) / (nu + dS), m / 2) * 0.39894228040143 / T;
      const double h = std::sqrt((nu + dS) / 2), wv = g1 * pr_ / h, rk = r / k;
      out.ew[e] = ew;
      out.ewu[e] = ew * r / k + wv / sk;
      out.ewu2[e] = rk * rk * ew + 1.0 / k + wv * r / k / sk;
      out.eu[e] = r / k + pr_ * g2 * h / sk;
      out.dofcontrib[e] = dofflag[i] == 3 ? 0.0 : dig - std::log((dO + nu) / 2) - m / (dO + nu);
    }
  }
  return out;
}

// Posteriors in place, row by row; returns the status (6 at the first row
// with no usable component, 7 for a sum below 1), leaving that row and the
// later ones alone.
int ref_posterior(Vec &den, int n, int g, const Vec &prop, double &loglik) {
  loglik = 0.0;
  Vec b(g);
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    bool found = false;
    for (int k = 0; k < g; ++k) {
      b[k] = prop[k] > 0 ? std::log(prop[k]) + den[j + n * k] : 0.0;
      if (std::fabs(b[k]) > 0 && (!found || b[k] > s)) {
        s = b[k];
        found = true;
      }
    }
    if (s == 0.0) return 6;
    double sum = 0.0;
    for (int k = 0; k < g; ++k)
      if (prop[k] > 0) sum += b[k] = std::exp(b[k] - s);
    loglik = (std::log(sum) + s) + loglik;
    if (sum < 1.0) return 7;
    for (int k = 0; k < g; ++k) den[j + n * k] = b[k] * (1.0 / sum);
  }
  return 0;
}

// An E-step's outputs: the posteriors in a.den, then per component the sums
// of tau times each listed column.
struct EStep {
  Vec tau;
  std::vector<Vec> cols;  // sn: eu, eu2; st: ew, dofcontrib, ewu, ewu2
  std::vector<Vec> sums;  // sn: sumtau, sumeu2; st: sumtau, sumew, sumewu2, dofterm
  Vec prop;
  double loglik = 0.0;
  int status = 0;
};

EStep ref_estep(const Problem &pr, bool skew_t, const std::vector<int> &dofflag) {
  const int n = pr.n, g = pr.g;
  EStep e;
  std::vector<const Vec *> weighted;
  if (skew_t) {
    StDensity d = ref_st_density(pr, dofflag);
    e.tau = d.den;
    e.cols = {d.ew, d.dofcontrib, d.ewu, d.ewu2};
    weighted = {&e.cols[0], &e.cols[3], &e.cols[1]};
  } else {
    SnDensity d = ref_sn_density(pr);
    e.tau = d.den;
    e.cols = {d.eu, d.eu2};
    weighted = {&e.cols[1]};
  }
  e.prop = pr.prop;
  if (ref_posterior(e.tau, n, g, pr.prop, e.loglik) != 0) {
    e.status = 3;
    return e;
  }
  e.sums.assign(1 + weighted.size(), Vec(g, 0.0));
  for (int i = 0; i < g; ++i) {
    for (int j = 0; j < n; ++j) {
      const double t = e.tau[j + n * i];
      e.sums[0][i] += t;
      for (std::size_t w = 0; w < weighted.size(); ++w)
        e.sums[w + 1][i] += t * (*weighted[w])[j + n * i];
    }
    e.prop[i] = e.sums[0][i] < 2 ? 0.0 : e.sums[0][i] / n;
  }
  return e;
}

double matrix_scale(const Vec &sigma, int p, int i) {
  double m = 0.0;
  for (int r = 0; r < p; ++r) m = std::max(m, std::fabs(sigma[r + p * r + p * p * i]));
  return m;
}

::testing::AssertionResult close_matrices(const Vec &a, const Vec &b, int p, int g, double tol) {
  for (int i = 0; i < g; ++i) {
    const Vec ai(a.begin() + p * p * i, a.begin() + p * p * (i + 1));
    const Vec bi(b.begin() + p * p * i, b.begin() + p * p * (i + 1));
    auto r = close(ai, bi, tol, matrix_scale(b, p, i));
    if (!r) return r << " in component " << i;
  }
  return ::testing::AssertionSuccess();
}

struct Size {
  int n, p, g;
};
// Blocks hold 256 rows for p <= 8, 200 for p = 10, 96 for p = 20.
const Size kSizes[] = {{1, 1, 1},   {7, 1, 2},    {257, 1, 3}, {300, 2, 2},  {513, 3, 5},
                       {1000, 5, 4}, {255, 8, 3}, {401, 10, 6}, {197, 20, 2}, {523, 4, 9}};

class SkewBlocked : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override { mvmix_test::set_r_arithmetic(); }
};

TEST_P(SkewBlocked, DensitiesMatchRowByRow) {
  const Size sz = GetParam();
  const Problem pr = make_problem(sz.n, sz.p, sz.g, 11u + sz.n, true);
  const int n = pr.n, p = pr.p, g = pr.g;
  const std::size_t ng = static_cast<std::size_t>(n) * g;

  const SnDensity sn = ref_sn_density(pr);
  Vec den(ng, -7.0), eu(ng, -7.0), eu2(ng, -7.0), den1(ng, -7.0);
  int status = 42, s1 = 42;
  denmsn2_(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), pr.delta.data(), den.data(),
           eu.data(), eu2.data(), &status);
  denmsn_(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), pr.delta.data(), den1.data(),
          &s1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(den1, den);
  EXPECT_TRUE(close(den, sn.den, kTol, 1.0));
  EXPECT_TRUE(close(eu, sn.eu, kTol, 1.0));
  EXPECT_TRUE(close(eu2, sn.eu2, kTol, 1.0));

  std::vector<int> dofflag(g, 1);
  if (g > 1) dofflag[1] = 3;
  const StDensity st = ref_st_density(pr, dofflag);
  if (n > 50) EXPECT_GT(st.lost, 0) << "no row takes the log-scale path";
  Vec ew(ng, -7.0), dc(ng, -7.0), ewu(ng, -7.0), ewu2(ng, -7.0), eust(ng, -7.0);
  denmst2_(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), pr.dof.data(),
           pr.delta.data(), den.data(), ew.data(), dc.data(), ewu.data(), ewu2.data(), &status,
           dofflag.data());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(close(den, st.den, kTol, 1.0));
  EXPECT_TRUE(close(ew, st.ew, kTol));
  EXPECT_TRUE(close(dc, st.dofcontrib, kTol, 1.0));
  EXPECT_TRUE(close(ewu, st.ewu, kTol, 1.0));
  EXPECT_TRUE(close(ewu2, st.ewu2, kTol, 1.0));
  denmst_(pr.x.data(), &n, &p, &g, pr.mu.data(), pr.sigma.data(), pr.dof.data(), pr.delta.data(),
          den1.data(), &s1);
  EXPECT_EQ(den1, den);
  // denmst3_ adds eu and turns den into posteriors.
  Vec tau(ng, -7.0);
  double loglik = 0.0;
  denmst3_(pr.x.data(), &n, &p, &g, pr.prop.data(), pr.mu.data(), pr.sigma.data(), pr.dof.data(),
           pr.delta.data(), tau.data(), ew.data(), dc.data(), ewu.data(), ewu2.data(),
           eust.data(), &loglik, &status, dofflag.data());
  EXPECT_TRUE(close(eust, st.eu, kTol, 1.0));
  Vec tau_ref = st.den;
  double ll_ref = 0.0;
  const int s_ref = ref_posterior(tau_ref, n, g, pr.prop, ll_ref);
  EXPECT_EQ(status, s_ref == 0 ? 0 : 23);
  EXPECT_TRUE(close(tau, tau_ref, kTol, 1.0));
  EXPECT_TRUE(close(Vec{loglik}, Vec{ll_ref}, kTol));
}

// With a NaN row in a later block (when there is one) the posterior step
// fails there: status 3, the earlier rows posteriors, it and the later rows
// log-densities, the moments complete, the sums and prop untouched.
TEST_P(SkewBlocked, EStepsMatchRowByRow) {
  const Size sz = GetParam();
  for (bool fail : {false, true}) {
    Problem pr = make_problem(sz.n, sz.p, sz.g, 37u + sz.n, true);
    const int n = pr.n, p = pr.p, g = pr.g;
    if (fail) {
      if (n < 300) continue;
      pr.x[290] = std::numeric_limits<double>::quiet_NaN();
    }
    const std::size_t ng = static_cast<std::size_t>(n) * g;
    for (bool skew_t : {false, true}) {
      std::vector<int> dofflag(g, 1);
      if (g > 2) dofflag[2] = 3;
      const EStep ref = ref_estep(pr, skew_t, dofflag);
      ASSERT_EQ(ref.status, fail ? 3 : 0);
      Vec prop = pr.prop, tau(ng, -7.0);
      std::vector<Vec> cols(skew_t ? 4 : 2, Vec(ng, -7.0));
      std::vector<Vec> sums(skew_t ? 4 : 2, Vec(g, -5.0));
      double loglik = 9.0;
      int status = -1;
      if (skew_t)
        estepmst_(pr.x.data(), &n, &p, &g, prop.data(), pr.mu.data(), pr.sigma.data(),
                  pr.dof.data(), pr.delta.data(), tau.data(), cols[0].data(), cols[1].data(),
                  cols[2].data(), cols[3].data(), sums[0].data(), sums[1].data(), sums[2].data(),
                  sums[3].data(), &loglik, &status, dofflag.data());
      else
        estepmsn_(pr.x.data(), &n, &p, &g, prop.data(), pr.mu.data(), pr.sigma.data(),
                  pr.delta.data(), tau.data(), cols[0].data(), cols[1].data(), sums[0].data(),
                  sums[1].data(), &loglik, &status);
      const std::string what = std::string(skew_t ? "skew-t" : "skew-normal") +
                               (fail ? ", failing row" : "");
      ASSERT_EQ(status, ref.status) << what;
      EXPECT_TRUE(close(tau, ref.tau, kTol, 1.0)) << what;
      EXPECT_TRUE(close(Vec{loglik}, Vec{ref.loglik}, kTol)) << what;
      for (std::size_t c = 0; c < cols.size(); ++c)
        EXPECT_TRUE(close(cols[c], ref.cols[c], kTol, 1.0)) << what << ", column " << c;
      if (fail) {
        EXPECT_EQ(prop, pr.prop) << what;
        for (const Vec &s : sums) EXPECT_EQ(s, Vec(g, -5.0)) << what;
        continue;
      }
      EXPECT_TRUE(close(prop, ref.prop, kTol)) << what;
      // The sums in the E-step's order (skew-t: sumtau, sumew, sumewu2, dofterm).
      for (std::size_t s = 0; s < sums.size(); ++s)
        EXPECT_TRUE(close(sums[s], ref.sums[s], kTol, 1.0)) << what << ", sum " << s;
    }
  }
}

// Soft posteriors and E-step-like columns for the M-step tests.
struct MStepInput {
  Vec tau, a, b, c;  // sn: eu, eu2; st: ew, ewu, ewu2
  Vec s0, s1, s2;    // sumtau and the divisors
};

MStepInput mstep_input(const Problem &pr, unsigned seed) {
  const int n = pr.n, g = pr.g;
  std::mt19937_64 rng(seed);
  std::gamma_distribution<double> gam(0.5, 1.0);
  std::uniform_real_distribution<double> u(0.2, 2.0);
  std::normal_distribution<double> z;
  const std::size_t ng = static_cast<std::size_t>(n) * g;
  MStepInput in{Vec(ng), Vec(ng), Vec(ng), Vec(ng), Vec(g, 0.0), Vec(g, 0.0), Vec(g, 0.0)};
  for (int j = 0; j < n; ++j) {
    double total = 0.0;
    for (int k = 0; k < g; ++k) total += in.tau[j + n * k] = gam(rng) + 1e-3;
    for (int k = 0; k < g; ++k) {
      const std::size_t e = j + static_cast<std::size_t>(n) * k;
      in.tau[e] /= total;
      in.a[e] = u(rng) + z(rng);
      in.b[e] = u(rng);
      in.c[e] = in.a[e] * in.a[e] + u(rng);
      in.s0[k] += in.tau[e];
      in.s1[k] += in.tau[e] * in.b[e];
      in.s2[k] += in.tau[e] * in.c[e];
    }
  }
  if (g > 2) in.s0[1] = 1.99;  // an empty component among the others
  if (g > 3) in.s0[2] = 2.0;   // size exactly 2: skew-normal scale matrix zero
  return in;
}

// The blocked M-steps (sums formed in their own pass) against the exported
// ones, which form every sum in its own loop over the rows.
TEST_P(SkewBlocked, MStepsMatchTheExportedSteps) {
  const Size sz = GetParam();
  const Problem pr = make_problem(sz.n, sz.p, sz.g, 41u + sz.n);
  const int n = pr.n, p = pr.p, g = pr.g;
  const MStepInput in = mstep_input(pr, 5u + n);
  mvmix::SkewNormalWork snw(p, g);
  mvmix::SkewTWork stw(p, g);
  ASSERT_TRUE(snw.ok() && stw.ok());
  for (int covtype = 1; covtype <= 5; ++covtype) {
    const std::string what = "covtype " + std::to_string(covtype);
    Vec mu_ref = pr.mu, sigma_ref = pr.sigma, delta_ref = pr.delta;
    mstepmsn_(pr.x.data(), &n, &p, &g, &covtype, in.tau.data(), in.a.data(), in.c.data(),
              in.s0.data(), in.s2.data(), mu_ref.data(), sigma_ref.data(), delta_ref.data());
    Vec mu = pr.mu, sigma = pr.sigma, delta = pr.delta;
    mvmix::skew_normal_mstep(pr.x.data(), &n, &p, &g, &covtype, in.tau.data(), in.a.data(),
                             in.c.data(), in.s0.data(), in.s2.data(), mu.data(), sigma.data(),
                             delta.data(), snw, false);
    EXPECT_TRUE(close(mu, mu_ref, kTol, 1.0)) << "skew-normal, " << what;
    EXPECT_TRUE(close(delta, delta_ref, kTol, 1.0)) << "skew-normal, " << what;
    EXPECT_TRUE(close_matrices(sigma, sigma_ref, p, g, kTol)) << "skew-normal, " << what;

    mu_ref = pr.mu, sigma_ref = pr.sigma, delta_ref = pr.delta;
    mstepmst_(pr.x.data(), &n, &p, &g, &covtype, in.tau.data(), in.b.data(), in.a.data(),
              in.c.data(), in.s0.data(), in.s1.data(), in.s2.data(), mu_ref.data(),
              sigma_ref.data(), delta_ref.data());
    mu = pr.mu, sigma = pr.sigma, delta = pr.delta;
    mvmix::skew_t_mstep(pr.x.data(), &n, &p, &g, &covtype, in.tau.data(), in.b.data(),
                        in.a.data(), in.c.data(), in.s0.data(), in.s1.data(), in.s2.data(),
                        mu.data(), sigma.data(), delta.data(), stw, false);
    EXPECT_TRUE(close(mu, mu_ref, kTol, 1.0)) << "skew-t, " << what;
    EXPECT_TRUE(close(delta, delta_ref, kTol, 1.0)) << "skew-t, " << what;
    EXPECT_TRUE(close_matrices(sigma, sigma_ref, p, g, kTol)) << "skew-t, " << what;
  }
}

// A few EM iterations (whose E-steps form the M-step sums) and the
// initialisation rounds against the reference E-step chained with the
// exported M-steps, for a common, an unrestricted and a spherical structure.
TEST_P(SkewBlocked, EmLoopsMatchChainedReferenceSteps) {
  const Size sz = GetParam();
  const Problem pr = make_problem(sz.n, sz.p, sz.g, 53u + sz.n);
  const int n = pr.n, p = pr.p, g = pr.g, maxit = 4;
  const double tol = 0.0, dofmax = 200.0;
  const std::size_t ng = static_cast<std::size_t>(n) * g;
  for (int covtype : {1, 3, 5})
    for (bool skew_t : {false, true}) {
      const std::vector<int> dofflag(g, 1);
      Problem ref = pr;
      Vec lk_ref;
      int status_ref = 1;
      for (int it = 0; it < maxit; ++it) {
        const EStep e = ref_estep(ref, skew_t, dofflag);
        if (e.status != 0) {
          status_ref = e.status + 10;
          break;
        }
        lk_ref.push_back(e.loglik);
        ref.prop = e.prop;
        if (skew_t) {
          mstepmst_(pr.x.data(), &n, &p, &g, &covtype, e.tau.data(), e.cols[0].data(),
                    e.cols[2].data(), e.cols[3].data(), e.sums[0].data(), e.sums[1].data(),
                    e.sums[2].data(), ref.mu.data(), ref.sigma.data(), ref.delta.data());
          getdof_(&n, &g, e.sums[0].data(), e.sums[3].data(), ref.dof.data(), &dofmax);
        } else {
          mstepmsn_(pr.x.data(), &n, &p, &g, &covtype, e.tau.data(), e.cols[0].data(),
                    e.cols[1].data(), e.sums[0].data(), e.sums[1].data(), ref.mu.data(),
                    ref.sigma.data(), ref.delta.data());
        }
      }
      lk_ref.resize(maxit, 0.0);

      Problem fit = pr;
      Vec tau(ng), c0(ng), c1(ng), c2(ng), c3(ng), s0(g), s1(g), s2(g), s3(g), lk(maxit);
      double loglik = 0;
      int status = -1;
      if (skew_t)
        emmst_(pr.x.data(), &n, &p, &g, &covtype, fit.prop.data(), fit.mu.data(),
               fit.sigma.data(), fit.dof.data(), fit.delta.data(), tau.data(), c0.data(),
               c1.data(), c2.data(), c3.data(), s0.data(), s1.data(), s2.data(), s3.data(),
               &loglik, lk.data(), &status, &maxit, &tol);
      else
        emmsn_(pr.x.data(), &n, &p, &g, &covtype, fit.prop.data(), fit.mu.data(),
               fit.sigma.data(), fit.delta.data(), tau.data(), c0.data(), c1.data(), s0.data(),
               s1.data(), &loglik, lk.data(), &status, &maxit, &tol);
      const std::string what =
          std::string(skew_t ? "skew-t" : "skew-normal") + ", covtype " + std::to_string(covtype);
      EXPECT_EQ(status, status_ref) << what;
      // Four iterations, each equal to its reference to 1e-12, may compound.
      EXPECT_TRUE(close(lk, lk_ref, 1e-10)) << what;
      EXPECT_TRUE(close(fit.mu, ref.mu, 1e-10, 1.0)) << what;
      EXPECT_TRUE(close(fit.delta, ref.delta, 1e-10, 1.0)) << what;
      EXPECT_TRUE(close_matrices(fit.sigma, ref.sigma, p, g, 1e-10)) << what;
      if (skew_t) EXPECT_TRUE(close(fit.dof, ref.dof, 1e-8)) << what;
    }
}

std::string size_name(const Size &s) {
  return "n" + std::to_string(s.n) + "_p" + std::to_string(s.p) + "_g" + std::to_string(s.g);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SkewBlocked, ::testing::ValuesIn(kSizes),
                         [](const auto &info) { return size_name(info.param); });

}  // namespace
