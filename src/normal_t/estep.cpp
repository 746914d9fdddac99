// Normal and t E-steps, blocked.
//
// Per block of rows: log-densities under each component into tau (and the t
// weights into wt), then posterior_block converts the block in place and adds
// its rows to loglik in order. The component sums run over the rows in
// order, block after block, exactly as one pass over the finished columns:
//   sumtau_i = sum tau_ji;  t also sumtauwt_i = sum tau_ji wt_ji and
//   s_i = sum (log wt_ji - wt_ji) tau_ji, dofterm_i = s_i - (log h - psi(h)) sumtau_i,
//   h = (p + dof_i) / 2, with log wt from log_array.
// If a row fails in the posterior step, the remaining blocks still get their
// log-densities (and weights), as when the density routine has filled every
// column before the posterior routine runs.
// A loop's E-step also adds each converted block to the sums its M-step
// needs (ComponentSums), so that the M-step need not read the rows again.
// A sample of threaded_rows rows is taken in row tasks on the pool: each
// task forms the posteriors and the partial sums of its rows, and the
// partials are added in task order (the same totals for every number of
// threads). A row that fails in the posterior step sends the E-step back to
// the serial pass from the start, so that the partial outputs of a failure
// are those of one pass in row order.
#include "normal_t/estep.h"

#include <cmath>

#include "kernel/rmath.h"
#include "kernel/scratch.h"
#include "kernel/simd.h"
#include "kernel/vector_math.h"
#include "mixture/empty_component.h"
#include "mixture/posterior_block.h"
#include "mvmix.h"
#include "normal_t/component_sums.h"

namespace mvmix {

namespace {

using simd::v4d;

// Adds m rows of four columns (pointers tcol, wcol, lcol; padding lanes may
// repeat a column) to the running sums of four components, in row order:
// st += tau; with the t weights also stw += tau wt and
// sl += (log wt - wt) tau. Lane l of each vector is component l, so the four
// components' sums advance side by side, each still in row order.
MVMIX_KERNEL_CLONES void add_rows(const double *const *tcol, const double *const *wcol,
                                  const double *const *lcol, index_t m, double *st, double *stw,
                                  double *sl) {
  v4d a = simd::load(st);
  index_t j = 0;
  if (!wcol) {
    for (; j + 4 <= m; j += 4) {
      v4d t[4];
      simd::rows4(tcol, j, t);
      a = a + t[0];
      a = a + t[1];
      a = a + t[2];
      a = a + t[3];
    }
    for (; j < m; ++j) a = a + simd::row<v4d>(tcol, j);
    simd::store(st, a);
    return;
  }
  v4d b = simd::load(stw), c = simd::load(sl);
  for (; j + 4 <= m; j += 4) {
    v4d t[4], w[4], l[4];
    simd::rows4(tcol, j, t);
    simd::rows4(wcol, j, w);
    simd::rows4(lcol, j, l);
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) {
      a = a + t[u];
      b = b + t[u] * w[u];
      c = c + (l[u] - w[u]) * t[u];
    }
  }
  for (; j < m; ++j) {
    const v4d t = simd::row<v4d>(tcol, j), w = simd::row<v4d>(wcol, j), l = simd::row<v4d>(lcol, j);
    a = a + t;
    b = b + t * w;
    c = c + (l - w) * t;
  }
  simd::store(st, a);
  simd::store(stw, b);
  simd::store(sl, c);
}

// One block of rows j0 .. j0+m-1: the log-densities (and weights) under
// every component, the posteriors (rows added to *loglik in order), the
// pass sums when sums is not null, and the component sums st, stw = st + g4,
// sl = stw + g4. Returns the posterior step's status; on a failure the rows
// of the block from the failing one on keep their log-densities and nothing
// is added to the sums.
int estep_block(const double *x, index_t nn, index_t gg, const double *mu, double *tau, double *wt,
                index_t j0, index_t m, SymmetricDensity &dens, PosteriorWork &post, double *logw,
                ComponentSums *sums, bool with_scatter, double *st, index_t g4, double *loglik) {
  const bool t = dens.family() == SymmetricFamily::t;
  const index_t rows = dens.block();
  for (index_t i = 0; i < gg; ++i) dens.block_density(x, nn, mu, i, j0, m, tau, wt);
  index_t failed = 0;
  const int status = posterior_block(tau, nn, j0, m, loglik, &failed, post);
  if (status != 0) return status;
  if (sums && with_scatter)
    sums->add_scatter(x, j0, j0 + m);
  else if (sums)
    sums->add_locations(x, j0, j0 + m);
  double *stw = st + g4, *sl = stw + g4;
  for (index_t i0 = 0; i0 < gg; i0 += 4) {
    // Lanes past the last component repeat it; their sums are not used.
    const double *tcol[4], *wcol[4] = {}, *lcol[4] = {};
    for (index_t l = 0; l < 4; ++l) {
      const index_t i = i0 + l < gg ? i0 + l : gg - 1;
      tcol[l] = tau + j0 + nn * i;
      if (!t) continue;
      wcol[l] = wt + j0 + nn * i;
      lcol[l] = logw + rows * (i - i0);
      if (i == i0 + l) log_array(wcol[l], logw + rows * l, m);
    }
    add_rows(tcol, t ? wcol : nullptr, lcol, m, st + i0, stw + i0, sl + i0);
  }
  return 0;
}

// Partial results per task: slots held at once, from the size of one slot's
// sums (about 64 MiB in all), at least two per worker.
index_t round_slots(int p, int g, int workers, index_t ntasks) {
  const double per_slot = 16.0 * (count(p) + 4) * (count(p) + 4) * (count(g) + 4);
  index_t k = static_cast<index_t>(8388608.0 / per_slot);
  if (k > 256) k = 256;
  if (k < 2 * workers) k = 2 * workers;
  return k < ntasks ? k : ntasks;
}

}  // namespace

