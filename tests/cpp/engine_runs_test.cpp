// The default search of one model in one call (engine/runs.h): the tie order
// of log-likelihoods, the runs against the same pieces fitted one by one
// (the lead or every run continued), tied starts continued once, starts that
// all fail, an interrupt, and the same search at several numbers of threads
// (the runs made as tasks of the pool).
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/search.h"
#include "engine_fixture.h"
#include "threads/pool.h"

namespace {

using namespace mvmix::engine;
using mvmix::index_t;

// Several starts of a two-component model are searched in one call, and the outcome is compared
// bit for bit with a reference that makes the same choices through separate fits. The reference
// runs each start briefly, ranks the log-likelihoods, keeps one start per tied group and then
// extends the survivors in chunks. That ranking is tested first by itself, since both the choice
// of survivors and the choice of the lead rest on it. The remaining tests cover identical starts,
// failure of all starts and a poll that stops the search.
TEST(EngineRuns, TieOrder) {
  struct Case {
    std::vector<double> ll;
    std::vector<index_t> order;
    // Entry i is the group of order[i], not of ll[i], and groups count from 1.
    std::vector<int> group;
  };
  const double inf = INFINITY;
  // In the second case the gap of 1e-7 is below 1e-8 * 100 = 1e-6, so index 0 precedes index 1
  // although its value is lower. In the chain the third value opens a new group because it lies
  // 3e-8 from the first, even though its neighbour is only 1.5e-8 away.
  const std::vector<Case> cases = {
      {{1.0, 3.0, 2.0}, {1, 2, 0}, {1, 2, 3}},
      // within 1e-8 relative of the group's first: tied, in index order
      {{-100.0, -100.0 + 1e-7, -50.0}, {2, 0, 1}, {1, 2, 2}},
      // -Inf never tied, kept in index order after the finite values
      {{-inf, 1.0, -inf, 2.0, 1.0, -inf}, {3, 1, 4, 0, 2, 5}, {1, 2, 2, 3, 4, 5}},
      // a chain: each value within tol of the next but not of the first
      {{-1.0, -1.0 - 1.5e-8, -1.0 - 3e-8}, {0, 1, 2}, {1, 1, 2}},
      {{}, {}, {}},
  };
  for (const Case &c : cases) {
    std::vector<int> group;
    EXPECT_EQ(tie_order(c.ll, 1e-8, &group), c.order);
    EXPECT_EQ(group, c.group);
  }
}

// Holds the data, model, starts and settings of one search, which a test may alter before running
// it. The sample and the model must exist before the constructor body derives the starts from
// them.
struct Search {
  mvmix_test::EngineSample s = mvmix_test::engine_sample(120, 2, 11);
  Model m;
  std::vector<std::vector<double>> starts;
  RunsControl c;

  explicit Search(int family) : m(mvmix_test::engine_model(family, kUnrestricted, 2, 2)) {
    const std::vector<double> base = mvmix_test::engine_start(s, m);
    // the start, and copies with the means moved apart or together
    for (double shift : {0.0, 0.8, -0.6, 1.7}) {
      std::vector<double> t = base;
      const ParRef par = ref(m, t.data());
      for (int r = 0; r < m.p; ++r) {
        // The two means move in opposite directions, so a shift of 0.8 changes their difference by
        // 1.6 in each variable. The shift of 0 keeps the unchanged start at index 0.
        par.mu[r] += shift;
        par.mu[r + m.p] -= shift;
      }
      starts.push_back(t);
    }
    c.fit.loop.tol = 1e-10;
    c.fit.step.min_size = 0.5;
    // The limit applies to the total over all pieces of a run. At 200 iterations with a chunk of
    // 100, the last piece is cut to 30.
    c.maxit = c.fit.loop.maxit = 230;
  }

