// Concurrent calls on disjoint arrays: eight threads at once run whole fits
// (vardofit1) of every family under three covariance structures, then the
// density dispatcher and the skew predictions on the fitted parameters. Every
// output must be bit for bit what the same calls give when run one after the
// other on one thread. A model's default search (run_starts) whose runs are
// tasks of the pool, alone and from several callers at once (the pool taken
// by one, the others' runs made serially), must give the one thread's
// search. The starts' Ward trees, k-means runs and partition moments, which
// the entries make as tasks of the pool, must be those made one after the
// other, and so must the searches of several models with their split-and-
// merge restarts made as tasks (as the searches entry makes them). make
// check-tsan runs these tests under ThreadSanitizer.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kmeans.h"
#include "engine/runs.h"
#include "engine/search.h"
#include "engine/start_moments.h"
#include "engine/ward.h"
#include "engine_fixture.h"
#include "mvmix.h"
#include "threads/pool.h"
#include "r_host.h"
#include "whole_fit.h"

namespace {

using mvmix_test::WholeFit;

// Everything one round of calls writes, doubles and ints apart.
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

Outputs one_round(const mvmix_test::Sample &s) {
  Outputs out;
  for (int family = 1; family <= 4; ++family)
    for (int covtype : {1, 3, 5}) {
      WholeFit f(s.n, s.p, s.g, family, covtype);
      f.run(s.x, s.clust);
      out.add(f.parameters());
      out.add(f.tau);
      out.add(f.ework1);
      out.add(f.lk);
      out.add(std::vector<double>{f.loglik, f.aic, f.bic});
      out.add(f.clust);
      out.add(std::vector<int>{f.status});

      std::vector<double> den(f.tau.size());
      int status = 0;
      ddmix(s.x.data(), &f.n, &f.p, &f.g, &family, f.mu.data(), f.sigma.data(), f.dof.data(),
            f.delta.data(), den.data(), &status);
      out.add(den);
      out.add(std::vector<int>{status});
      if (family >= 3) {
        std::vector<double> post(f.tau.size());
        if (family == 3)
          predmixdamsn_(s.x.data(), &f.n, &f.p, &f.g, f.prop.data(), f.mu.data(),
                        f.sigma.data(), f.delta.data(), post.data(), &status);
        else
          predmixdamst_(s.x.data(), &f.n, &f.p, &f.g, f.prop.data(), f.mu.data(),
                        f.sigma.data(), f.dof.data(), f.delta.data(), post.data(), &status);
        out.add(post);
        out.add(std::vector<int>{status});
      }
    }
  return out;
}

TEST(Concurrency, EightThreadsMatchTheSerialRunBitForBit) {
  mvmix_test::set_r_arithmetic();
  const mvmix_test::Sample sample = mvmix_test::grouped_sample(90, 3, 2, 7);

  const Outputs serial = one_round(sample);
  // The serial fits themselves are sound: every one ended converged or at
  // the iteration limit.
  ASSERT_FALSE(serial.ints.empty());
  for (int family = 1; family <= 4; ++family) {
    WholeFit f(sample.n, sample.p, sample.g, family, 3);
    f.run(sample.x, sample.clust);
    EXPECT_LE(f.status, 1) << "family " << family;
  }

  constexpr int kThreads = 8, kRounds = 3;
  std::vector<std::vector<Outputs>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const mvmix_test::Sample own = sample;  // disjoint input arrays too
      for (int r = 0; r < kRounds; ++r) results[t].push_back(one_round(own));
    });
  for (auto &th : threads) th.join();

  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r)
      EXPECT_TRUE(results[t][r] == serial) << "thread " << t << ", round " << r;
}

