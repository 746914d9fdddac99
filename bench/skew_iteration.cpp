// Time per EM iteration of the skew-normal and skew-t loops (emmsn_, emmst_)
// and the cost floors of both iterations: the n g calls each of R's normal
// distribution and density functions of a skew-normal E-step, and the 2 n g
// calls of R's t distribution function of a skew-t E-step, timed alone on the
// very arguments one E-step passes.
//
// Data: g well separated skewed clusters of n rows and p variables, started
// from initmsn_ / initmst_ on the true partition with 30% of the labels
// redrawn (no E/M rounds). Time per iteration = (T(k_hi) - T(k_lo)) /
// (k_hi - k_lo) with tolerance 0, each T the fastest of a few repetitions, so
// the set-up and copying of a call cancel; the skew-t iterations and the
// floor are timed by turns.
//
// The floor: this executable defines Rf_pt, which the library's calls reach
// in its place (the executable's symbols come first); while recording it
// keeps each (x, df) and forwards to R's own, found with dlsym(RTLD_NEXT).
// One E-step is recorded, then R's Rf_pt is timed on the recorded list.
//
// Usage: skew_iteration [n p g] ...  (default: 1e5 5 4, 2e4 5 4, 1e5 2 2,
// 1e5 10 4, 4e5 5 4)
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using PtFn = double (*)(double, double, int, int);
using PnormFn = double (*)(double, double, double, int, int);
using DnormFn = double (*)(double, double, double, int);

PtFn real_pt() {
  static PtFn f = reinterpret_cast<PtFn>(dlsym(RTLD_NEXT, "Rf_pt"));
  return f;
}
PnormFn real_pnorm() {
  static PnormFn f = reinterpret_cast<PnormFn>(dlsym(RTLD_NEXT, "Rf_pnorm5"));
  return f;
}
DnormFn real_dnorm() {
  static DnormFn f = reinterpret_cast<DnormFn>(dlsym(RTLD_NEXT, "Rf_dnorm4"));
  return f;
}
bool recording = false;
std::vector<double> rec_x, rec_df, rec_pnorm, rec_dnorm;

}  // namespace

extern "C" double Rf_pt(double x, double df, int lower, int log_p) {
  if (recording && lower == 1 && log_p == 0) {
    rec_x.push_back(x);
    rec_df.push_back(df);
  }
  return real_pt()(x, df, lower, log_p);
}

// The skew-normal floor: the normal distribution and density function calls
// of one E-step, recorded the same way.
extern "C" double Rf_pnorm5(double x, double mu, double sigma, int lower, int log_p) {
  if (recording) rec_pnorm.push_back(x);
  return real_pnorm()(x, mu, sigma, lower, log_p);
}
extern "C" double Rf_dnorm4(double x, double mu, double sigma, int log_p) {
  if (recording) rec_dnorm.push_back(x);
  return real_dnorm()(x, mu, sigma, log_p);
}

