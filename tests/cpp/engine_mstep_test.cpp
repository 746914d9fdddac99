// The engine's M-step from sums against a direct weighted computation from
// per-row posteriors, weights and latent moments, and one E- and M-step never
// lowering the log-likelihood for any family and scale structure.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/estep.h"
#include "engine/mstep.h"
#include "engine/sums.h"
#include "kernel/rmath.h"
#include "engine_fixture.h"
#include "r_host.h"

namespace {

using namespace mvmix::engine;
using mvmix_test::engine_model;

// Known row weights, posteriors and latent moments are turned into the sums that the M-step takes,
// and its estimates are compared with a solution computed straight from the rows. The sums are
// centred at arbitrary means while the direct solution works about zero, so agreement also shows
// that the centring is undone. A second test gives the M-step a component that is too small. The
// last test alternates E- and M-steps, where the sums carry both the statistics and the
// log-likelihood of the parameters just used.
TEST(EngineMStep, MatchesDirectWeightedSolution) {
  mvmix_test::set_r_arithmetic();
  const int n = 40, p = 3, g = 2;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.1, 1.0);
  std::normal_distribution<double> z;
  std::vector<double> x(n * p), w(n), tau(n * g), a(n * g), b(n * g), c(n * g);
  for (auto &v : x) v = z(gen);
  for (int j = 0; j < n; ++j) {
    w[j] = u(gen) * 3;
    const double t = u(gen);
    tau[j] = t;
    // The two posteriors of a row add to 1, so the component sizes add to the total weight and the
    // expected proportions add to 1.
    tau[j + n] = 1 - t;
  }
  for (int e = 0; e < n * g; ++e) {
    a[e] = u(gen) + 0.5;
    b[e] = z(gen);
    c[e] = b[e] * b[e] / a[e] + u(gen);  // keeps the 2 x 2 systems positive definite
  }
  for (int family : {1, 3, 4})
    for (int covtype = 1; covtype <= 5; ++covtype) {
      // A failure prints one number for the pair: 43 is family 4 with structure 3.
      SCOPED_TRACE(family * 10 + covtype);
      const Model m = engine_model(family, covtype, p, g);
      const bool skew = m.skew();
      // The centres: any point (the M-step must not depend on it).
      std::vector<double> in(m.size(), 0.0);
      ParRef pin = ref(m, in.data());
      // Writing through pin fills in, which mstep later receives as the current parameters. The
      // means run from -0.4 to 1.1 in steps of 0.3, and the sums below must be centred at these
      // same values.
      for (int e = 0; e < p * g; ++e) pin.mu[e] = 0.3 * e - 0.4;
      for (int k = 0; k < g; ++k) pin.prop[k] = 0.5;
      if (m.heavy())
        for (int k = 0; k < g; ++k) pin.dof[k] = 5;
      // The sums, formed row by row.
      const SumsLayout l(p, g);
      std::vector<double> sums(l.size(), 0.0);
      double total = 0;
      for (int j = 0; j < n; ++j) total += w[j];
      sums[kSumsWeight] = total;
      for (int k = 0; k < g; ++k) {
        double *cs = sums.data() + l.component(k);
        for (int j = 0; j < n; ++j) {
          const double wt = w[j] * tau[j + n * k];
          const double aj = family == 1 ? 1.0 : a[j + n * k];
          // Without skewness b and c count as zero, which removes the delta terms from the sums
          // and from the direct solution alike.
          const double bj = skew ? b[j + n * k] : 0.0, cj = skew ? c[j + n * k] : 0.0;
          cs[SumsLayout::kS0] += wt;
          cs[SumsLayout::kA] += wt * aj;
          cs[SumsLayout::kB] += wt * bj;
          cs[SumsLayout::kC] += wt * cj;
          // A constant -1.2 per unit of weight makes this sum divided by the component size -1.2
          // whatever the data, so the equation for the degrees of freedom is known in advance.
          cs[SumsLayout::kDnu] += wt * (-1.2);
          for (int r = 0; r < p; ++r) {
            const double yr = x[j + n * r] - pin.mu[r + p * k];
            cs[l.xa() + r] += wt * aj * yr;
            cs[l.xb() + r] += wt * bj * yr;
            // Only pairs with s >= r are stored, as the scatter is symmetric: 6 entries for p = 3.
            for (int s = r; s < p; ++s)
              cs[l.xx() + SumsLayout::packed_at(r, s)] += wt * aj * yr * (x[j + n * s] - pin.mu[s + p * k]);
          }
        }
      }
      std::vector<double> out(m.size());
      StepOptions opt;
      const MStepResult res = mstep(m, sums.data(), in.data(), out.data(), opt);
      ASSERT_EQ(res.status, kOk);
      const ParView pv = view(m, out.data());

      // Direct: the weighted normal equations in mu and delta about 0, then
      // the weighted residual scatter, then the structure.
      std::vector<double> scat(p * p * g, 0.0), pooled(p * p, 0.0);
      for (int k = 0; k < g; ++k) {
        double sa = 0, sb = 0, sc = 0, s0 = 0;
        std::vector<double> xa(p, 0.0), xb(p, 0.0);
        for (int j = 0; j < n; ++j) {
          const double wt = w[j] * tau[j + n * k];
          const double aj = family == 1 ? 1.0 : a[j + n * k];
          const double bj = skew ? b[j + n * k] : 0.0, cj = skew ? c[j + n * k] : 0.0;
          s0 += wt, sa += wt * aj, sb += wt * bj, sc += wt * cj;
          for (int r = 0; r < p; ++r) xa[r] += wt * aj * x[j + n * r], xb[r] += wt * bj * x[j + n * r];
        }
        std::vector<double> mu(p), de(p, 0.0);
        for (int r = 0; r < p; ++r) {
          if (skew) {
            // Each variable solves sa mu + sb delta = xa and sb mu + sc delta = xb by Cramer's
            // rule. With sa = 2, sb = 1, sc = 3, xa = 4 and xb = 7, det is 5, mu is 1 and delta is
            // 2. Since c exceeds b * b / a in each row, the Cauchy-Schwarz inequality keeps det
            // positive.
            const double det = sa * sc - sb * sb;
            mu[r] = (sc * xa[r] - sb * xb[r]) / det;
            de[r] = (sa * xb[r] - sb * xa[r]) / det;
          } else {
            mu[r] = xa[r] / sa;
          }
          EXPECT_NEAR(pv.mu[r + p * k], mu[r], 1e-12);
          if (skew) EXPECT_NEAR(pv.delta[r + p * k], de[r], 1e-12);
        }
        // The proportion uses the plain size s0, not sa, which also carries the latent factor a.
        EXPECT_NEAR(pv.prop[k], s0 / total, 1e-14);
        for (int j = 0; j < n; ++j) {
          const double wt = w[j] * tau[j + n * k];
          const double aj = family == 1 ? 1.0 : a[j + n * k];
          const double bj = skew ? b[j + n * k] : 0.0, cj = skew ? c[j + n * k] : 0.0;
          for (int r = 0; r < p; ++r)
            for (int s = 0; s < p; ++s) {
              const double er = x[j + n * r] - mu[r], es = x[j + n * s] - mu[s];
              // This expands the outer product of the residuals after the skewness part is taken
              // off, with b and c standing in for the first and second latent moments. For a = b =
              // c = 1, er = 2, es = 3 and both deltas 1 it gives 6 - 5 + 1 = 2, the same as (2 -
              // 1) * (3 - 1).
              const double v = wt * (aj * er * es - bj * (er * de[s] + de[r] * es) + cj * de[r] * de[s]);
              scat[r + p * s + p * p * k] += v;
              pooled[r + p * s] += v;
            }
        }
        // Structures 3 to 5 have a scale matrix per component, divided by that component's size.
        // Structures 1 and 2 are checked after the loop, once pooled holds the scatter of both
        // components.
        if (covtype >= 3) {
          double tr = 0;
          for (int r = 0; r < p; ++r) tr += scat[r * (p + 1) + p * p * k];
          for (int r = 0; r < p; ++r)
            for (int s = 0; s < p; ++s) {
              double want = scat[r + p * s + p * p * k] / s0;
              if (covtype == kDiagonal && r != s) want = 0;
              // The spherical variance averages the diagonal: a trace of 12 with p = 3 and s0 = 2
              // gives 2.
              if (covtype == kSpherical) want = r == s ? tr / (p * s0) : 0;
              EXPECT_NEAR(pv.sigma[r + p * s + p * p * k], want, 1e-12);
            }
        }
      }
      if (covtype <= 2)
        for (int k = 0; k < g; ++k)
          for (int r = 0; r < p; ++r)
            for (int s = 0; s < p; ++s) {
              // The pooled scatter is divided by the total weight, and the same matrix is expected
              // in the slot of each component.
              const double want = covtype == kCommonDiagonal && r != s ? 0 : pooled[r + p * s] / total;
              EXPECT_NEAR(pv.sigma[r + p * s + p * p * k], want, 1e-12);
            }
      if (m.heavy())
        for (int k = 0; k < g; ++k) {
          // log(nu/2) - psi(nu/2) + 1 - 1.2 = 0 at the root.
          const double nu = pv.dof[k];
          // Checking the residual of the equation avoids the need for a reference value of nu.
          EXPECT_NEAR(std::log(nu / 2) - Rf_digamma(nu / 2) + 1 - 1.2, 0.0, 1e-9);
        }
    }
}

