// Memory of the EM loops against the size of the caller's arrays: for
// several n (and p, g), the caller allocates x, tau, wt and the parameter
// arrays, then emmvn_ and emmvt_ run a few iterations. Reported: the caller's
// arrays, the most heap the routines held at once on top of them (every
// malloc/free of the process is counted while they run), and the process's
// peak resident size before and after the calls. Run by `make bench`.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "mvmix.h"

// ---- heap accounting: this executable's malloc family wraps glibc's --------

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MVMIX_COUNT_HEAP 1
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {
std::atomic<long long> live_bytes{0}, peak_bytes{0};
void count(void *p, long long sign) {
  if (!p) return;
  const long long now = live_bytes += sign * static_cast<long long>(malloc_usable_size(p));
  long long peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

extern "C" {
void *malloc(std::size_t s) {
  void *p = __libc_malloc(s);
  count(p, 1);
  return p;
}
void *calloc(std::size_t m, std::size_t s) {
  void *p = __libc_calloc(m, s);
  count(p, 1);
  return p;
}
void *realloc(void *q, std::size_t s) {
  count(q, -1);
  void *p = __libc_realloc(q, s);
  count(p ? p : q, 1);
  return p;
}
void free(void *p) {
  count(p, -1);
  __libc_free(p);
}
void *memalign(std::size_t a, std::size_t s) {
  void *p = __libc_memalign(a, s);
  count(p, 1);
  return p;
}
void *aligned_alloc(std::size_t a, std::size_t s) { return memalign(a, s); }
int posix_memalign(void **out, std::size_t a, std::size_t s) {
  *out = memalign(a, s);
  return *out ? 0 : 12;
}
}
#endif

namespace {

// Peak resident set size of the process in KiB (VmHWM), or -1.
long peak_rss_kib() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long v = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) v = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return v;
}

void run(int n, int p, int g) {
  const long rss_before = peak_rss_kib();
  std::mt19937_64 rng(n + p + g);
  std::normal_distribution<double> z;
  std::uniform_int_distribution<int> label(1, g);
  std::vector<double> centres(static_cast<std::size_t>(g) * p);
  for (auto &c : centres) c = 3 * z(rng);
  std::vector<double> x(static_cast<std::size_t>(n) * p), tau(static_cast<std::size_t>(n) * g),
      wt(tau.size());
  std::vector<int> clust(n);
  for (int j = 0; j < n; ++j) {
    const int k = label(rng);
    clust[j] = k;
    for (int r = 0; r < p; ++r)
      x[j + static_cast<std::size_t>(n) * r] = z(rng) + centres[(k - 1) * p + r];
  }
  std::vector<double> prop(g), mu(p * g), sigma(p * p * g), dof(g, 4.0), sumtau(g), sumtauwt(g),
      dofterm(g);
  const int maxit = 5, covtype = 3, zero = 0;
  std::vector<double> lk(maxit);
  const double tol = 0.0;
  double loglik = 0.0;
  int status = 0;
  initmvn_(x.data(), &n, &p, &g, &covtype, prop.data(), mu.data(), sigma.data(), tau.data(),
           sumtau.data(), nullptr, nullptr, nullptr, &loglik, clust.data(), &status, &zero);
  const double caller_mib = 8.0 *
                                (x.size() + tau.size() + wt.size() + prop.size() + mu.size() +
                                 sigma.size() + 3.0 * g + lk.size()) /
                                (1024.0 * 1024.0) +
                            4.0 * n / (1024.0 * 1024.0);
  const long rss_arrays = peak_rss_kib();

  long long scratch = -1;
#ifdef MVMIX_COUNT_HEAP
  const long long base = live_bytes.load();
  peak_bytes = base;
#endif
  emmvn_(x.data(), &n, &p, &g, &covtype, prop.data(), mu.data(), sigma.data(), tau.data(),
         sumtau.data(), &loglik, lk.data(), &status, &maxit, &tol);
  emmvt_(x.data(), &n, &p, &g, &covtype, prop.data(), mu.data(), sigma.data(), dof.data(),
         tau.data(), wt.data(), sumtau.data(), sumtauwt.data(), dofterm.data(), &loglik, lk.data(),
         &status, &maxit, &tol);
#ifdef MVMIX_COUNT_HEAP
  scratch = peak_bytes.load() - base;
#endif
  const long rss_after = peak_rss_kib();
  char held[32] = "n/a";
  if (scratch >= 0) std::snprintf(held, sizeof held, "%.1f", scratch / 1024.0);
  std::printf("%9d %3d %2d | %12.1f | %14s | %12.1f %12.1f %12.1f\n", n, p, g, caller_mib, held,
              rss_before / 1024.0, rss_arrays / 1024.0, rss_after / 1024.0);
}

}  // namespace

int main() {
  std::printf("Heap and resident memory of emmvn_ and emmvt_ (5 iterations each, covtype 3)\n");
  std::printf("%9s %3s %2s | %12s | %14s | %12s %12s %12s\n", "n", "p", "g", "caller MiB",
              "scratch KiB", "peak RSS MiB", "+ arrays", "+ EM calls");
  for (int pg : {0, 1})
    for (int n : {10000, 100000, 1000000}) run(n, pg ? 20 : 5, pg ? 5 : 4);
  std::printf(
      "scratch KiB: the most heap held by the routines at once above the caller's\n"
      "arrays; peak RSS: before the arrays, after them, after the EM calls.\n");
  return 0;
}
