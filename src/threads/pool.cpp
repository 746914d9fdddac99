// The pool of std::thread workers.
//
// One State holds the workers and the loop they are working on. A loop is
// published under the state's mutex (job, generation); each worker whose
// number is below the loop's width wakes, takes tasks from the loop's atomic
// counter until none is left (or the loop is cancelled) and reports back
// through `busy`. The calling thread takes tasks from the same counter as
// worker 0, then waits until no worker is busy, running poll between its own
// tasks and every 20 ms while it waits. Only one loop uses the workers at a
// time (use_); a loop that finds them taken, or starts inside a task, runs
// serially on its own thread.
//
// A smaller thread count joins the workers beyond it at once when the pool
// is idle (the package's unload hook asks for one thread this way: R does not
// look up R_unload_mvmix in a library without dynamic symbols).
//
// The state is created on the first loop that needs workers. In a child of
// fork() the parent's workers do not exist: the child leaves the parent's
// state alone (it is never touched again) and starts its own. At unload
// (stop_threads) and in the static destructor the workers are told to stop
// and joined; on Windows, where the other threads of a process that is
// exiting are already gone, the destructor leaves them.
#include "threads/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace mvmix {
namespace {

using Body = std::function<void(std::ptrdiff_t, int)>;

// One parallel loop, on the calling thread's stack while it runs.
struct Job {
  const Body *body = nullptr;
  std::ptrdiff_t ntasks = 0;
  int width = 1;  // threads taking part, the caller included
  std::atomic<std::ptrdiff_t> next{0};
  std::atomic<std::ptrdiff_t> done{0};
  std::atomic<bool> cancel{false};
  std::mutex error_mutex;
  std::exception_ptr error;
};

thread_local bool in_task = false;

// Runs tasks of the job until none is left or it is cancelled.
void run_tasks(Job &job, int worker) {
  const bool outer = in_task;
  in_task = true;
  while (!job.cancel.load(std::memory_order_relaxed)) {
    const std::ptrdiff_t t = job.next.fetch_add(1, std::memory_order_relaxed);
    if (t >= job.ntasks) break;
    try {
      (*job.body)(t, worker);
    } catch (...) {
      std::lock_guard<std::mutex> lock(job.error_mutex);
      if (!job.error) job.error = std::current_exception();
      job.cancel.store(true, std::memory_order_relaxed);
    }
    job.done.fetch_add(1, std::memory_order_relaxed);
  }
  in_task = outer;
}

class State {
 public:
  // Makes the workers number want - 1 (numbers 1 .. want-1). Called with
  // use_ held, so no loop is running. Returns the width now available.
  int resize(int want) {
    const int have = static_cast<int>(threads_.size()) + 1;
    if (want < have) {
      {
        std::lock_guard<std::mutex> lock(m_);
        keep_ = want - 1;
      }
      wake_.notify_all();
      for (int w = have - 1; w >= want; --w) {
        threads_.back().join();
        threads_.pop_back();
      }
      return want;
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      keep_ = want - 1;
    }
    for (int w = have; w < want; ++w) {
      if (!spawn(w)) break;
    }
    return static_cast<int>(threads_.size()) + 1;
  }

  // Runs the job on the workers and the calling thread.
  void run(Job &job, const std::function<bool()> *poll) {
    {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &job;
      ++generation_;
    }
    wake_.notify_all();
    auto last = std::chrono::steady_clock::now();
    const auto every = std::chrono::milliseconds(20);
    auto poll_now = [&] {
      if (poll && !job.cancel.load(std::memory_order_relaxed) && (*poll)())
        job.cancel.store(true, std::memory_order_relaxed);
      last = std::chrono::steady_clock::now();
    };
    // The caller's share, with poll between its tasks.
    in_task = true;
    while (!job.cancel.load(std::memory_order_relaxed)) {
      const std::ptrdiff_t t = job.next.fetch_add(1, std::memory_order_relaxed);
      if (t >= job.ntasks) break;
      try {
        (*job.body)(t, 0);
      } catch (...) {
        std::lock_guard<std::mutex> lock(job.error_mutex);
        if (!job.error) job.error = std::current_exception();
        job.cancel.store(true, std::memory_order_relaxed);
      }
      job.done.fetch_add(1, std::memory_order_relaxed);
      in_task = false;
      if (poll && std::chrono::steady_clock::now() - last >= every) poll_now();
      in_task = true;
    }
    in_task = false;
    std::unique_lock<std::mutex> lock(m_);
    while (!finished_.wait_for(lock, every, [&] { return busy_ == 0; })) {
      lock.unlock();
      poll_now();
      lock.lock();
    }
    job_ = nullptr;
  }

  // Stops and joins every worker.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
    threads_.clear();
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = false;
  }

  // The workers plus the calling thread.
  int width() const { return static_cast<int>(threads_.size()) + 1; }

  // Gives the workers up without joining them (their threads are gone).
  void abandon() {
    for (std::thread &t : threads_) t.detach();
    threads_.clear();
  }

  std::mutex use_;  // held by the loop that has the workers