  // The same search, one fit per piece.
  std::vector<FitResult> by_pieces() const {
    auto piece = [&](const std::vector<double> &from, int iterations) {
      FitControl fc = c.fit;
      fc.loop.maxit = iterations;
      FitResult r = fit_data(s.x.data(), s.n, nullptr, m, from, fc, nullptr);
      // An extra leading trace entry is dropped, so that joined pieces keep one entry per
      // iteration and the entry at a joint is not counted twice.
      if (static_cast<index_t>(r.loop.trace.size()) > r.loop.iterations)
        r.loop.trace.erase(r.loop.trace.begin());
      return r;
    };
    // Restarts from the last parameters. Trace and counts accumulate, while status, log-likelihood
    // and parameters come from the newer piece; r is replaced last because the lines before still
    // read it.
    auto extend = [&](FitResult &r, int iterations) {
      FitResult next = piece(r.loop.theta, iterations);
      next.loop.trace.insert(next.loop.trace.begin(), r.loop.trace.begin(), r.loop.trace.end());
      next.loop.iterations += r.loop.iterations;
      next.loop.evaluations += r.loop.evaluations;
      r = next;
    };
    // Reaching the iteration limit of a piece does not end a run; it ends on another status or
    // when its total reaches maxit.
    auto done = [&](const FitResult &r) {
      return r.loop.status != kIterationLimit || r.loop.iterations >= c.maxit;
    };
    std::vector<FitResult> first;
    std::vector<double> ll;
    for (const auto &st : starts) {
      first.push_back(piece(st, c.short_iterations));
      // A failed start gets minus infinity, which ranks it after the finite values and keeps it
      // out of ties.
      ll.push_back(first.back().loop.status < kEmpty ? first.back().loglik : -INFINITY);
    }
    std::vector<int> group;
    const std::vector<index_t> o = tie_order(ll, c.tie_tol, &group);
    std::vector<FitResult> runs;
    // Groups start at 1, so 0 cannot match the first one.
    int last = 0;
    // Takes the first start of each group in rank order until enough are chosen. With order {2, 0,
    // 1} and groups {1, 2, 2}, starts 2 and 0 are kept and 1 is skipped.
    for (std::size_t i = 0; i < o.size() && static_cast<int>(runs.size()) < c.continued; ++i)
      if (first[o[i]].loop.status < kEmpty && group[i] != last) {
        last = group[i];
        runs.push_back(first[o[i]]);
      }
    if (c.continue_all) {
      for (FitResult &r : runs)
        while (!done(r)) extend(r, std::min(c.chunk, c.maxit - r.loop.iterations));
      return runs;
    }
    // Each unfinished run first gets half a chunk, 50 or 3 iterations in the test below, before
    // the lead is chosen.
    for (FitResult &r : runs)
      if (!done(r)) extend(r, std::min(c.chunk / 2, c.maxit - r.loop.iterations));
    std::vector<double> fin;
    for (const FitResult &r : runs) fin.push_back(usable_fit(r) ? r.loglik : -INFINITY);
    // fin is parallel to runs, so the best index selects the run directly. The reference lets the
    // lead grow in place without changing the order of runs.
    FitResult &lead = runs[tie_order(fin, c.tie_tol).front()];
    while (!done(lead)) extend(lead, std::min(c.chunk, c.maxit - lead.loop.iterations));
    return runs;
  }
};

// Compares bits rather than values: 0.0 and -0.0 differ, while identical NaNs match. The empty
// check keeps memcmp from being given null pointers.
bool same(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(EngineRuns, SameAsThePiecesOneByOne) {
  for (int family : {kNormal, kT})
    for (int chunk : {100, 6})
      for (bool all : {false, true}) {
        Search q(family);
        // A chunk of 6 forces many restarts, which must not alter a single bit of the result.
        q.c.chunk = chunk;
        q.c.continue_all = all;
        const RunsResult r = run_starts(q.s.x.data(), q.s.n, nullptr, q.m, q.starts, q.c, nullptr);
        const std::vector<FitResult> want = q.by_pieces();
        EXPECT_FALSE(r.interrupted);
        ASSERT_EQ(r.short_status.size(), q.starts.size());
        ASSERT_EQ(r.continued.size(), want.size()) << "family " << family;
        for (std::size_t k = 0; k < want.size(); ++k) {
          const FitResult &a = r.continued[k].fit;
          EXPECT_TRUE(same(a.loop.theta, want[k].loop.theta));
          EXPECT_TRUE(same(a.loop.trace, want[k].loop.trace));
          EXPECT_EQ(a.loglik, want[k].loglik);
          EXPECT_EQ(a.loop.iterations, want[k].loop.iterations);
          EXPECT_EQ(a.loop.evaluations, want[k].loop.evaluations);
          EXPECT_EQ(a.loop.status, want[k].loop.status);
          EXPECT_EQ(a.loop.trace.size(), static_cast<std::size_t>(a.loop.iterations));
          // with continue_all every run taken further ends as the lead does
          if (all) EXPECT_TRUE(a.loop.status != kIterationLimit || a.loop.iterations >= q.c.maxit);
        }
      }
}

// Every result of a search, bit for bit.
void expect_same_search(const RunsResult &a, const RunsResult &b, const std::string &what) {
  EXPECT_EQ(a.interrupted, b.interrupted) << what;
  EXPECT_EQ(a.short_status, b.short_status) << what;
  ASSERT_EQ(a.continued.size(), b.continued.size()) << what;
  for (std::size_t k = 0; k < a.continued.size(); ++k) {
    const FitResult &x = a.continued[k].fit, &y = b.continued[k].fit;
    EXPECT_EQ(a.continued[k].start, b.continued[k].start) << what;
    EXPECT_TRUE(same(x.loop.theta, y.loop.theta)) << what << ", run " << k;
    EXPECT_TRUE(same(x.loop.trace, y.loop.trace)) << what << ", run " << k;
    EXPECT_EQ(std::memcmp(&x.loglik, &y.loglik, sizeof(double)), 0) << what << ", run " << k;
    EXPECT_EQ(x.loop.iterations, y.loop.iterations) << what;
    EXPECT_EQ(x.loop.evaluations, y.loop.evaluations) << what;
    EXPECT_EQ(x.loop.status, y.loop.status) << what;
    EXPECT_EQ(x.repaired, y.repaired) << what;
    EXPECT_EQ(x.dof_bound, y.dof_bound) << what;
  }
}

// Small data: the runs of each phase are tasks of the pool; the search is the
// one thread's, whatever the number of threads. Eight starts, so that some
// threads take several runs and the last round is partly idle.
TEST(EngineRuns, SameAtEveryNumberOfThreads) {
  const int saved = mvmix::thread_count();
  for (int family : {kNormal, kT})
    for (bool all : {false, true}) {
      Search q(family);
      q.c.chunk = 10;  // the lead and every run continued in several pieces
      q.c.continue_all = all;
      const std::vector<std::vector<double>> four = q.starts;
      for (const auto &st : four) {
        std::vector<double> t = st;
        const ParRef par = ref(q.m, t.data());
        par.prop[0] = 0.3;
        par.prop[1] = 0.7;
        q.starts.push_back(t);
      }
      mvmix::set_thread_count(1);
      const RunsResult one = run_starts(q.s.x.data(), q.s.n, nullptr, q.m, q.starts, q.c, nullptr);
      ASSERT_FALSE(one.continued.empty());
      EXPECT_EQ(one.continued.size(), 3u);
      for (int k : {2, 3, 8}) {
        mvmix::set_thread_count(k);
        const RunsResult r = run_starts(q.s.x.data(), q.s.n, nullptr, q.m, q.starts, q.c, nullptr);
        expect_same_search(r, one, "family " + std::to_string(family) + (all ? ", all" : ", lead") +
                                       ", threads " + std::to_string(k));
      }
    }
  mvmix::set_thread_count(saved);
}

TEST(EngineRuns, TiedStartsContinuedOnce) {
  Search q(kNormal);
  // Identical starts give equal log-likelihoods and so form one group, represented by its lowest
  // index.
  q.starts = {q.starts[0], q.starts[0], q.starts[0]};
  const RunsResult r = run_starts(q.s.x.data(), q.s.n, nullptr, q.m, q.starts, q.c, nullptr);
  ASSERT_EQ(r.continued.size(), 1u);
  EXPECT_EQ(r.continued[0].start, 0);
}

TEST(EngineRuns, EveryStartFails) {
  Search q(kNormal);
  q.c.fit.step.min_size = 1e6;  // every component is empty at the first step
  const RunsResult r = run_starts(q.s.x.data(), q.s.n, nullptr, q.m, q.starts, q.c, nullptr);
  for (int st : r.short_status) EXPECT_EQ(st, kEmpty);
  // One run is still returned when nothing is usable, and index order among the failures makes it
  // start 0.
  ASSERT_EQ(r.continued.size(), 1u);
  EXPECT_EQ(r.continued[0].start, 0);
  EXPECT_FALSE(usable_fit(r.continued[0].fit));
}

// The poll (which calls R in the entry) runs on the calling thread only, also
// while the runs are tasks of the pool, and an interrupt at any point ends
// the search interrupted.
TEST(EngineRuns, InterruptEndsTheSearch) {
  const int saved = mvmix::thread_count();
  // On the pool the calling thread polls as often as the schedule lets it:
  // there only an interrupt present from the start is sure to be seen.
  for (int threads : {1, 8})
    for (int after : {0, 30, 60}) {
      if (threads > 1 && after > 0) continue;
      mvmix::set_thread_count(threads);
      Search q(kT);
      int polls = 0;
      bool elsewhere = false;
      const std::thread::id caller = std::this_thread::get_id();
      const std::function<bool()> poll = [&] {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        return ++polls > after;
      };
      const RunsResult r = run_starts(q.s.x.data(), q.s.n, nullptr, q.m, q.starts, q.c, &poll);
      EXPECT_TRUE(r.interrupted) << threads << " threads, after " << after;
      EXPECT_FALSE(elsewhere) << threads << " threads";
    }
  mvmix::set_thread_count(saved);
}

// An interrupt reaches runs that would go on for minutes promptly, also the
// run that the calling thread itself makes as a task of the pool (it asks
// the poll between its E-steps; the other runs see the flag it sets).
TEST(EngineRuns, InterruptReachesLongRunsOnThePool) {
  const int saved = mvmix::thread_count();
  mvmix::set_thread_count(4);
  for (bool all : {false, true}) {
    Search q(kNormal);
    q.c.fit.loop.tol = -1;  // never converged: every run goes on to maxit
    q.c.maxit = q.c.fit.loop.maxit = 100000000;
    q.c.short_iterations = all ? 5 : q.c.maxit;  // interrupted in the short or the long runs
    q.c.continue_all = all;
    const auto begin = std::chrono::steady_clock::now();
    const std::function<bool()> poll = [&] {
      return std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(100);
    };
    const RunsResult r = run_starts(q.s.x.data(), q.s.n, nullptr, q.m, q.starts, q.c, &poll);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_TRUE(r.interrupted);
    EXPECT_LT(seconds, 5.0) << (all ? "every run continued" : "short runs");
  }
  mvmix::set_thread_count(saved);
}

}  // namespace
