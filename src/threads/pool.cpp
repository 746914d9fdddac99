// The pool, serial for now: every task runs on the calling thread, in order.
#include "threads/pool.h"

namespace mvmix {

int thread_count() { return 1; }

int set_thread_count(int) { return 1; }

int default_thread_count() { return 1; }

bool parallel_for(std::ptrdiff_t ntasks, const std::function<void(std::ptrdiff_t, int)> &body,
                  const std::function<bool()> *poll) {
  for (std::ptrdiff_t t = 0; t < ntasks; ++t) {
    if (poll && (*poll)()) return false;
    body(t, 0);
  }
  return true;
}

}  // namespace mvmix