// Every number of a default search, doubles and ints apart.
Outputs search_outputs(const mvmix_test::EngineSample &s, int family, bool all) {
  using namespace mvmix::engine;
  const Model m = mvmix_test::engine_model(family, kUnrestricted, s.p, 2);
  const std::vector<double> base = mvmix_test::engine_start(s, m);
  std::vector<std::vector<double>> starts;
  for (double shift : {0.0, 0.8, -0.6, 1.7, 0.3, -1.2}) {
    std::vector<double> t = base;
    const ParRef par = ref(m, t.data());
    for (int r = 0; r < m.p; ++r) par.mu[r] += shift;
    starts.push_back(t);
  }
  RunsControl c;
  c.fit.loop.tol = 1e-10;
  c.fit.step.min_size = 0.5;
  c.maxit = c.fit.loop.maxit = 120;
  c.chunk = 10;
  c.continue_all = all;
  bool seen = false;
  const std::function<bool()> poll = [&seen] { return seen; };  // never interrupts
  const RunsResult r = run_starts(s.x.data(), s.n, nullptr, m, starts, c, &poll);
  Outputs out;
  out.add(r.short_status);
  out.add(std::vector<int>{r.interrupted, static_cast<int>(r.continued.size())});
  for (const StartRun &run : r.continued) {
    out.add(run.fit.loop.theta);
    out.add(run.fit.loop.trace);
    out.add(std::vector<double>{run.fit.loglik});
    out.add(std::vector<int>{static_cast<int>(run.start), run.fit.loop.iterations,
                             run.fit.loop.evaluations, run.fit.loop.status});
  }
  return out;
}

Outputs searches(const mvmix_test::EngineSample &s) {
  Outputs out;
  for (int family : {1, 2})
    for (bool all : {false, true}) {
      const Outputs o = search_outputs(s, family, all);
      out.reals.insert(out.reals.end(), o.reals.begin(), o.reals.end());
      out.ints.insert(out.ints.end(), o.ints.begin(), o.ints.end());
    }
  return out;
}

TEST(Concurrency, DefaultSearchesOnThePoolMatchOneThread) {
  mvmix_test::set_r_arithmetic();
  const int saved = mvmix::thread_count();
  const mvmix_test::EngineSample sample = mvmix_test::engine_sample(150, 3, 5);
  mvmix::set_thread_count(1);
  const Outputs serial = searches(sample);
  mvmix::set_thread_count(8);
  EXPECT_TRUE(searches(sample) == serial) << "alone on the pool";
  constexpr int kCallers = 4;
  std::vector<Outputs> results(kCallers);
  std::vector<std::thread> threads;
  for (int t = 0; t < kCallers; ++t)
    threads.emplace_back([&, t] {
      const mvmix_test::EngineSample own = sample;
      results[t] = searches(own);
    });
  for (auto &th : threads) th.join();
  for (int t = 0; t < kCallers; ++t) EXPECT_TRUE(results[t] == serial) << "caller " << t;
  mvmix::set_thread_count(saved);
}

// The starts' pieces of one sample, made as tasks (task k: tree k, k-means
// run k, the moments of partition k), as the entries make them.
Outputs start_pieces(const mvmix_test::EngineSample &s) {
  constexpr int kPieces = 6, kGroups = 3;
  std::vector<mvmix::engine::WardTree> trees(kPieces);
  std::vector<mvmix::engine::KmeansRun> runs(kPieces);
  std::vector<mvmix::engine::StartMoments> moments(kPieces);
  const std::vector<double> w(static_cast<std::size_t>(s.n), 1.0);
  std::vector<std::vector<int>> labels(kPieces, std::vector<int>(s.n));
  for (int k = 0; k < kPieces; ++k)
    for (int j = 0; j < s.n; ++j) labels[k][j] = 1 + (j * (k + 1) + j / 7) % kGroups;
  mvmix::parallel_for(kPieces, [&](std::ptrdiff_t k, int) {
    // tree k of the first n - 10 k rows (the leading rows of the matrix)
    const int rows = s.n - 10 * static_cast<int>(k);
    std::vector<double> sub(static_cast<std::size_t>(rows) * s.p);
    for (int c = 0; c < s.p; ++c)
      for (int j = 0; j < rows; ++j) sub[j + rows * c] = s.x[j + s.n * c];
    mvmix::engine::ward_tree(sub.data(), rows, s.p, trees[k]);
    std::vector<double> centres(static_cast<std::size_t>(kGroups) * s.p);
    for (int c = 0; c < s.p; ++c)
      for (int l = 0; l < kGroups; ++l)
        centres[l + kGroups * c] = s.x[(5 * k + 40 * l) % s.n + s.n * c];
    runs[k] = mvmix::engine::hartigan_wong(s.x.data(), s.n, s.p, centres.data(), kGroups, 100);
    mvmix::engine::start_moments(s.x.data(), s.n, s.p, w.data(), labels[k].data(), kGroups,
                                 moments[k]);
  });
  Outputs out;
  for (int k = 0; k < kPieces; ++k) {
    out.add(trees[k].merge);
    out.add(trees[k].height);
    out.add(runs[k].labels);
    out.add(runs[k].wss);
    out.add(moments[k].mu);
    out.add(moments[k].scatter);
    out.add(moments[k].m3);
  }
  return out;
}

