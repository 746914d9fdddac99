// The normal and t M-step from the sums a loop's E-step forms in its own
// pass over the rows (scatter and centred location sums about the E-step's
// locations), against the row-by-row location and scatter of each
// component. When the locations have moved little the M-step must not read
// the rows at all (they are poisoned here to prove it) and still agree to
// 1e-12, also for data far from the origin; when a location has moved far
// the sums would cancel badly, and the M-step must form
// the scatter from the rows instead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "normal_t/component_sums.h"
#include "normal_t/weighted_moments.h"

namespace {

using Vec = std::vector<double>;
using mvmix::ComponentSums;
using mvmix::index_t;

// |a - b| <= tol * max(|b|, scale), element by element.
::testing::AssertionResult close(const Vec &a, const Vec &b, double tol, double scale) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double bound = tol * std::max(std::fabs(b[i]), scale);
    if (!(std::fabs(a[i] - b[i]) <= bound))
      return ::testing::AssertionFailure()
             << "element " << i << ": " << a[i] << " vs " << b[i] << " (bound " << bound << ")";
  }
  return ::testing::AssertionSuccess();
}

struct Case {
  const char *name;
  double offset;   // added to every observation
  double moved;    // how far the E-step's locations are from the new ones, in standard deviations
  bool rows_read;  // whether the M-step must go back to the rows
};

const Case kCases[] = {
    {"near", 0.0, 0.01, false},
    {"near_far_from_origin", 1e6, 0.3, false},
    {"moved_far", 1e6, 1e4, true},
};

TEST(PassSums, MStepMatchesRowByRowMoments) {
  const int n = 1000, p = 3;  // two blocks of rows, the second one partial
  for (const Case &cs : kCases)
    for (bool t : {false, true})
      for (ComponentSums::Scatter kind :
           {ComponentSums::Scatter::full, ComponentSums::Scatter::diagonal})
        for (int g : {1, 2, 5}) {
          const std::string what =
              std::string(cs.name) + (t ? ", t" : ", normal") +
              (kind == ComponentSums::Scatter::full ? ", full" : ", diagonal") + ", g " +
              std::to_string(g);
          std::mt19937_64 rng(7u + g);
          std::normal_distribution<double> z;
          std::uniform_real_distribution<double> u(0.2, 2.0);
          Vec x(static_cast<std::size_t>(n) * p), tau(static_cast<std::size_t>(n) * g),
              wt(tau.size());
          for (int j = 0; j < n; ++j) {
            const int k = j % g;
            for (int r = 0; r < p; ++r) x[j + n * r] = cs.offset + 3.0 * k + (r + 1) * z(rng);
            double total = 0.0;
            for (int i = 0; i < g; ++i) total += tau[j + n * i] = (i == k ? 5.0 : 0.1) * u(rng);
            for (int i = 0; i < g; ++i) {
              tau[j + n * i] /= total;
              wt[j + n * i] = u(rng);
            }
          }
          const double *w = t ? wt.data() : nullptr;
          Vec size(g, 0.0), divisor(g, 0.0);
          for (int i = 0; i < g; ++i)
            for (int j = 0; j < n; ++j) {
              size[i] += tau[j + n * i];
              divisor[i] += t ? tau[j + n * i] * wt[j + n * i] : tau[j + n * i];
            }

          // Row-by-row references; the E-step's locations are theirs moved.
          Vec mu_ref(p * g), sigma_ref(p * p * g), centre(p * g);
          for (int i = 0; i < g; ++i) {
            mvmix::weighted_location_scatter(x.data(), n, p, tau.data() + n * i,
                                             t ? wt.data() + n * i : nullptr, size[i], divisor[i],
                                             mu_ref.data() + p * i, sigma_ref.data() + p * p * i);
            for (int r = 0; r < p; ++r) centre[r + p * i] = mu_ref[r + p * i] + cs.moved * (r + 1);
            if (kind == ComponentSums::Scatter::diagonal)
              for (int r = 0; r < p; ++r)
                for (int c = 0; c < p; ++c)
                  if (r != c) sigma_ref[r + p * c + p * p * i] = 0.0;
          }

          // The E-step's pass: all components, block by block.
          ComponentSums pass(p, g);
          ASSERT_TRUE(pass.ok());
          std::vector<index_t> all(g);
          for (int i = 0; i < g; ++i) all[i] = i;
          pass.assign(n, tau.data(), w, all.data(), g, kind);
          pass.start_scatter(centre.data(), true);
          const index_t rows = mvmix::block_rows(p);
          for (index_t j0 = 0; j0 < n; j0 += rows)
            pass.add_scatter(x.data(), j0, std::min<index_t>(n, j0 + rows));

          Vec rows_given = x;
          if (!cs.rows_read)
            for (double &v : rows_given) v = std::numeric_limits<double>::quiet_NaN();
          mvmix::MStepWork work(p, g);
          ASSERT_TRUE(work.ok());
          Vec mu(p * g, -1.0), sigma(p * p * g, -1.0);
          mvmix::weighted_moments(rows_given.data(), n, p, g, tau.data(), w, size.data(),
                                  divisor.data(), mu.data(), sigma.data(), &work, &pass,
                                  kind == ComponentSums::Scatter::diagonal);
          EXPECT_TRUE(close(mu, mu_ref, 1e-12, 1.0)) << what;
          for (int i = 0; i < g; ++i) {
            const Vec a(sigma.begin() + p * p * i, sigma.begin() + p * p * (i + 1));
            const Vec b(sigma_ref.begin() + p * p * i, sigma_ref.begin() + p * p * (i + 1));
            EXPECT_TRUE(close(a, b, 1e-12, b[p * p - 1])) << what << ", component " << i;
          }
        }
}

}  // namespace
