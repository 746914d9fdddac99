// The default number of threads: the CPUs in this process's affinity mask
// (sched_getaffinity where the system has it, else what the C++ library
// reports), capped by OMP_THREAD_LIMIT and by MVMIX_THREADS where either is
// set to a positive integer.
#include <cerrno>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "threads/pool.h"

namespace mvmix {
namespace {

// The CPUs this process may run on (at least 1).
int affinity_cpus() {
#if defined(__linux__) && defined(CPU_ALLOC)
  // The mask may be larger than a cpu_set_t; grow it until the call fits.
  for (int ncpu = 1024; ncpu <= (1 << 20); ncpu *= 2) {
    cpu_set_t *set = CPU_ALLOC(ncpu);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(ncpu);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const int k = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      if (k > 0) return k;
      break;
    }
    const int err = errno;
    CPU_FREE(set);
    if (err != EINVAL) break;
  }
#endif
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

// A positive integer from the environment variable `name`, or 0 when it is
// unset, empty or not a positive integer.
int positive_from_environment(const char *name) {
  const char *s = std::getenv(name);
  if (!s || !*s) return 0;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v <= 0) return 0;
  return v > 4096 ? 4096 : static_cast<int>(v);
}

}  // namespace

int default_thread_count() {
  int k = affinity_cpus();
  for (const char *cap : {"OMP_THREAD_LIMIT", "MVMIX_THREADS"}) {
    const int c = positive_from_environment(cap);
    if (c > 0 && c < k) k = c;
  }
  return k;
}

}  // namespace mvmix