EStepWork::EStepWork(int p, int g, SymmetricFamily family, bool with_pass,
                     ComponentSums::Scatter pass_scatter)
    : dens_(p, g, family),
      post_(dens_.block(), g),
      sums_(3 * ((count(g) + 3) / 4 * 4)),
      logw_(4 * static_cast<std::size_t>(dens_.block())),
      all_(with_pass ? count(g) : 0),
      pass_sums_(with_pass ? p : 0, with_pass ? g : 0),
      with_pass_(with_pass),
      pass_scatter_(pass_scatter),
      p_(p),
      g_(g),
      family_(family) {
  for (index_t i = 0; with_pass && all_.ok() && i < g; ++i) all_[i] = i;
}

bool EStepWork::ok() const {
  return dens_.ok() && post_.ok() && sums_.ok() && logw_.ok() && all_.ok() && pass_sums_.ok();
}

EStepWork::Worker::Worker(int p, int g, SymmetricFamily family)
    : dens(p, g, family), post(dens.block(), g), logw(4 * static_cast<std::size_t>(dens.block())) {}

bool EStepWork::Worker::ok() const { return dens.ok() && post.ok() && logw.ok(); }

EStepWork::Slot::Slot(int p, int g, bool with_pass)
    : sums(with_pass ? p : 0, with_pass ? g : 0), acc(3 * ((count(g) + 3) / 4 * 4)) {}

bool EStepWork::Slot::ok() const { return sums.ok() && acc.ok(); }

namespace {

// The E-step's pass over the rows (prepared components, g >= 1) in tasks on
// the pool: each task forms its rows' posteriors and its own partial sums,
// added by the calling thread in task order into loglik, st and (with_pass)
// the primary pass sums, already assigned and started. Returns false when
// the extra scratch cannot be obtained or a row fails in the posterior step;
// the caller then makes the serial pass from the start, which writes every
// output again.
bool threaded_pass(const double *x, index_t nn, index_t gg, const double *prop, const double *mu,
                   double *tau, double *wt, double *st, index_t g4, double *loglik,
                   EStepWork &work, bool with_pass, bool with_scatter) {
  const bool t = work.dens_.family() == SymmetricFamily::t;
  const int workers = thread_count();
  const RowTasks tasks(nn, work.dens_.block());
  const index_t slots = round_slots(work.p_, work.g_, workers, tasks.count);
  if (workers > 1 && work.workers_.size() != workers - 1 &&
      !work.workers_.make(workers - 1, work.p_, work.g_, work.family_))
    return false;
  if (work.slots_.size() < slots && !work.slots_.make(static_cast<int>(slots), work.p_, work.g_,
                                                      work.with_pass_))
    return false;
  for (int w = 0; w + 1 < workers; ++w) {
    work.workers_[w].dens.copy_prepared(work.dens_);
    work.workers_[w].post.set_proportions(prop);
  }
  ComponentSums &total = work.pass_sums_;
  return run_row_tasks(
      tasks, slots, workers,
      [&](index_t task, index_t k, int w) {
        EStepWork::Slot &slot = work.slots_[k];
        SymmetricDensity &dens = w == 0 ? work.dens_ : work.workers_[w - 1].dens;
        PosteriorWork &post = w == 0 ? work.post_ : work.workers_[w - 1].post;
        double *logw = w == 0 ? work.logw_.get() : work.workers_[w - 1].logw.get();
        ComponentSums *sums = with_pass ? &slot.sums : nullptr;
        if (sums) sums->assign(nn, tau, t ? wt : nullptr, work.all_.get(), gg, work.pass_scatter_);
        if (sums && with_scatter) sums->start_scatter(mu, true);
        double *acc = slot.acc.get();
        for (index_t e = 0; e < 3 * g4; ++e) acc[e] = 0.0;
        slot.loglik = 0.0;
        slot.failed = false;
        const index_t rows = dens.block(), end = tasks.end(task);
        for (index_t j0 = tasks.begin(task); j0 < end; j0 += rows) {
          const index_t m = end - j0 < rows ? end - j0 : rows;
          if (estep_block(x, nn, gg, mu, tau, wt, j0, m, dens, post, logw, sums, with_scatter, acc,
                          g4, &slot.loglik) != 0) {
            slot.failed = true;
            return;
          }
        }
      },
      [&](index_t, index_t k) {
        const EStepWork::Slot &slot = work.slots_[k];
        if (slot.failed) return false;
        *loglik = *loglik + slot.loglik;
        for (index_t e = 0; e < 3 * g4; ++e) st[e] += slot.acc[e];
        if (with_pass) total.add(slot.sums);
        return true;
      });
}

}  // namespace