namespace {



struct Start {
  Vec prop, mu, sigma, delta, dof;
};


void run(int n, int p, int g) {
  const Data d = make_data(n, p, g, 20261221u + n + p + g);
  const std::size_t ng = static_cast<std::size_t>(n) * g, pg = static_cast<std::size_t>(p) * g,
                    ppg = pg * p;
  const int covtype = 3;
  Vec tau(ng), a1(ng), a2(ng), a3(ng), a4(ng), s1(g), s2(g), s3(g), s4(g);
  double loglik = 0.0;
  int status = 0, zero = 0;

  // Skew-normal.
  Start sn{Vec(g), Vec(pg), Vec(ppg), Vec(pg), Vec()};
  initmsn_(d.x.data(), &n, &p, &g, &covtype, sn.prop.data(), sn.mu.data(), sn.sigma.data(),
           sn.delta.data(), tau.data(), a1.data(), a2.data(), s1.data(), s2.data(), nullptr,
           nullptr, nullptr, &loglik, d.start.data(), &status, &zero);
  auto emsn = [&](int iters, Start *out) {
    Start s = sn;
    Vec lk(iters);
    const double tol = 0.0;
    emmsn_(d.x.data(), &n, &p, &g, &covtype, s.prop.data(), s.mu.data(), s.sigma.data(),
           s.delta.data(), tau.data(), a1.data(), a2.data(), s1.data(), s2.data(), &loglik,
           lk.data(), &status, &iters, &tol);
    if (status != 1) std::fprintf(stderr, "emmsn_ status %d\n", status);
    if (out) *out = s;
  };
  const int lo = 2, hi = 12, reps = 5;
  // The floor: the normal distribution and density function calls of one
  // E-step from the parameters of iteration lo + (hi - lo) / 2, as for the
  // skew-t below (the timed iterations' arguments, not the start's: along
  // the path more of them fall in the tails, where R's functions cost
  // more), timed alone on the recorded arguments.
  Start sn_mid;
  emsn(lo + (hi - lo) / 2, &sn_mid);
  rec_pnorm.clear();
  rec_dnorm.clear();
  recording = true;
  estepmsn_(d.x.data(), &n, &p, &g, sn_mid.prop.data(), sn_mid.mu.data(), sn_mid.sigma.data(),
            sn_mid.delta.data(), tau.data(), a1.data(), a2.data(), s1.data(), s2.data(), &loglik,
            &status);
  recording = false;
  volatile double sn_sink = 0.0;
  auto sn_calls = [&] {
    const PnormFn pn = real_pnorm();
    const DnormFn dn = real_dnorm();
    double acc = 0.0;
    for (double v : rec_pnorm) acc += pn(v, 0.0, 1.0, 1, 0);
    for (double v : rec_dnorm) acc += dn(v, 0.0, 1.0, 0);
    sn_sink = acc;
  };
  double sn_hi = 1e300, sn_lo = 1e300, sn_floor = 1e300;
  for (int r = 0; r < reps; ++r) {
    sn_hi = std::min(sn_hi, fastest(1, [&] { emsn(hi, nullptr); }));
    sn_lo = std::min(sn_lo, fastest(1, [&] { emsn(lo, nullptr); }));
    sn_floor = std::min(sn_floor, fastest(1, sn_calls));
  }
  (void)sn_sink;
  const double sn_iter = (sn_hi - sn_lo) / (hi - lo);
  emsn(hi, nullptr);
  const double sn_loglik = loglik;

  // Skew-t.
  Start st{Vec(g), Vec(pg), Vec(ppg), Vec(pg), Vec(g)};
  initmst_(d.x.data(), &n, &p, &g, &covtype, st.prop.data(), st.mu.data(), st.sigma.data(),
           st.dof.data(), st.delta.data(), tau.data(), a1.data(), a2.data(), a3.data(), a4.data(),
           s1.data(), s2.data(), s3.data(), s4.data(), nullptr, nullptr, nullptr, &loglik,
           d.start.data(), &status, &zero);
  Vec lk(hi);
  auto emst = [&](int iters, Start *out) {
    Start s = st;
    const double tol = 0.0;
    emmst_(d.x.data(), &n, &p, &g, &covtype, s.prop.data(), s.mu.data(), s.sigma.data(),
           s.dof.data(), s.delta.data(), tau.data(), a1.data(), a2.data(), a3.data(), a4.data(),
           s1.data(), s2.data(), s3.data(), s4.data(), &loglik, lk.data(), &status, &iters, &tol);
    if (status != 1) std::fprintf(stderr, "emmst_ status %d\n", status);
    if (out) *out = s;
  };
  // The floor: the t distribution function calls of one E-step from the
  // parameters of iteration lo + (hi - lo) / 2.
  Start mid;
  emst(lo + (hi - lo) / 2, &mid);
  rec_x.clear();
  rec_df.clear();
  recording = true;
  {
    std::vector<int> flag(g, 1);
    estepmst_(d.x.data(), &n, &p, &g, mid.prop.data(), mid.mu.data(), mid.sigma.data(),
              mid.dof.data(), mid.delta.data(), tau.data(), a1.data(), a2.data(), a3.data(),
              a4.data(), s1.data(), s2.data(), s3.data(), s4.data(), &loglik, &status, flag.data());
  }
  recording = false;
  const PtFn pt = real_pt();
  volatile double sink = 0.0;
  auto calls = [&] {
    double acc = 0.0;
    for (std::size_t k = 0; k < rec_x.size(); ++k) acc += pt(rec_x[k], rec_df[k], 1, 0);
    sink = acc;
  };
  // The iterations and the floor are timed by turns, each the fastest of
  // its turns, so that a slower spell of the machine affects both alike.
  double t_hi = 1e300, t_lo = 1e300, floor = 1e300;
  for (int r = 0; r < reps + 2; ++r) {
    t_hi = std::min(t_hi, fastest(1, [&] { emst(hi, nullptr); }));
    t_lo = std::min(t_lo, fastest(1, [&] { emst(lo, nullptr); }));
    floor = std::min(floor, fastest(1, calls));
  }
  (void)sink;
  const double st_iter = (t_hi - t_lo) / (hi - lo);
  emst(hi, nullptr);
  const double st_loglik = loglik;
  std::printf(
      "%8d %3d %3d | %10.3f %10.3f %7.2f | %10.3f %10.3f %7.2f | %zu calls | loglik %.10g %.10g\n",
      n, p, g, 1e3 * sn_iter, 1e3 * sn_floor, sn_iter / sn_floor, 1e3 * st_iter, 1e3 * floor,
      st_iter / floor, rec_x.size(), sn_loglik, st_loglik);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  // One thread: these are the one-thread figures (the thread-scaling table
  // is bench/threads.cpp's), and the recording Rf_pt above is not
  // thread-safe.
  int one = 1, in_force = 0;
  mvmix_set_threads(&one, &in_force);
  std::vector<int> sizes;
  for (int a = 1; a + 2 < argc; a += 3)
    for (int k = 0; k < 3; ++k) sizes.push_back(static_cast<int>(std::atof(argv[a + k])));
  if (sizes.empty()) sizes = {100000, 5, 4, 20000, 5, 4, 100000, 2, 2, 100000, 10, 4, 400000, 5, 4};
  std::printf(
      "       n   p   g | emmsn_ ms  pnorm+dnorm ms ratio | emmst_ ms  Rf_pt ms  ratio  (per "
      "iteration)\n");
  for (std::size_t s = 0; s + 2 < sizes.size(); s += 3) run(sizes[s], sizes[s + 1], sizes[s + 2]);
  return 0;
}
