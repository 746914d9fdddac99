// The library's one pool of worker threads, behind a small interface. A
// parallel loop hands out tasks 0 .. ntasks-1; each task is run exactly once,
// by some worker, and the caller waits until every task is done. Which worker
// runs a task is not fixed, so a result that must not depend on the number of
// threads is formed per task (fixed task boundaries) and combined by the
// caller in task order.
//
// The workers are started on the first loop that can use them and kept for
// later loops; a change of the thread count takes effect at the next loop.
// The calling thread takes part as worker 0. A loop started while the pool
// is busy with another caller's loop, or from inside a task, runs all its
// tasks on its own thread, in order, as worker 0.
//
// Nothing that runs inside a task may call R's API.
#ifndef MVMIX_THREADS_POOL_H
#define MVMIX_THREADS_POOL_H

#include <cstddef>
#include <functional>

namespace mvmix {

// The number of threads a parallel loop uses now (at least 1).
int thread_count();

// Sets the number of threads for later loops; k <= 0 restores the default
// (the cores this process may run on, capped by OMP_THREAD_LIMIT or
// MVMIX_THREADS where set). Returns the number now in force.
int set_thread_count(int k);

// The default number of threads described above.
int default_thread_count();

// Runs body(task, worker) for every task in 0 .. ntasks-1, worker being a
// number in 0 .. thread_count()-1 that no other task running at the same
// time has (so per-worker scratch may be indexed by it). While it waits, the
// calling thread runs `poll` (when given) every few tens of milliseconds; when
// poll returns true, tasks not yet started are skipped and the call returns
// false once the running ones have finished. Returns true when every task ran.
// With max_workers > 0 at most that many threads take part (worker numbers
// stay below it): a caller that obtained scratch for thread_count() workers
// passes that number, so a concurrent change of the count cannot exceed it.
// An exception thrown by a task is rethrown on the calling thread once the
// running tasks have finished.
bool parallel_for(std::ptrdiff_t ntasks, const std::function<void(std::ptrdiff_t, int)> &body,
                  const std::function<bool()> *poll = nullptr, int max_workers = 0);

// Whether the calling thread is running a task of parallel_for (on a worker,
// or on the thread that called it, serially or not).
bool in_pool_task();

// The threads a parallel loop started on the calling thread can use: 1
// inside a task (such a loop runs serially), else thread_count(). Scratch
// per worker is obtained for this many.
int loop_threads();

// Stops and joins the workers (the library is being unloaded); a later loop
// starts them again.
void stop_threads();

}  // namespace mvmix

#endif
