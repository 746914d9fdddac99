// mvmix_set_threads: the number of threads of later parallel loops (k <= 0:
// the default; INT_MIN, R's NA: unchanged), and the number in force.
#include <climits>

#include "mvmix.h"
#include "threads/pool.h"

extern "C" void mvmix_set_threads(const int *k, int *in_force) {
  *in_force = *k == INT_MIN ? mvmix::thread_count() : mvmix::set_thread_count(*k);
}
