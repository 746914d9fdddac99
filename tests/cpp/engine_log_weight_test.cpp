// The skew-t E[log W | x] of the engine against numerical integration over
// the posterior of W, density proportional to
//   w^(m/2 - 1) exp(-w (nu + dO) / 2) Phi(a sqrt(w)).
#include <cmath>

#include <gtest/gtest.h>

#include "engine/skew_t_log_weight.h"
#include "kernel/rmath.h"
#include "r_host.h"

namespace {

// E[log W] by Simpson's rule in t = log w on a wide grid.
double quadrature(double m, double nu, double d_o, double a) {
  const double beta = (nu + d_o) / 2;
  const double centre = std::log(m / (2 * beta));
  const int steps = 200000;
  const double lo = centre - 25.0, hi = centre + 8.0, h = (hi - lo) / steps;
  double z = 0, s = 0;
  for (int k = 0; k <= steps; ++k) {
    const double t = lo + k * h, w = std::exp(t);
    const double lf = (m / 2) * t - w * beta + Rf_pnorm5(a * std::sqrt(w), 0, 1, 1, 1);
    const double f = std::exp(lf - ((m / 2) * centre - m / 2));
    const double c = (k == 0 || k == steps) ? 1 : (k % 2 ? 4 : 2);
    z += c * f;
    s += c * f * t;
  }
  return s / z;
}

TEST(EngineSkewTLogWeight, MatchesQuadrature) {
  mvmix_test::set_r_arithmetic();
  struct Case {
    double p, nu, d_o, a;
  };
  const Case cases[] = {{2, 4, 1.5, 0.8},  {2, 4, 1.5, -2.0}, {3, 10, 0.2, 3.0},
                        {1, 2.5, 6, -0.5}, {5, 30, 9, 1.2},   {2, 150, 3, -4.0},
                        {2, 3, 20, -6.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nu * 1000 + c.a);
    const double m = c.p + c.nu;
    const double s = c.a * std::sqrt(m / (c.nu + c.d_o));
    const double engine = Rf_digamma(m / 2) - std::log((c.nu + c.d_o) / 2) +
                          mvmix::engine::skew_t_log_cdf_slope(s, m);
    EXPECT_NEAR(engine, quadrature(m, c.nu, c.d_o, c.a), 1e-7);
  }
}

TEST(EngineSkewTLogWeight, NoSkewnessIsTheSymmetricValue) {
  // a = 0: Phi(0) is constant and E[log W] = psi(m/2) - log((nu + dO)/2).
  EXPECT_NEAR(mvmix::engine::skew_t_log_cdf_slope(0.0, 7.0), 0.0, 1e-12);
}

}  // namespace
