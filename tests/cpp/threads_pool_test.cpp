// The pool of worker threads: every task runs exactly once, on a worker
// number no other running task has and below the count in force; the count
// can change between loops; poll runs on the calling thread only and can
// cancel a loop, which then returns false after its running tasks; a loop
// from inside a task, or while another caller has the pool, runs on its own
// thread; an exception in a task reaches the caller; a smaller count joins
// idle workers at once. The Concurrency prefix puts these tests under
// ThreadSanitizer (make check-tsan).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <dirent.h>
#endif

#include "threads/pool.h"

namespace {

using mvmix::parallel_for;

// Restores the thread count a test changed.
struct CountGuard {
  int saved = mvmix::thread_count();
  ~CountGuard() { mvmix::set_thread_count(saved); }
};

// Runs ntasks tasks with `threads` threads; checks each ran once, on a worker
// number below the count that no other running task had.
void check_loop(int threads, std::ptrdiff_t ntasks) {
  ASSERT_EQ(mvmix::set_thread_count(threads), threads);
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(ntasks));
  std::vector<std::atomic<int>> inside(static_cast<std::size_t>(threads));
  std::atomic<int> clashes{0}, out_of_range{0};
  const bool all = parallel_for(ntasks, [&](std::ptrdiff_t t, int w) {
    if (w < 0 || w >= threads) {
      ++out_of_range;
      return;
    }
    if (inside[w].fetch_add(1) != 0) ++clashes;
    volatile double s = 0;
    for (int k = 0; k < 2000; ++k) s = s + k * 1e-3;
    ++runs[t];
    inside[w].fetch_sub(1);
  });
  EXPECT_TRUE(all);
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(out_of_range.load(), 0);
  for (std::ptrdiff_t t = 0; t < ntasks; ++t) EXPECT_EQ(runs[t].load(), 1) << "task " << t;
}

TEST(Concurrency, PoolRunsEveryTaskOnceOnDistinctWorkersAcrossCountChanges) {
  CountGuard guard;
  for (int threads : {1, 2, 3, 8, 15, 4, 1, 15})
    for (std::ptrdiff_t ntasks : {1, 2, 7, 100, 1000}) check_loop(threads, ntasks);
}

TEST(Concurrency, PoolUsesAtMostMaxWorkers) {
  CountGuard guard;
  mvmix::set_thread_count(8);
  std::atomic<int> too_high{0};
  EXPECT_TRUE(parallel_for(
      500, [&](std::ptrdiff_t, int w) { too_high += w >= 3; }, nullptr, 3));
  EXPECT_EQ(too_high.load(), 0);
}

TEST(Concurrency, PollRunsOnTheCallerAndCancelsTheLoop) {
  CountGuard guard;
  mvmix::set_thread_count(4);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> started{0};
  int polls = 0;
  bool foreign = false;
  const std::function<bool()> poll = [&] {
    foreign = foreign || std::this_thread::get_id() != caller;
    ++polls;
    return started.load() >= 20;
  };
  const bool all = parallel_for(
      100000,
      [&](std::ptrdiff_t, int) {
        ++started;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      },
      &poll);
  EXPECT_FALSE(all);
  EXPECT_FALSE(foreign);
  EXPECT_GT(polls, 0);
  EXPECT_LT(started.load(), 100000);
  // The pool is usable again.
  check_loop(4, 200);
}

TEST(Concurrency, NestedAndConcurrentLoopsRunOnTheirOwnThread) {
  CountGuard guard;
  mvmix::set_thread_count(6);
  std::atomic<int> inner_nonzero{0}, inner_runs{0}, inner_width{0};
  EXPECT_EQ(mvmix::loop_threads(), 6);
  EXPECT_TRUE(parallel_for(12, [&](std::ptrdiff_t, int) {
    inner_width += mvmix::loop_threads() != 1;
    parallel_for(5, [&](std::ptrdiff_t, int w) {
      inner_nonzero += w != 0;
      ++inner_runs;
    });
  }));
  EXPECT_EQ(inner_runs.load(), 60);
  EXPECT_EQ(inner_nonzero.load(), 0);
  EXPECT_EQ(inner_width.load(), 0);  // a loop started in a task has one thread

  // Four callers at once: each loop's tasks all run, whoever has the pool.
  std::vector<std::thread> callers;
  std::vector<long> sums(4, 0);
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      std::vector<long> part(300, 0);
      for (int r = 0; r < 20; ++r) {
        parallel_for(300, [&](std::ptrdiff_t t, int) { part[t] = t; });
        for (long v : part) sums[c] += v;
      }
    });
  for (auto &t : callers) t.join();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(sums[c], 20L * 299 * 300 / 2);
}

TEST(Concurrency, TaskExceptionReachesTheCaller) {
  CountGuard guard;
  mvmix::set_thread_count(4);
  EXPECT_THROW(parallel_for(1000,
                            [&](std::ptrdiff_t t, int) {
                              if (t == 500) throw std::runtime_error("task");
                            }),
               std::runtime_error);
  check_loop(4, 100);
}

TEST(Concurrency, StoppedPoolStartsAgain) {
  CountGuard guard;
  check_loop(5, 100);
  mvmix::stop_threads();
  check_loop(5, 100);
}

#if defined(__linux__)
// Threads of this process, from /proc.
int process_threads() {
  int k = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') ++k;
    closedir(d);
  }
  return k;
}

// The count once it is `expected`, or after a second. A joined thread has
// finished, but the kernel may list it for a moment longer (the join wakes
// when the thread releases its memory, a little before its entry goes).
int threads_settled_at(int expected) {
  for (int i = 0; i < 200 && process_threads() != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return process_threads();
}

TEST(Concurrency, SmallerCountJoinsIdleWorkersAtOnce) {
  CountGuard guard;
  check_loop(6, 100);
  const int with_six = process_threads();
  mvmix::set_thread_count(2);
  EXPECT_EQ(threads_settled_at(with_six - 4), with_six - 4);
  check_loop(2, 100);
  mvmix::set_thread_count(6);  // started again by the next loop only
  EXPECT_EQ(process_threads(), with_six - 4);
  check_loop(6, 100);
  EXPECT_EQ(process_threads(), with_six);
}
#endif

TEST(ThreadCount, DefaultIsCappedByTheEnvironment) {
  CountGuard guard;
  const int plain = mvmix::default_thread_count();
  EXPECT_GE(plain, 1);
  EXPECT_LE(plain, static_cast<int>(std::thread::hardware_concurrency() > 0
                                        ? std::thread::hardware_concurrency()
                                        : 1));
  setenv("MVMIX_THREADS", "1", 1);
  EXPECT_EQ(mvmix::default_thread_count(), 1);
  EXPECT_EQ(mvmix::set_thread_count(0), 1);
  unsetenv("MVMIX_THREADS");
  setenv("OMP_THREAD_LIMIT", "2", 1);
  EXPECT_EQ(mvmix::default_thread_count(), plain < 2 ? plain : 2);
  unsetenv("OMP_THREAD_LIMIT");
  setenv("MVMIX_THREADS", "junk", 1);
  EXPECT_EQ(mvmix::default_thread_count(), plain);
  unsetenv("MVMIX_THREADS");
  EXPECT_EQ(mvmix::set_thread_count(0), plain);
  EXPECT_EQ(mvmix::set_thread_count(7), 7);
  EXPECT_EQ(mvmix::thread_count(), 7);
}

}  // namespace
