// Skew-t E-step, blocked.
//
// Per block of rows: log-densities and conditional expectations under each
// component, then posterior_block converts the block in place and adds its
// rows to loglik in order. The sums sumtau = sum tau, sumew = sum tau ew,
// sumewu2 = sum tau ewu2 and dofterm = sum tau dofcontrib run over the rows
// in order, block after block, exactly as one pass over the finished
// columns. If a row fails in the posterior step, the remaining blocks still
// get their log-densities and expectations, as when the density routine has
// filled every column before the posterior routine runs.
// A sample of threaded_rows rows is taken in row tasks on the pool, with
// partial sums per task added in task order; a posterior failure sends the
// E-step back to the serial pass from the start (the partial outputs of a
// failure are those of one pass in row order).
#include "kernel/t_cdf_any_thread.h"
#include "mixture/empty_component.h"
#include "mvmix.h"
#include "skew_t/steps.h"

namespace mvmix {

SkewTWork::SkewTWork(int p_, int g_)
    : dens(p_, g_, true),
      post(dens.block(), dens.ok() ? g_ : 0),
      sums(dens.ok() ? p_ : 0, dens.ok() ? g_ : 0),
      acc(4 * count(g_)),
      p(p_),
      g(g_) {}

bool SkewTWork::ok() const { return dens.ok() && post.ok() && sums.ok() && acc.ok(); }

SkewTWork::Worker::Worker(int p, int g) : dens(p, g, true), post(dens.block(), g) {}

bool SkewTWork::Worker::ok() const { return dens.ok() && post.ok(); }

SkewTWork::Slot::Slot(int p, int g) : sums(p, g), acc(4 * count(g)) {}

bool SkewTWork::Slot::ok() const { return sums.ok() && acc.ok(); }

bool SkewTWork::threaded(const RowTasks &tasks) {
  const int k = thread_count();
  // Partial results of at most about 64 MiB at once, at least two per worker.
  const double per_slot = 16.0 * (count(p) + 4) * (count(p) + 4) * (count(g) + 4);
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

// Rows j0 .. j0+m-1: log-densities and expectations under every component,
// posteriors (rows added to *loglik in order), the component sums
// acc = (sum tau, tau ew, tau ewu2, tau dofcontrib) per component and, with
// sums not null, the M-step sums. Returns the posterior step's status (on a
// failure nothing is added to the sums).
int estep_block(const double *x, index_t nn, index_t gg, const double *mu, double *tau,
                const SkewTMoments &moments, index_t j0, index_t m, SkewTDensity &dens,
                PosteriorWork &post, SkewTSums *sums, double *acc, double *loglik) {
  for (index_t i = 0; i < gg; ++i) dens.block_density(x, nn, mu, i, j0, m, tau, &moments);
  index_t failed = 0;
  const int status = posterior_block(tau, nn, j0, m, loglik, &failed, post);
  if (status != 0) return status;
  double *st = acc, *sew = st + gg, *sewu2 = sew + gg, *sdof = sewu2 + gg;
  for (index_t i = 0; i < gg; ++i) {
    const index_t at_i = nn * i + j0;
    const double *t = tau + at_i, *e = moments.ew + at_i, *e2 = moments.ewu2 + at_i,
                 *dc = moments.dofcontrib + at_i;
    double a = st[i], b = sew[i], c = sewu2[i], d = sdof[i];
    for (index_t j = 0; j < m; ++j) {
      a += t[j];
      b += t[j] * e[j];
      c += t[j] * e2[j];
      d += t[j] * dc[j];
    }
    st[i] = a;
    sew[i] = b;
    sewu2[i] = c;
    sdof[i] = d;
  }
  if (sums) sums->add(x, j0, j0 + m);
  return 0;
}

// The E-step's pass over the rows in tasks on the pool (components
// prepared, g >= 1): each task forms its rows' posteriors and partial sums,
// added by the calling thread in task order into loglik, acc and (with
// mstep_sums) work.sums, already started. A task in which a t distribution
// function call was deferred is redone on the calling thread first. Returns
// false when the extra scratch cannot be obtained or a row fails in the
// posterior step; the caller then makes the serial pass from the start.
bool threaded_pass(const double *x, index_t nn, index_t gg, const double *prop, const double *mu,
                   const double *delta, double *tau, const SkewTMoments &moments, double *acc,
                   double *loglik, SkewTWork &work, bool mstep_sums) {
  const RowTasks tasks(nn, work.dens.block());
  if (!work.threaded(tasks)) return false;
  const int workers = work.workers_in_use;
  const index_t slots = work.slots_in_use;
  for (int w = 0; w + 1 < workers; ++w) {
    work.workers[w].dens.copy_prepared(work.dens);
    work.workers[w].post.set_proportions(prop);
  }
  Scratch<unsigned char> deferred(static_cast<std::size_t>(slots));
  if (!deferred.ok()) return false;
  const double *ew = moments.ew, *ewu = moments.ewu, *ewu2 = moments.ewu2;
  auto run = [&](index_t task, index_t k, int w) {
    SkewTWork::Slot &slot = work.slots[k];
    SkewTDensity &dens = w == 0 ? work.dens : work.workers[w - 1].dens;
    PosteriorWork &post = w == 0 ? work.post : work.workers[w - 1].post;
    if (mstep_sums) slot.sums.start(nn, tau, ew, ewu, ewu2, mu, delta);
    double *a = slot.acc.get();
    for (index_t e = 0; e < 4 * gg; ++e) a[e] = 0.0;
    slot.loglik = 0.0;
    slot.failed = false;
    t_cdf_take_deferred();
    const index_t rows = dens.block(), end = tasks.end(task);
    for (index_t j0 = tasks.begin(task); j0 < end; j0 += rows) {
      const index_t m = end - j0 < rows ? end - j0 : rows;
      if (estep_block(x, nn, gg, mu, tau, moments, j0, m, dens, post,
                      mstep_sums ? &slot.sums : nullptr, a, &slot.loglik) != 0) {
        slot.failed = true;
        break;
      }
    }
    deferred[k] = t_cdf_take_deferred();
  };
  return run_row_tasks(tasks, slots, workers, run, [&](index_t task, index_t k) {
    if (deferred[k]) run(task, k, 0);
    const SkewTWork::Slot &slot = work.slots[k];
    if (slot.failed) return false;
    *loglik = *loglik + slot.loglik;
    for (index_t e = 0; e < 4 * gg; ++e) acc[e] += slot.acc[e];
    if (mstep_sums) work.sums.add(slot.sums);
    return true;
  });
}

}  // namespace

bool skew_t_estep(const double *x, int n, int g, double *prop, const double *mu,
                  const double *sigma, const double *dof, const double *delta, double *tau,
                  double *ew, double *dofcontrib, double *ewu, double *ewu2, double *sumtau,
                  double *sumew, double *sumewu2, double *dofterm, double *loglik, int *status,
                  const int *dofflag, SkewTWork &work, bool mstep_sums) {
  *status = 0;
  *loglik = 0.0;
  if (g <= 0) {
    // No component: nothing is written; the posterior step fails at the
    // first row (gettau_ has nothing to sum).
    if (n > 0) *status = 3;
    return false;
  }
  SkewTDensity &dens = work.dens;
  const SkewTMoments moments{ew, dofcontrib, ewu, ewu2, nullptr, dofflag};
  const index_t nn = n, gg = g, rows = dens.block();
  int failure = 0;
  const int done = dens.prepare(sigma, dof, delta, &failure);
  if (done < g) {
    for (index_t i = 0; i < done; ++i)
      for (index_t j0 = 0; j0 < nn; j0 += rows)
        dens.block_density(x, nn, mu, i, j0, nn - j0 < rows ? nn - j0 : rows, tau, &moments);
    *status = 2;
    return false;
  }

  PosteriorWork &post = work.post;
  post.set_proportions(prop);
  double *acc = work.acc.get();
  bool passed = false;
  if (threaded_rows(nn)) {
    if (mstep_sums) work.sums.start(nn, tau, ew, ewu, ewu2, mu, delta);
    for (index_t i = 0; i < 4 * gg; ++i) acc[i] = 0.0;
    *loglik = 0.0;
    passed = threaded_pass(x, nn, gg, prop, mu, delta, tau, moments, acc, loglik, work,
                           mstep_sums);
  }
  if (!passed) {
    if (mstep_sums) work.sums.start(nn, tau, ew, ewu, ewu2, mu, delta);
    for (index_t i = 0; i < 4 * gg; ++i) acc[i] = 0.0;
    *loglik = 0.0;
    for (index_t j0 = 0; j0 < nn; j0 += rows) {
      const index_t m = nn - j0 < rows ? nn - j0 : rows;
      if (estep_block(x, nn, gg, mu, tau, moments, j0, m, dens, post,
                      mstep_sums ? &work.sums : nullptr, acc, loglik) != 0) {
        for (index_t r0 = j0 + m; r0 < nn; r0 += rows)
          for (index_t i = 0; i < gg; ++i)
            dens.block_density(x, nn, mu, i, r0, nn - r0 < rows ? nn - r0 : rows, tau, &moments);
        *status = 3;
        return false;
      }
    }
  }
  const double *st = acc, *sew = st + gg, *sewu2 = sew + gg, *sdof = sewu2 + gg;
  for (index_t i = 0; i < gg; ++i) {
    sumtau[i] = st[i];
    sumew[i] = sew[i];
    sumewu2[i] = sewu2[i];
    dofterm[i] = sdof[i];
    prop[i] = new_proportion(st[i], static_cast<double>(n));
  }
  return mstep_sums;
}

}  // namespace mvmix
