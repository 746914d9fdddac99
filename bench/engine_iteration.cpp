// Time per EM iteration of the fitting engine (E-step with its sums, M-step
// from the sums) against the library's EM loops of the same family (emmvn_,
// emmvt_, emmsn_, emmst_) on the same data and start, covtype 3.
//
// Data: g well separated skewed clusters of n rows and p variables; starts
// from the families' initialisations on the true partition with 30% of the
// labels redrawn. Time per iteration = (T(k_hi) - T(k_lo)) / (k_hi - k_lo)
// with tolerance 0 and plain EM, each T the fastest of a few repetitions, so
// the set-up cancels. Both on one thread, then the engine on the pool's
// default thread count.
//
// Usage: engine_iteration [n p g] ...  (default: 1e5 5 4)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/fit.h"
#include "bench_data.h"
#include "mvmix.h"
#include "threads/pool.h"

namespace {

using bench::Data;
using bench::fastest;
using bench::make_data;
using bench::now;

using Vec = std::vector<double>;
using mvmix::engine::Model;




struct Classic {
  Vec prop, mu, sigma, delta, dof;
};

void run(int n, int p, int g) {
  const Data d = make_data(n, p, g, 20261221u + n + p + g, 2.0);
  const std::size_t ng = static_cast<std::size_t>(n) * g, pg = static_cast<std::size_t>(p) * g;
  const int covtype = 3, zero = 0;
  Vec tau(ng), a1(ng), a2(ng), a3(ng), a4(ng), s1(g), s2(g), s3(g), s4(g);
  double loglik = 0.0;
  int status = 0;
  const int lo = 2, hi = 12, reps = 3;
  const char *names[] = {"", "normal", "t", "skew-normal", "skew-t"};
  for (int family = 1; family <= 4; ++family) {
    Classic st{Vec(g), Vec(pg), Vec(pg * p), Vec(pg, 0.0), Vec(g, 0.0)};
    initfit_(d.x.data(), &n, &p, &g, &covtype, &family, st.prop.data(), st.mu.data(),
             st.sigma.data(), st.dof.data(), st.delta.data(), tau.data(), a1.data(), a2.data(),
             a3.data(), a4.data(), s1.data(), s2.data(), s3.data(), s4.data(), nullptr, nullptr,
             nullptr, &loglik, d.start.data(), &status, &zero);
    auto classic = [&](int iters) {
      Classic s = st;
      Vec lk(iters);
      const double tol = 0.0;
      switch (family) {
        case 1:
          emmvn_(d.x.data(), &n, &p, &g, &covtype, s.prop.data(), s.mu.data(), s.sigma.data(),
                 tau.data(), s1.data(), &loglik, lk.data(), &status, &iters, &tol);
          break;
        case 2:
          emmvt_(d.x.data(), &n, &p, &g, &covtype, s.prop.data(), s.mu.data(), s.sigma.data(),
                 s.dof.data(), tau.data(), a1.data(), s1.data(), s2.data(), s3.data(), &loglik,
                 lk.data(), &status, &iters, &tol);
          break;
        case 3:
          emmsn_(d.x.data(), &n, &p, &g, &covtype, s.prop.data(), s.mu.data(), s.sigma.data(),
                 s.delta.data(), tau.data(), a1.data(), a2.data(), s1.data(), s2.data(), &loglik,
                 lk.data(), &status, &iters, &tol);
          break;
        default:
          emmst_(d.x.data(), &n, &p, &g, &covtype, s.prop.data(), s.mu.data(), s.sigma.data(),
                 s.dof.data(), s.delta.data(), tau.data(), a1.data(), a2.data(), a3.data(),
                 a4.data(), s1.data(), s2.data(), s3.data(), s4.data(), &loglik, lk.data(),
                 &status, &iters, &tol);
      }
    };
    Model m;
    m.family = family;
    m.covtype = covtype;
    m.p = p;
    m.g = g;
    Vec theta(static_cast<std::size_t>(m.size()));
    const mvmix::engine::ParRef par = mvmix::engine::ref(m, theta.data());
    std::copy(st.prop.begin(), st.prop.end(), par.prop);
    std::copy(st.mu.begin(), st.mu.end(), par.mu);
    std::copy(st.sigma.begin(), st.sigma.end(), par.sigma);
    if (m.skew()) std::copy(st.delta.begin(), st.delta.end(), par.delta);
    if (m.heavy()) std::copy(st.dof.begin(), st.dof.end(), par.dof);
    auto engine = [&](int iters) {
      mvmix::engine::FitControl c;
      c.loop.maxit = iters;
      c.loop.tol = 0;
      c.loop.accelerate = false;
      const auto r = mvmix::engine::fit_data(d.x.data(), n, nullptr, m, theta, c, nullptr);
      if (r.loop.status != 1) std::fprintf(stderr, "engine status %d family %d after %d\n", r.loop.status, family, r.loop.iterations);
    };
    auto per_iteration = [&](auto f) {
      return (fastest(reps, [&] { f(hi); }) - fastest(reps, [&] { f(lo); })) / (hi - lo) * 1e3;
    };
    mvmix::set_thread_count(1);
    const double tc = per_iteration(classic), te = per_iteration(engine);
    mvmix::set_thread_count(0);
    const double tp = per_iteration(engine);
    std::printf("%8d %3d %3d  %-11s | %9.2f  %9.2f  %5.2f | %9.2f (%d threads)\n", n, p, g,
                names[family], tc, te, te / tc, tp, mvmix::thread_count());
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::printf("       n   p   g  family      | classic ms  engine ms  ratio | engine ms  (per iteration, one thread; then the pool)\n");
  if (argc >= 4) {
    for (int a = 1; a + 2 < argc; a += 3)
      run(std::atoi(argv[a]), std::atoi(argv[a + 1]), std::atoi(argv[a + 2]));
  } else {
    run(100000, 5, 4);
  }
  return 0;
}