TEST(EngineMStep, EmptyComponentIsReported) {
  const Model m = engine_model(1, 3, 1, 2);
  const SumsLayout l(1, 2);
  std::vector<double> sums(l.size(), 0.0), in(m.size(), 0.0), out(m.size());
  sums[kSumsWeight] = 10;
  // Family 1 has a latent factor of 1, so the size and the a-weighted size are equal. The two
  // sizes, 9.5 and 0.5, add to the total weight of 10.
  sums[l.component(0) + SumsLayout::kS0] = sums[l.component(0) + SumsLayout::kA] = 9.5;
  sums[l.component(1) + SumsLayout::kS0] = sums[l.component(1) + SumsLayout::kA] = 0.5;
  StepOptions opt;
  // The limit lies between the two sizes, so the first component passes and the second does not.
  opt.min_size = 1;
  const MStepResult r = mstep(m, sums.data(), in.data(), out.data(), opt);
  EXPECT_EQ(r.status, kEmpty);
  // Components are reported counting from 1, so 2 means the one at index 1.
  EXPECT_EQ(r.component, 2);
}

TEST(EngineMStep, OneStepNeverLowersTheLogLikelihood) {
  mvmix_test::set_r_arithmetic();
  const auto s = mvmix_test::engine_sample(120, 2, 3);
  for (int family = 1; family <= 4; ++family)
    for (int covtype = 1; covtype <= 5; ++covtype) {
      SCOPED_TRACE(family * 10 + covtype);
      const Model m = engine_model(family, covtype, 2, 2);
      std::vector<double> theta = mvmix_test::engine_start(s, m), next(theta.size());
      EStep e(s.x.data(), s.n, nullptr, m, true);
      ASSERT_TRUE(e.ok());
      std::vector<double> sums(SumsLayout(2, 2).size());
      StepOptions opt;
      // Starting from minus infinity lets the first comparison pass, as the slack leaves the bound
      // at minus infinity.
      double last = -INFINITY;
      for (int it = 0; it < 25; ++it) {
        ASSERT_EQ(e.run(theta.data(), sums.data(), nullptr), kOk);
        // The log-likelihood belongs to the theta given to this E-step, so each pass judges the
        // M-step of the pass before. The slack is relative to allow for rounding: at -500 it is
        // 5e-10.
        EXPECT_GE(sums[kSumsLoglik], last - 1e-12 * std::fabs(last));
        last = sums[kSumsLoglik];
        ASSERT_EQ(mstep(m, sums.data(), theta.data(), next.data(), opt).status, kOk);
        // The new parameters become the input of the next pass, and the old vector is reused as
        // the output buffer.
        theta.swap(next);
      }
    }
}

}  // namespace