 private:
  bool spawn(int w) {
#if !defined(_WIN32)
    // Workers block every signal, so that signals (an interrupt) reach the
    // thread that runs R.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
#endif
    bool ok = true;
    try {
      threads_.emplace_back([this, w] { work(w); });
    } catch (...) {
      ok = false;
    }
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    return ok;
  }

  void work(int w) {
    std::unique_lock<std::mutex> lock(m_);
    unsigned long long seen = generation_;
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || w > keep_ || generation_ != seen; });
      if (stopping_ || w > keep_) return;
      seen = generation_;
      Job *job = job_;
      if (!job || w >= job->width) continue;
      ++busy_;
      lock.unlock();
      run_tasks(*job, w);
      lock.lock();
      if (--busy_ == 0) finished_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, finished_;
  std::vector<std::thread> threads_;
  Job *job_ = nullptr;
  unsigned long long generation_ = 0;
  int busy_ = 0;
  int keep_ = 0;  // workers numbered above it stop
  bool stopping_ = false;
};

// The pool's global state: the thread count in force and the workers.
class Pool {
 public:
  ~Pool() {
    std::lock_guard<std::mutex> lock(m_);
    if (!state_) return;
#if defined(_WIN32)
    state_->abandon();
#else
    if (owner_ == getpid()) {
      state_->stop();
      delete state_;
    }
#endif
    state_ = nullptr;
  }

  int count() {
    int k = count_.load(std::memory_order_relaxed);
    if (k > 0) return k;
    k = default_thread_count();
    int expected = 0;
    count_.compare_exchange_strong(expected, k, std::memory_order_relaxed);
    return count_.load(std::memory_order_relaxed);
  }

  int set(int k) {
    if (k <= 0) k = default_thread_count();
    if (k > 4096) k = 4096;
    count_.store(k, std::memory_order_relaxed);
    shrink_idle(k);
    return k;
  }

  // The state for this process, created when first needed.
  State *state() {
    std::lock_guard<std::mutex> lock(m_);
#if !defined(_WIN32)
    if (state_ && owner_ != getpid()) state_ = nullptr;  // the parent's; left alone
    owner_ = getpid();
#endif
    if (!state_) state_ = new (std::nothrow) State;
    return state_;
  }

  // Workers beyond a smaller count are joined at once when no loop has the
  // pool (a busy pool is resized by its next loop); more workers are only
  // started by a loop that uses them.
  void shrink_idle(int k) {
    std::lock_guard<std::mutex> lock(m_);
    if (!state_) return;
#if !defined(_WIN32)
    if (owner_ != getpid()) return;
#endif
    std::unique_lock<std::mutex> use(state_->use_, std::try_to_lock);
    if (use.owns_lock() && k < state_->width()) state_->resize(k);
  }

  void stop() {
    std::lock_guard<std::mutex> lock(m_);
    if (!state_) return;
#if !defined(_WIN32)
    if (owner_ != getpid()) {
      state_ = nullptr;
      return;
    }
#endif
    {
      std::lock_guard<std::mutex> busy(state_->use_);
      state_->stop();
    }
    delete state_;
    state_ = nullptr;
  }

 private:
  std::atomic<int> count_{0};
  std::mutex m_;
  State *state_ = nullptr;
#if !defined(_WIN32)
  pid_t owner_ = 0;
#endif
};

Pool pool;

// The tasks on the calling thread alone, in order, as worker 0.
bool run_serially(std::ptrdiff_t ntasks, const Body &body, const std::function<bool()> *poll) {
  for (std::ptrdiff_t t = 0; t < ntasks; ++t) {
    if (poll && (*poll)()) return false;
    const bool outer = in_task;
    in_task = true;
    try {
      body(t, 0);
    } catch (...) {
      in_task = outer;
      throw;
    }
    in_task = outer;
  }
  return true;
}

}  // namespace

int thread_count() { return pool.count(); }

int set_thread_count(int k) { return pool.set(k); }

bool parallel_for(std::ptrdiff_t ntasks, const Body &body, const std::function<bool()> *poll,
                  int max_workers) {
  if (ntasks <= 0) return !(poll && (*poll)());
  int width = thread_count();
  if (max_workers > 0 && max_workers < width) width = max_workers;
  if (width > ntasks) width = static_cast<int>(ntasks);
  if (width <= 1 || in_task) return run_serially(ntasks, body, poll);
  State *state = pool.state();
  if (!state) return run_serially(ntasks, body, poll);
  std::unique_lock<std::mutex> use(state->use_, std::try_to_lock);
  if (!use.owns_lock()) return run_serially(ntasks, body, poll);
  // Keep every worker the count allows (a narrow loop does not shrink it).
  const int have = state->resize(std::max(thread_count(), width));
  Job job;
  job.body = &body;
  job.ntasks = ntasks;
  job.width = std::min(width, have);
  state->run(job, poll);
  if (job.error) std::rethrow_exception(job.error);
  return job.done.load(std::memory_order_relaxed) == ntasks;
}

bool in_pool_task() { return in_task; }

int loop_threads() { return in_task ? 1 : thread_count(); }

void stop_threads() { pool.stop(); }

}  // namespace mvmix
