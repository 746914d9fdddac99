// Thread scaling of the EM loops: time per iteration of emmvn_, emmvt_,
// emmsn_ and emmst_ (unrestricted scale matrices) with 1, 2, 4, 8 and all
// threads (the default count), on the same data and start in one run, and
// the speed-up of all threads over one.
//
// Data: g well separated skewed clusters of n rows and p variables, started
// from the family's initialisation on the true partition with 30% of the
// labels redrawn (no E/M rounds). Time per iteration = (T(hi) - T(lo)) /
// (hi - lo) with tolerance 0, each T the fastest of `reps` runs, so the
// set-up of a call cancels. Every thread count must give the same
// log-likelihood; a difference is printed as an error.
//
// Usage: threads [n p g] ...  (default: 1e5 10 10, 1e6 10 10)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_data.h"
#include "mvmix.h"

namespace {

using bench::Data;
using bench::fastest;
using bench::make_data;
using bench::now;

using Vec = std::vector<double>;



// One family's loop from its start: run(iters) makes `iters` iterations and
// returns the last log-likelihood.
struct Loop {
  const Data &d;
  int family;
  Vec prop, mu, sigma, dof, delta;
  Vec tau, a1, a2, a3, a4, s1, s2, s3, s4;

  Loop(const Data &data, int fam)
      : d(data),
        family(fam),
        prop(d.g),
        mu(static_cast<std::size_t>(d.p) * d.g),
        sigma(static_cast<std::size_t>(d.p) * d.p * d.g),
        dof(d.g),
        delta(static_cast<std::size_t>(d.p) * d.g),
        tau(static_cast<std::size_t>(d.n) * d.g),
        a1(tau.size()),
        a2(tau.size()),
        a3(tau.size()),
        a4(tau.size()),
        s1(d.g),
        s2(d.g),
        s3(d.g),
        s4(d.g) {
    int n = d.n, p = d.p, g = d.g, cov = 3, status = 0, zero = 0;
    double ll = 0.0;
    const double *x = d.x.data();
    const int *cl = d.start.data();
    switch (family) {
      case 1:
        initmvn_(x, &n, &p, &g, &cov, prop.data(), mu.data(), sigma.data(), tau.data(),
                 s1.data(), nullptr, nullptr, nullptr, &ll, cl, &status, &zero);
        break;
      case 2:
        initmvt_(x, &n, &p, &g, &cov, prop.data(), mu.data(), sigma.data(), dof.data(),
                 tau.data(), a1.data(), s1.data(), s2.data(), s3.data(), nullptr, nullptr, nullptr,
                 &ll, cl, &status, &zero);
        break;
      case 3:
        initmsn_(x, &n, &p, &g, &cov, prop.data(), mu.data(), sigma.data(), delta.data(),
                 tau.data(), a1.data(), a2.data(), s1.data(), s2.data(), nullptr, nullptr, nullptr,
                 &ll, cl, &status, &zero);
        break;
      default:
        initmst_(x, &n, &p, &g, &cov, prop.data(), mu.data(), sigma.data(), dof.data(),
                 delta.data(), tau.data(), a1.data(), a2.data(), a3.data(), a4.data(), s1.data(),
                 s2.data(), s3.data(), s4.data(), nullptr, nullptr, nullptr, &ll, cl, &status,
                 &zero);
    }
    if (status != 0) std::fprintf(stderr, "family %d: initialisation status %d\n", family, status);
  }

  double run(int iters) {
    Vec pr = prop, m = mu, s = sigma, df = dof, de = delta, lk(iters);
    int n = d.n, p = d.p, g = d.g, cov = 3, status = 0;
    double ll = 0.0;
    const double tol = 0.0, *x = d.x.data();
    switch (family) {
      case 1:
        emmvn_(x, &n, &p, &g, &cov, pr.data(), m.data(), s.data(), tau.data(), s1.data(), &ll,
               lk.data(), &status, &iters, &tol);
        break;
      case 2:
        emmvt_(x, &n, &p, &g, &cov, pr.data(), m.data(), s.data(), df.data(), tau.data(),
               a1.data(), s1.data(), s2.data(), s3.data(), &ll, lk.data(), &status, &iters, &tol);
        break;
      case 3:
        emmsn_(x, &n, &p, &g, &cov, pr.data(), m.data(), s.data(), de.data(), tau.data(),
               a1.data(), a2.data(), s1.data(), s2.data(), &ll, lk.data(), &status, &iters, &tol);
        break;
      default:
        emmst_(x, &n, &p, &g, &cov, pr.data(), m.data(), s.data(), df.data(), de.data(),
               tau.data(), a1.data(), a2.data(), a3.data(), a4.data(), s1.data(), s2.data(),
               s3.data(), s4.data(), &ll, lk.data(), &status, &iters, &tol);
    }
    if (status != 1) std::fprintf(stderr, "family %d: loop status %d\n", family, status);
    return ll;
  }
};

int set_threads(int k) {
  int in_force = 0;
  mvmix_set_threads(&k, &in_force);
  return in_force;
}

void run(int n, int p, int g) {
  const Data d = make_data(n, p, g, 20261221u + n + p + g);
  const int all = set_threads(0);
  std::vector<int> counts;
  for (int k : {1, 2, 4, 8})
    if (k < all) counts.push_back(k);
  counts.push_back(all);
  const char *names[] = {"normal emmvn_", "t emmvt_", "skew-normal emmsn_", "skew-t emmst_"};
  const bool large = n >= 500000;
  const int lo = 1, hi = large ? 4 : 5, reps = 3;
  for (int family = 1; family <= 4; ++family) {
    Loop loop(d, family);
    std::printf("%8d %3d %3d  %-19s", n, p, g, names[family - 1]);
    double one = 0.0, last = 0.0, ll_one = 0.0;
    for (int k : counts) {
      set_threads(k);
      double t_hi = 1e300, t_lo = 1e300, ll = 0.0;
      for (int r = 0; r < reps; ++r) {
        double t0 = now();
        ll = loop.run(hi);
        t_hi = std::min(t_hi, now() - t0);
        t0 = now();
        loop.run(lo);
        t_lo = std::min(t_lo, now() - t0);
      }
      const double iter = (t_hi - t_lo) / (hi - lo);
      if (k == 1) {
        one = iter;
        ll_one = ll;
      } else if (std::memcmp(&ll, &ll_one, sizeof ll) != 0) {
        std::fprintf(stderr, "family %d, %d threads: log-likelihood %.17g differs from %.17g\n",
                     family, k, ll, ll_one);
      }
      last = iter;
      std::printf(" %9.1f", 1e3 * iter);
      std::fflush(stdout);
    }
    std::printf(" | %6.1fx\n", one / last);
  }
  set_threads(0);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  for (int a = 1; a + 2 < argc; a += 3)
    for (int k = 0; k < 3; ++k) sizes.push_back(static_cast<int>(std::atof(argv[a + k])));
  if (sizes.empty()) sizes = {100000, 10, 10, 1000000, 10, 10};
  const int all = set_threads(0);
  std::printf("Thread scaling: ms per EM iteration (unrestricted), threads:");
  for (int k : {1, 2, 4, 8})
    if (k < all) std::printf(" %d", k);
  std::printf(" %d (all); speed-up all against 1\n", all);
  std::printf("       n   p   g  loop               ");
  for (int k : {1, 2, 4, 8})
    if (k < all) std::printf(" %9d", k);
  std::printf(" %9d |\n", all);
  for (std::size_t s = 0; s + 2 < sizes.size(); s += 3) run(sizes[s], sizes[s + 1], sizes[s + 2]);
  return 0;
}
