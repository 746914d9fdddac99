// The row loops on the pool: whole fits of every family (vardofit1, with its
// initialisation, E- and M-steps and EM loop), the density dispatcher, the
// posteriors and the skew predictions on a sample large enough for several
// row tasks give the same bits with 1, 2, 3, 8 and 15 threads; and the
// densities of the whole sample are those of its rows evaluated in small
// pieces, which are never threaded. The Concurrency prefix puts the tests
// under ThreadSanitizer (make check-tsan), where every threaded path runs.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"
#include "r_host.h"
#include "threads/pool.h"
#include "whole_fit.h"

namespace {

using mvmix_test::WholeFit;

struct Outputs {
  std::vector<double> reals;
  std::vector<int> ints;
  void add(const std::vector<double> &v) { reals.insert(reals.end(), v.begin(), v.end()); }
  void add(const std::vector<int> &v) { ints.insert(ints.end(), v.begin(), v.end()); }
  bool operator==(const Outputs &o) const {
    return reals.size() == o.reals.size() && ints == o.ints &&
           std::memcmp(reals.data(), o.reals.data(), reals.size() * sizeof(double)) == 0;
  }
};

// Restores the thread count a test changed.
struct CountGuard {
  int saved = mvmix::thread_count();
  ~CountGuard() { mvmix::set_thread_count(saved); }
};

Outputs fits_and_predictions(const mvmix_test::Sample &s, int family, int covtype) {
  Outputs out;
  WholeFit f(s.n, s.p, s.g, family, covtype, 6);
  f.initmaxit = 2;
  f.run(s.x, s.clust);
  out.add(f.parameters());
  out.add(f.tau);
  out.add(f.ework1);
  out.add(f.ework2);
  out.add(f.lk);
  out.add(std::vector<double>{f.loglik, f.aic, f.bic});
  out.add(f.clust);
  out.add(std::vector<int>{f.status});

  std::vector<double> den(f.tau.size());
  int status = 0;
  ddmix(s.x.data(), &f.n, &f.p, &f.g, &family, f.mu.data(), f.sigma.data(), f.dof.data(),
        f.delta.data(), den.data(), &status);
  out.add(den);
  double loglik = 0.0;
  gettau_(den.data(), f.prop.data(), &loglik, &f.n, &f.g, &status);
  out.add(den);
  out.add(std::vector<double>{loglik});
  out.add(std::vector<int>{status});
  if (family >= 3) {
    std::vector<double> post(f.tau.size());
    if (family == 3)
      predmixdamsn_(s.x.data(), &f.n, &f.p, &f.g, f.prop.data(), f.mu.data(), f.sigma.data(),
                    f.delta.data(), post.data(), &status);
    else
      predmixdamst_(s.x.data(), &f.n, &f.p, &f.g, f.prop.data(), f.mu.data(), f.sigma.data(),
                    f.dof.data(), f.delta.data(), post.data(), &status);
    out.add(post);
    out.add(std::vector<int>{status});
  }
  return out;
}

TEST(Concurrency, RowLoopsGiveTheSameBitsForEveryThreadCount) {
  mvmix_test::set_r_arithmetic();
  CountGuard guard;
  const mvmix_test::Sample sample = mvmix_test::grouped_sample(9000, 3, 3, 11);
  for (int family = 1; family <= 4; ++family)
    for (int covtype : {1, 3, 5}) {
      mvmix::set_thread_count(1);
      const Outputs one = fits_and_predictions(sample, family, covtype);
      ASSERT_FALSE(one.reals.empty());
      for (int k : {2, 3, 8, 15}) {
        mvmix::set_thread_count(k);
        EXPECT_TRUE(fits_and_predictions(sample, family, covtype) == one)
            << "family " << family << ", covtype " << covtype << ", " << k << " threads";
      }
    }
}

// ddmix of all rows (threaded) against ddmix of pieces of 3000 rows (serial).
TEST(Concurrency, ThreadedDensitiesAreThoseOfSerialPieces) {
  mvmix_test::set_r_arithmetic();
  CountGuard guard;
  mvmix::set_thread_count(8);
  const mvmix_test::Sample s = mvmix_test::grouped_sample(9000, 3, 3, 5);
  for (int family = 1; family <= 4; ++family) {
    WholeFit f(s.n, s.p, s.g, family, 3, 4);
    f.run(s.x, s.clust);
    // A very large dof for the t families: the skew-t density's calls of
    // R's t distribution function are then deferred on the workers and made
    // on the calling thread.
    if (family == 4) f.dof[1] = 1e301;
    std::vector<double> all(f.tau.size());
    int status = 0;
    ddmix(s.x.data(), &f.n, &f.p, &f.g, &family, f.mu.data(), f.sigma.data(), f.dof.data(),
          f.delta.data(), all.data(), &status);
    ASSERT_EQ(status, 0);
    const int piece = 3000;
    for (int j0 = 0; j0 < s.n; j0 += piece) {
      std::vector<double> xs(static_cast<std::size_t>(piece) * s.p), den(static_cast<std::size_t>(piece) * s.g);
      for (int r = 0; r < s.p; ++r)
        for (int j = 0; j < piece; ++j)
          xs[j + static_cast<std::size_t>(piece) * r] = s.x[j0 + j + static_cast<std::size_t>(s.n) * r];
      int m = piece, st = 0;
      ddmix(xs.data(), &m, &f.p, &f.g, &family, f.mu.data(), f.sigma.data(), f.dof.data(),
            f.delta.data(), den.data(), &st);
      for (int i = 0; i < s.g; ++i)
        EXPECT_EQ(std::memcmp(den.data() + static_cast<std::size_t>(piece) * i,
                              all.data() + j0 + static_cast<std::size_t>(s.n) * i,
                              piece * sizeof(double)),
                  0)
            << "family " << family << ", rows from " << j0 << ", component " << i;
    }
  }
}

}  // namespace
