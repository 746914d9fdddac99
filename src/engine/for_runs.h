// Independent runs made one after the other or as tasks of the pool, with
// the caller's interrupt check kept on the calling thread.
#ifndef MVMIX_ENGINE_FOR_RUNS_H
#define MVMIX_ENGINE_FOR_RUNS_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

#include "threads/pool.h"

namespace mvmix::engine {

// Makes run(k, poll) for k = 0 .. count-1; run returns false when it was
// interrupted. Serially, in order, with the caller's poll, stopping at the
// first interrupted run. On the pool the tasks' poll reads a flag: the
// caller's poll (which calls R) runs on the calling thread only, where the
// pool runs it while it waits and where a task run by the calling thread
// asks it between its E-steps; either sets the flag, which every other run
// sees at its next E-step. Returns false when a run was interrupted.
template <class Run>
bool for_runs(std::size_t count, bool pooled, const std::function<bool()> *poll, Run run) {
  if (!pooled) {
    for (std::size_t k = 0; k < count; ++k)
      if (!run(k, poll)) return false;
    return true;
  }
  std::atomic<bool> stop{false}, cut{false};
  const std::thread::id caller = std::this_thread::get_id();
  const std::function<bool()> task_poll = [&] {
    if (stop.load(std::memory_order_relaxed)) return true;
    if (std::this_thread::get_id() != caller || !(*poll)()) return false;
    stop.store(true, std::memory_order_relaxed);
    return true;
  };
  const std::function<bool()> wait_poll = [&] {
    if (!stop.load(std::memory_order_relaxed) && (*poll)())
      stop.store(true, std::memory_order_relaxed);
    return stop.load(std::memory_order_relaxed);
  };
  const bool all = parallel_for(
      static_cast<std::ptrdiff_t>(count),
      [&](std::ptrdiff_t k, int) {
        if (!run(static_cast<std::size_t>(k), poll ? &task_poll : nullptr))
          cut.store(true, std::memory_order_relaxed);
      },
      poll ? &wait_poll : nullptr);
  // The caller polls between the E-steps of its own runs and every 20 ms
  // while it waits: where the workers made every run in less, an interrupt
  // that came meanwhile is asked for once more, so that it is not lost.
  if (poll && all && !cut.load() && !stop.load() && (*poll)()) stop.store(true);
  return all && !cut.load() && !stop.load();
}

}  // namespace mvmix::engine

#endif
