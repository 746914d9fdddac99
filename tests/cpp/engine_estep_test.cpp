// The engine's E-step: sums of two row sets add up to the sums of their
// union, weights multiply the rows' contributions, results do not depend on
// the number of threads, and an interrupt ends a fit with status 2.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "engine/estep.h"
#include "engine/fit.h"
#include "engine/sums.h"
#include "engine_fixture.h"
#include "r_host.h"
#include "threads/pool.h"

namespace {

using namespace mvmix::engine;
using mvmix_test::engine_model;

// Rows [j0, j1) of x as a matrix of their own.
std::vector<double> rows(const mvmix_test::EngineSample &s, int j0, int j1) {
  std::vector<double> out(static_cast<std::size_t>(j1 - j0) * s.p);
  for (int r = 0; r < s.p; ++r)
    for (int j = j0; j < j1; ++j) out[(j - j0) + static_cast<std::size_t>(j1 - j0) * r] = s.x[j + static_cast<std::size_t>(s.n) * r];
  return out;
}

std::vector<double> sums_of(const double *x, int n, const double *w, const Model &m,
                            const std::vector<double> &theta) {
  EStep e(x, n, w, m, true);
  std::vector<double> sums(SumsLayout(m.p, m.g).size());
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.run(theta.data(), sums.data(), nullptr), kOk);
  return sums;
}

TEST(EngineEStep, SumsAddOverRowSets) {
  mvmix_test::set_r_arithmetic();
  const auto s = mvmix_test::engine_sample(5000, 3, 11);  // five row tasks in the whole
  for (int family = 1; family <= 4; ++family) {
    SCOPED_TRACE(family);
    const Model m = engine_model(family, 3, 3, 2);
    const auto theta = mvmix_test::engine_start(s, m);
    const auto all = sums_of(s.x.data(), s.n, nullptr, m, theta);
    const auto a = rows(s, 0, 1234), b = rows(s, 1234, s.n);
    const auto sa = sums_of(a.data(), 1234, nullptr, m, theta);
    const auto sb = sums_of(b.data(), s.n - 1234, nullptr, m, theta);
    for (std::size_t e = 0; e < all.size(); ++e)
      EXPECT_NEAR(sa[e] + sb[e], all[e], 1e-10 * (1 + std::fabs(all[e])));
    // Weight 2 on every row doubles every sum, weight 0 removes the rows.
    std::vector<double> w(s.n, 2.0);
    const auto s2 = sums_of(s.x.data(), s.n, w.data(), m, theta);
    for (std::size_t e = 0; e < all.size(); ++e) EXPECT_NEAR(s2[e], 2 * all[e], 1e-10 * (1 + std::fabs(all[e])));
    for (int j = 0; j < s.n; ++j) w[j] = j < 1234 ? 1.0 : 0.0;
    const auto s0 = sums_of(s.x.data(), s.n, w.data(), m, theta);
    for (std::size_t e = 0; e < all.size(); ++e) EXPECT_NEAR(s0[e], sa[e], 1e-10 * (1 + std::fabs(sa[e])));
  }
}

// Whole engine fits (E-steps on the pool) give the same bits on 1, 3 and 8
// threads. In the Concurrency suite, so that make check-tsan runs it too.
void same_bits_for_every_thread_count(std::initializer_list<int> families) {
  mvmix_test::set_r_arithmetic();
  const auto s = mvmix_test::engine_sample(9000, 2, 12);
  for (int family : families) {
    SCOPED_TRACE(family);
    const Model m = engine_model(family, 3, 2, 2);
    const auto theta = mvmix_test::engine_start(s, m);
    FitControl c;
    c.loop.maxit = 5;
    c.posterior = true;
    std::vector<FitResult> runs;
    for (int k : {1, 3, 8}) {
      mvmix::set_thread_count(k);
      runs.push_back(fit_data(s.x.data(), s.n, nullptr, m, theta, c, nullptr));
    }
    mvmix::set_thread_count(0);
    for (const FitResult &r : runs) {
      ASSERT_EQ(r.loop.theta.size(), runs[0].loop.theta.size());
      EXPECT_EQ(std::memcmp(r.loop.theta.data(), runs[0].loop.theta.data(), r.loop.theta.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(r.loop.trace.data(), runs[0].loop.trace.data(), r.loop.trace.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(r.posterior.data(), runs[0].posterior.data(), r.posterior.size() * sizeof(double)), 0);
      EXPECT_EQ(r.loglik, runs[0].loglik);
    }
  }
}

TEST(Concurrency, EngineSymmetricFitsGiveTheSameBitsForEveryThreadCount) {
  same_bits_for_every_thread_count({1, 2});
}

TEST(EngineEStep, SkewFitsGiveTheSameBitsForEveryThreadCount) {
  same_bits_for_every_thread_count({3, 4});
}

TEST(EngineEStep, InterruptEndsTheFitWithStatus2) {
  mvmix_test::set_r_arithmetic();
  const auto s = mvmix_test::engine_sample(9000, 2, 13);
  const Model m = engine_model(4, 3, 2, 2);
  const auto theta = mvmix_test::engine_start(s, m);
  int polls = 0;
  const std::function<bool()> poll = [&] { return ++polls > 7; };
  FitControl c;
  mvmix::set_thread_count(1);  // one thread: poll runs before every task
  const FitResult r = fit_data(s.x.data(), s.n, nullptr, m, theta, c, &poll);
  mvmix::set_thread_count(0);
  EXPECT_EQ(r.loop.status, kInterrupted);
  EXPECT_TRUE(std::isfinite(r.loglik));
  EXPECT_EQ(r.loop.theta.size(), theta.size());
}

}  // namespace