bool symmetric_estep(const double *x, int n, int p, int g, double *prop, const double *mu,
                     const double *sigma, const double *dof, double *tau, double *wt,
                     double *sumtau, double *sumtauwt, double *dofterm, double *loglik, int *status,
                     EStepWork &work, bool pass_sums) {
  SymmetricDensity &dens = work.dens_;
  PosteriorWork &post = work.post_;
  const bool t = dens.family() == SymmetricFamily::t;
  const index_t nn = n, gg = g > 0 ? g : 0;
  const index_t rows = dens.block();
  const index_t g4 = (gg + 3) / 4 * 4;
  if (g <= 0) {
    // No component: no density is written; the posterior step fails at the
    // first row (as gettau_ does with nothing to sum).
    *loglik = 0.0;
    if (n > 0) {
      *status = 3;
      return false;
    }
    *status = 0;
    return false;
  }
  const int done = dens.prepare(sigma, dof);
  if (done < g) {
    for (index_t i = 0; i < done; ++i)
      for (index_t j0 = 0; j0 < nn; j0 += rows)
        dens.block_density(x, nn, mu, i, j0, nn - j0 < rows ? nn - j0 : rows, tau, wt);
    *status = 2;
    return false;
  }

  // The next M-step's sums, over every component.
  const bool with_pass = pass_sums && work.with_pass_;
  const bool with_scatter = with_pass && work.pass_scatter_ != ComponentSums::Scatter::none;
  ComponentSums &sums = work.pass_sums_;
  post.set_proportions(prop);
  double *st = work.sums_.get();
  bool passed = false;
  if (threaded_rows(nn)) {
    if (with_pass) sums.assign(nn, tau, t ? wt : nullptr, work.all_.get(), gg, work.pass_scatter_);
    if (with_scatter) sums.start_scatter(mu, true);
    for (index_t i = 0; i < 3 * g4; ++i) st[i] = 0.0;
    *loglik = 0.0;
    passed = threaded_pass(x, nn, gg, prop, mu, tau, wt, st, g4, loglik, work, with_pass,
                           with_scatter);
  }
  if (!passed) {
    if (with_pass) sums.assign(nn, tau, t ? wt : nullptr, work.all_.get(), gg, work.pass_scatter_);
    if (with_scatter) sums.start_scatter(mu, true);
    for (index_t i = 0; i < 3 * g4; ++i) st[i] = 0.0;
    *loglik = 0.0;
    for (index_t j0 = 0; j0 < nn; j0 += rows) {
      const index_t m = nn - j0 < rows ? nn - j0 : rows;
      if (estep_block(x, nn, gg, mu, tau, wt, j0, m, dens, post, work.logw_.get(),
                      with_pass ? &sums : nullptr, with_scatter, st, g4, loglik) != 0) {
        for (index_t r0 = j0 + m; r0 < nn; r0 += rows)
          for (index_t i = 0; i < gg; ++i)
            dens.block_density(x, nn, mu, i, r0, nn - r0 < rows ? nn - r0 : rows, tau, wt);
        *status = 3;
        return false;
      }
    }
  }

  const double *stw = st + g4, *sl = stw + g4;
  const double nd = static_cast<double>(n);
  for (index_t i = 0; i < gg; ++i) {
    sumtau[i] = st[i];
    if (t) {
      sumtauwt[i] = stw[i];
      const double h = (static_cast<double>(p) + dof[i]) / 2;
      dofterm[i] = sl[i] - (std::log(h) - Rf_digamma(h)) * st[i];
    }
    prop[i] = new_proportion(st[i], nd);
  }
  *status = 0;
  return with_pass;
}

}  // namespace mvmix
