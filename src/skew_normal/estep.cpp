// Skew-normal E-step, blocked.
//
// Per block of rows: log-densities and latent moments under each component
// into tau, eu and eu2, then posterior_block converts the block in place and
// adds its rows to loglik in order. The sums sumtau_i = sum tau_ji and
// sumeu2_i = sum tau_ji eu2_ji run over the rows in order, block after block,
// exactly as one pass over the finished columns. If a row fails in the
// posterior step, the remaining blocks still get their log-densities and
// moments, as when the density routine has filled every column before the
// posterior routine runs.
// A sample of threaded_rows rows is taken in row tasks on the pool, with
// partial sums per task added in task order; a posterior failure sends the
// E-step back to the serial pass from the start (the partial outputs of a
// failure are those of one pass in row order).
#include <cmath>

#include "mixture/empty_component.h"
#include "mvmix.h"
#include "skew_normal/steps.h"

namespace mvmix {

SkewNormalWork::SkewNormalWork(int p_, int g_)
    : dens(p_, g_),
      post(dens.block(), dens.ok() ? g_ : 0),
      sums(dens.ok() ? p_ : 0, dens.ok() ? g_ : 0),
      acc(2 * count(g_)),
      scatter((count(p_) + 3) / 4 * 4 * count(p_) * count(g_)),
      p(p_),
      g(g_) {}

bool SkewNormalWork::ok() const {
  return dens.ok() && post.ok() && sums.ok() && acc.ok() && scatter.ok();
}

SkewNormalWork::Worker::Worker(int p, int g) : dens(p, g), post(dens.block(), g) {}

bool SkewNormalWork::Worker::ok() const { return dens.ok() && post.ok(); }

SkewNormalWork::Slot::Slot(int p, int g)
    : sums(p, g), acc(2 * count(g)), scatter((count(p) + 3) / 4 * 4 * count(p) * count(g)) {}

bool SkewNormalWork::Slot::ok() const { return sums.ok() && acc.ok() && scatter.ok(); }

bool SkewNormalWork::threaded(const RowTasks &tasks) {
  const int k = thread_count();
  // Partial results of at most about 64 MiB at once, at least two per worker.
  const double per_slot = 8.0 * (count(p) + 4) * (count(p) + 4 * count(g) + 8);
  index_t want = static_cast<index_t>(8388608.0 / per_slot);
  if (want > 256) want = 256;
  if (want < 2 * k) want = 2 * k;
  if (want > tasks.count) want = tasks.count;
  if (k > 1 && workers.size() != k - 1 && !workers.make(k - 1, p, g)) return false;
  if (slots.size() < want && !slots.make(static_cast<int>(want), p, g)) return false;
  workers_in_use = k;
  slots_in_use = want;
  return true;
}

namespace {

// Rows j0 .. j0+m-1: log-densities and moments under every component,
// posteriors (rows added to *loglik in order), the sums acc = (sum tau,
// sum tau eu2) per component and, with locations, the location sums.
// Returns the posterior step's status (on a failure nothing is added).
int estep_block(const double *x, index_t nn, index_t gg, const double *mu, double *tau, double *eu,
                double *eu2, index_t j0, index_t m, SkewNormalDensity &dens, PosteriorWork &post,
                SkewNormalSums &sums, bool locations, double *acc, double *loglik) {
  for (index_t i = 0; i < gg; ++i) dens.block_density(x, nn, mu, i, j0, m, tau, eu, eu2);
  index_t failed = 0;
  const int status = posterior_block(tau, nn, j0, m, loglik, &failed, post);
  if (status != 0) return status;
  sums.add_rows(x, nn, j0, j0 + m, tau, eu, eu2, acc, locations);
  return 0;
}

// The E-step's pass in row tasks on the pool, partial sums added in task
// order into loglik, acc and (with locations) work.sums, already started.
// Returns false when the extra scratch cannot be had or a row fails in the
// posterior step; the caller then makes the serial pass from the start.
bool threaded_pass(const double *x, index_t nn, index_t gg, const double *prop, const double *mu,
                   const double *delta, double *tau, double *eu, double *eu2, double *acc,
                   double *loglik, SkewNormalWork &work, bool locations) {
  const RowTasks tasks(nn, work.dens.block());
  if (!work.threaded(tasks)) return false;
  const int workers = work.workers_in_use;
  for (int w = 0; w + 1 < workers; ++w) {
    work.workers[w].dens.copy_prepared(work.dens);
    work.workers[w].post.set_proportions(prop);
  }
  return run_row_tasks(
      tasks, work.slots_in_use, workers,
      [&](index_t task, index_t k, int w) {
        SkewNormalWork::Slot &slot = work.slots[k];
        SkewNormalDensity &dens = w == 0 ? work.dens : work.workers[w - 1].dens;
        PosteriorWork &post = w == 0 ? work.post : work.workers[w - 1].post;
        if (locations) slot.sums.start_locations(mu, delta);
        double *a = slot.acc.get();
        for (index_t e = 0; e < 2 * gg; ++e) a[e] = 0.0;
        slot.loglik = 0.0;
        slot.failed = false;
        const index_t rows = dens.block(), end = tasks.end(task);
        for (index_t j0 = tasks.begin(task); j0 < end; j0 += rows) {
          const index_t m = end - j0 < rows ? end - j0 : rows;
          if (estep_block(x, nn, gg, mu, tau, eu, eu2, j0, m, dens, post, slot.sums, locations, a,
                          &slot.loglik) != 0) {
            slot.failed = true;
            return;
          }
        }
      },
      [&](index_t, index_t k) {
        const SkewNormalWork::Slot &slot = work.slots[k];
        if (slot.failed) return false;
        *loglik = *loglik + slot.loglik;
        for (index_t e = 0; e < 2 * gg; ++e) acc[e] += slot.acc[e];
        if (locations) work.sums.add_locations_of(slot.sums);
        return true;
      });
}

}  // namespace

bool skew_normal_estep(const double *x, int n, int, int g, double *prop, const double *mu,
                       const double *sigma, const double *delta, double *tau, double *eu,
                       double *eu2, double *sumtau, double *sumeu2, double *loglik, int *status,
                       SkewNormalWork &work, bool locations) {
  *status = 0;
  *loglik = 0.0;
  if (g <= 0) {
    // No component: nothing is written; the posterior step fails at the
    // first row (gettau_ has nothing to sum).
    if (n > 0) *status = 3;
    return false;
  }
  SkewNormalDensity &dens = work.dens;
  const index_t nn = n, gg = g, rows = dens.block();
  int failure = 0;
  const int done = dens.prepare(sigma, delta, &failure);
  if (done < g) {
    for (index_t i = 0; i < done; ++i)
      for (index_t j0 = 0; j0 < nn; j0 += rows)
        dens.block_density(x, nn, mu, i, j0, nn - j0 < rows ? nn - j0 : rows, tau, eu, eu2);
    *status = 2;
    return false;
  }
  if (nn <= 0) {
    for (index_t i = 0; i < gg; ++i) {
      sumtau[i] = 0.0;
      sumeu2[i] = 0.0;
      prop[i] = 0.0;
    }
    if (locations) work.sums.start_locations(mu, delta);
    return locations;
  }

  PosteriorWork &post = work.post;
  post.set_proportions(prop);
  double *st = work.acc.get(), *ste2 = st + gg;
  bool passed = false;
  if (threaded_rows(nn)) {
    if (locations) work.sums.start_locations(mu, delta);
    for (index_t i = 0; i < 2 * gg; ++i) st[i] = 0.0;
    *loglik = 0.0;
    passed = threaded_pass(x, nn, gg, prop, mu, delta, tau, eu, eu2, st, loglik, work, locations);
  }
  if (!passed) {
    if (locations) work.sums.start_locations(mu, delta);
    for (index_t i = 0; i < 2 * gg; ++i) st[i] = 0.0;
    *loglik = 0.0;
    for (index_t j0 = 0; j0 < nn; j0 += rows) {
      const index_t m = nn - j0 < rows ? nn - j0 : rows;
      if (estep_block(x, nn, gg, mu, tau, eu, eu2, j0, m, dens, post, work.sums, locations, st,
                      loglik) != 0) {
        for (index_t r0 = j0 + m; r0 < nn; r0 += rows)
          for (index_t i = 0; i < gg; ++i)
            dens.block_density(x, nn, mu, i, r0, nn - r0 < rows ? nn - r0 : rows, tau, eu, eu2);
        *status = 3;
        return false;
      }
    }
  }
  for (index_t i = 0; i < gg; ++i) {
    sumtau[i] = st[i];
    sumeu2[i] = ste2[i];
    prop[i] = new_proportion(st[i], static_cast<double>(n));
  }
  return locations;
}

}  // namespace mvmix
