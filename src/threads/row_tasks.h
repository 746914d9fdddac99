// Loops over the rows of a sample cut into tasks of a fixed number of rows,
// run on the pool. The rows per task are a whole number of the loop's blocks
// and never depend on the number of threads, so a task's rows, and every
// value a task forms from them, are the same for every number of threads.
// Partial sums are kept per task and added by the calling thread in task
// order (merge), which makes the totals independent of the schedule too.
//
// The tasks run in rounds of at most `slots` tasks (the partial results of
// one round are held at once, so their memory does not grow with n); the
// order of the merges, and so every total, is the same for any round size.
#ifndef MVMIX_THREADS_ROW_TASKS_H
#define MVMIX_THREADS_ROW_TASKS_H

#include <cstddef>
#include <functional>
#include <new>

#include "kernel/scratch.h"
#include "threads/pool.h"

namespace mvmix {

// Rows per task at least (rounded up to whole blocks).
constexpr std::ptrdiff_t kRowsPerTask = 2048;
// Samples with fewer rows are handled serially, as one pass over the rows.
constexpr std::ptrdiff_t kThreadedRows = 4096;

inline bool threaded_rows(std::ptrdiff_t n) { return n >= kThreadedRows; }

struct RowTasks {
  RowTasks(std::ptrdiff_t n_, std::ptrdiff_t block)
      : n(n_), rows((kRowsPerTask + block - 1) / block * block), count((n_ + rows - 1) / rows) {}
  std::ptrdiff_t begin(std::ptrdiff_t t) const { return t * rows; }
  std::ptrdiff_t end(std::ptrdiff_t t) const { return n - t * rows < rows ? n : (t + 1) * rows; }
  std::ptrdiff_t n, rows, count;
};

// Runs run(task, slot, worker) for every task, `slots` tasks at a time on
// the pool (slot = the task's place in its round, worker as parallel_for
// gives it, below `workers`), then merge(task, slot) on the calling thread
// for the round's tasks in task order. Stops early when merge returns false
// and then returns false.
template <class Run, class Merge>
bool run_row_tasks(const RowTasks &tasks, std::ptrdiff_t slots, int workers, Run run,
                   Merge merge) {
  if (slots < 1) slots = 1;
  for (std::ptrdiff_t r0 = 0; r0 < tasks.count; r0 += slots) {
    const std::ptrdiff_t m = tasks.count - r0 < slots ? tasks.count - r0 : slots;
    const std::function<void(std::ptrdiff_t, int)> body = [&](std::ptrdiff_t k, int w) {
      run(r0 + k, k, w);
    };
    parallel_for(m, body, nullptr, workers);
    for (std::ptrdiff_t k = 0; k < m; ++k)
      if (!merge(r0 + k, k)) return false;
  }
  return true;
}

// Runs body(j0, j1) over the rows of a sample whose rows are independent of
// each other: in row tasks on the pool for a large sample, else once over
// all n rows.
template <class Body>
void for_row_ranges(std::ptrdiff_t n, std::ptrdiff_t block, Body body) {
  if (!threaded_rows(n)) {
    body(std::ptrdiff_t{0}, n);
    return;
  }
  const RowTasks tasks(n, block);
  run_row_tasks(
      tasks, tasks.count, thread_count(),
      [&](std::ptrdiff_t t, std::ptrdiff_t, int) { body(tasks.begin(t), tasks.end(t)); },
      [](std::ptrdiff_t, std::ptrdiff_t) { return true; });
}

// Sums over the rows in row tasks: fill(j0, j1, out) writes the `size` sums
// of rows j0 .. j1-1 into out; the sums of the tasks are added in task order
// into total (set to them). Returns false, having written nothing, when the
// scratch for the partial sums cannot be had.
template <class Fill>
bool sum_row_tasks(std::ptrdiff_t n, std::ptrdiff_t block, std::size_t size, Fill fill,
                   double *total) {
  const int workers = thread_count();
  const RowTasks tasks(n, block);
  // Partial sums of at most about 64 MiB at once, at least two per worker.
  std::ptrdiff_t slots = static_cast<std::ptrdiff_t>(8388608 / (size > 0 ? size : 1));
  if (slots > 256) slots = 256;
  if (slots < 2 * workers) slots = 2 * workers;
  if (slots > tasks.count) slots = tasks.count;
  Scratch<double> part(size * static_cast<std::size_t>(slots));
  if (!part.ok()) return false;
  for (std::size_t e = 0; e < size; ++e) total[e] = 0.0;
  return run_row_tasks(
      tasks, slots, workers,
      [&](std::ptrdiff_t t, std::ptrdiff_t k, int) {
        fill(tasks.begin(t), tasks.end(t), part.get() + size * static_cast<std::size_t>(k));
      },
      [&](std::ptrdiff_t, std::ptrdiff_t k) {
        const double *pk = part.get() + size * static_cast<std::size_t>(k);
        for (std::size_t e = 0; e < size; ++e) total[e] = total[e] + pk[e];
        return true;
      });
}

// k objects of type T made alike (one per worker or per slot), each from
// the heap; ok() when every one was obtained and is ok().
template <class T>
class Several {
 public:
  Several() = default;
  template <class... A>
  bool make(int k, const A &...a) {
    clear();
    if (k < 1) return false;
    items_ = static_cast<T **>(std::calloc(static_cast<std::size_t>(k), sizeof(T *)));
    if (!items_) return false;
    k_ = k;
    for (int i = 0; i < k; ++i) items_[i] = new (std::nothrow) T(a...);
    return ok();
  }
  ~Several() { clear(); }
  Several(const Several &) = delete;
  Several &operator=(const Several &) = delete;

  bool ok() const {
    if (!items_) return false;
    for (int i = 0; i < k_; ++i)
      if (!items_[i] || !items_[i]->ok()) return false;
    return true;
  }
  int size() const { return k_; }
  T &operator[](std::ptrdiff_t i) const { return *items_[i]; }
  void clear() {
    for (int i = 0; items_ && i < k_; ++i) delete items_[i];
    std::free(items_);
    items_ = nullptr;
    k_ = 0;
  }

 private:
  T **items_ = nullptr;
  int k_ = 0;
};

}  // namespace mvmix

#endif
