// Stand-ins for R's error and warning entry points in the test binaries (see
// r_host.h). They take the place of R's own because the executable's
// definitions come first in the dynamic symbol lookup of libR and BLAS.
#include "r_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<unsigned long> warning_count{0};
}

namespace mvmix_test {
unsigned long r_warnings() { return warning_count.load(); }
}  // namespace mvmix_test

extern "C" void Rf_warning(const char *fmt, ...) {
  warning_count.fetch_add(1);
  std::fprintf(stderr, "R warning raised by the library: %s\n", fmt);
}

extern "C" void Rf_error(const char *fmt, ...) {
  std::fprintf(stderr, "R error raised by the library: %s\n", fmt);
  std::abort();
}

extern "C" void xerbla_(const char *name, const int *info, std::size_t len) {
  std::fprintf(stderr, "BLAS/LAPACK argument error: %.*s, argument %d\n", static_cast<int>(len),
               name, *info);
  std::abort();
}
