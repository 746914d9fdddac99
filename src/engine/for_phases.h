// Several models' searches made in phases on the pool, each model going on
// to its next phase as soon as its own phase has ended.
//
// A model (Phases) says whether it is done, how many pieces its current
// phase has (tasks), makes piece k (task(k, poll), false when interrupted)
// and, once every piece of the phase has ended, decides its next phase
// (advance). A driver that waited for the phase of every model before
// going on would leave threads idle behind the longest piece of each
// phase; here the pieces of every model's current phase wait in one queue,
// the models earliest in `order` first, and the thread that ends a phase's
// last piece makes its model's advance and queues the next phase's pieces.
// A model's pieces and decisions are the same, in the same order, however
// the threads take them, so its search does not depend on their number.
#ifndef MVMIX_ENGINE_FOR_PHASES_H
#define MVMIX_ENGINE_FOR_PHASES_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "threads/pool.h"

namespace mvmix::engine {

// The caller's poll (which calls R) runs on the calling thread only:
// between the E-steps of the pieces it makes, and every 20 ms while it
// waits for pieces; when it says stop, the pieces not yet begun are left
// and the others see it at their next E-step. Returns false when a piece
// was interrupted. order: the models' indices, first the first to run.
template <class Phases>
bool for_phases(std::vector<Phases> &models, const std::vector<std::size_t> &order,
                const std::function<bool()> *poll) {
  using Piece = std::pair<std::size_t, std::size_t>;  // (rank in order, task)
  std::priority_queue<Piece, std::vector<Piece>, std::greater<Piece>> queue;
  std::vector<std::size_t> left(models.size(), 0);  // pieces of a model's phase not yet ended
  std::size_t active = 0;                           // models not done
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  bool cut = false;
  std::exception_ptr failure;
  const std::thread::id caller = std::this_thread::get_id();

  // (with the mutex held) the model's next phase with pieces queued, the
  // phases without any decided at once
  const auto settle = [&](std::size_t rank) {
    Phases &model = models[order[rank]];
    while (!model.done() && model.tasks() == 0) model.advance();
    if (model.done()) {
      --active;
      return;
    }
    left[order[rank]] = model.tasks();
    for (std::size_t t = 0; t < model.tasks(); ++t) queue.emplace(rank, t);
  };

  const std::function<bool()> task_poll = [&] {
    if (stop.load(std::memory_order_relaxed)) return true;
    if (std::this_thread::get_id() != caller || !(*poll)()) return false;
    stop.store(true);
    std::lock_guard<std::mutex> lock(mutex);
    wake.notify_all();
    return true;
  };

  const auto work = [&](std::ptrdiff_t, int) {
    const bool polls = poll && std::this_thread::get_id() == caller;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop.load() && active > 0) {
      if (queue.empty()) {
        wake.wait_for(lock, std::chrono::milliseconds(20));
        if (polls && !stop.load()) {
          lock.unlock();
          const bool asked = (*poll)();
          lock.lock();
          if (asked) {
            stop.store(true);
            wake.notify_all();
          }
        }
        continue;
      }
      const Piece piece = queue.top();
      queue.pop();
      lock.unlock();
      bool made = false;
      std::exception_ptr thrown;
      try {
        made = models[order[piece.first]].task(piece.second, poll ? &task_poll : nullptr);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      if (thrown || !made) {
        if (thrown && !failure) failure = thrown;
        if (!thrown) cut = true;
        stop.store(true);
        wake.notify_all();
        break;
      }
      if (--left[order[piece.first]] == 0) {
        try {
          models[order[piece.first]].advance();
          settle(piece.first);
        } catch (...) {
          // (the other threads must not wait for this model's next phase)
          if (!failure) failure = std::current_exception();
          stop.store(true);
          wake.notify_all();
          break;
        }
        wake.notify_all();
      }
    }
    wake.notify_all();
  };

  {
    std::lock_guard<std::mutex> lock(mutex);
    active = models.size();
    for (std::size_t rank = 0; rank < order.size(); ++rank) settle(rank);
  }
  const bool all = parallel_for(static_cast<std::ptrdiff_t>(loop_threads()), work);
  if (failure) std::rethrow_exception(failure);
  // The caller polls between the E-steps of its own pieces and every 20 ms
  // while it waits: where the workers made every piece in less, an
  // interrupt that came meanwhile is asked for once more, so that it is
  // not lost.
  if (poll && all && !cut && !stop.load() && (*poll)()) stop.store(true);
  return all && !cut && !stop.load();
}

}  // namespace mvmix::engine

#endif