TEST(Concurrency, StartPiecesOnThePoolMatchOneThread) {
  mvmix_test::set_r_arithmetic();
  const int saved = mvmix::thread_count();
  const mvmix_test::EngineSample sample = mvmix_test::engine_sample(150, 3, 9);
  mvmix::set_thread_count(1);
  const Outputs serial = start_pieces(sample);
  // every tree (2 (rows - 1) merge entries) and k-means run (150 labels) made
  ASSERT_EQ(serial.ints.size(), 2u * (149 + 139 + 129 + 119 + 109 + 99) + 6u * 150);
  mvmix::set_thread_count(8);
  EXPECT_TRUE(start_pieces(sample) == serial);
  mvmix::set_thread_count(saved);
}

// The searches of one model per structure (and a t model), three
// components, from three partitions each, with split-and-merge restarts,
// every model's pieces tasks of the pool, each model going on to its next
// phase when its own pieces have ended.
Outputs model_searches(const mvmix_test::EngineSample &s) {
  using namespace mvmix::engine;
  std::vector<Model> models;
  for (int covtype = kCommon; covtype <= kSpherical; ++covtype)
    models.push_back(mvmix_test::engine_model(kNormal, covtype, s.p, 3));
  models.push_back(mvmix_test::engine_model(kT, kUnrestricted, s.p, 3));
  std::vector<std::vector<int>> partitions(3, std::vector<int>(s.n));
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < s.n; ++j) partitions[k][j] = 1 + (j * (k + 2) + j / 11) % 3;
  std::vector<SearchInput> in(models.size());
  for (std::size_t k = 0; k < models.size(); ++k) {
    in[k].x = s.x.data();
    in[k].model = models[k];
    in[k].partitions = partitions;
    in[k].control.runs.fit.loop.tol = 1e-9;
    in[k].control.runs.fit.step.min_size = 0.5;
    in[k].control.runs.continue_all = models[k].family == kNormal;
    in[k].control.split_merge_rounds = 3;
  }
  std::vector<SearchOutput> found;
  EXPECT_TRUE(search_models(in, s.n, nullptr, found, nullptr));
  Outputs out;
  for (const SearchOutput &o : found) {
    const RunsResult &r = o.result;
    out.add(std::vector<int>{o.made});
    out.add(r.short_status);
    out.add(std::vector<int>{static_cast<int>(r.continued.size())});
    for (const StartRun &run : r.continued) {
      out.add(run.fit.loop.theta);
      out.add(std::vector<double>{run.fit.loglik});
      out.add(std::vector<int>{run.fit.loop.iterations, run.fit.loop.status});
    }
  }
  return out;
}

TEST(Concurrency, ModelSearchesOnThePoolMatchOneThread) {
  mvmix_test::set_r_arithmetic();
  const int saved = mvmix::thread_count();
  const mvmix_test::EngineSample sample = mvmix_test::engine_sample(150, 3, 11);
  mvmix::set_thread_count(1);
  const Outputs serial = model_searches(sample);
  // every model searched: three short runs each
  ASSERT_GE(serial.ints.size(), 6u * 4u);
  mvmix::set_thread_count(8);
  EXPECT_TRUE(model_searches(sample) == serial);
  mvmix::set_thread_count(saved);
}

}  // namespace
