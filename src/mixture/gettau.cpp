// gettau_: posterior probabilities and mixture log-likelihood from the n x g
// component log-densities in den, overwritten in place by tau.
//
// Row by row: b_k = log(prop_k) + den_jk for components with prop_k > 0 (0.0
// marks a component that takes no part), shifted by the row's largest such
// term s (as nonzeromax_ finds it) before exponentiation, so very negative
// log-densities do not underflow. loglik accumulates log(S) + s with S the
// shifted row sum. Status 6: a row with no usable component; 7: a
// normalising sum below 1. The rows are taken in blocks (posterior_block),
// in order, so a failure leaves the rows before it converted.
//
// Samples of threaded_rows rows are taken in row tasks on the pool, in two
// passes: the first forms every task's statuses and log-likelihood terms
// without writing (their sums added in task order); only when no row fails
// does the second convert the rows. A failure leaves den untouched for the
// serial pass, which then fails exactly where and as it always has.
#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "mixture/posterior_block.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace {

using mvmix::index_t;

// The two passes above; false when a row fails (den untouched) or the
// workers' scratch cannot be had.
bool threaded_posteriors(double *den, const double *prop, double *loglik, index_t n, int g,
                         mvmix::PosteriorWork &w0) {
  const int workers = mvmix::thread_count();
  const index_t rows = w0.rows;
  mvmix::Several<mvmix::PosteriorWork> more;
  if (workers > 1 && !more.make(workers - 1, rows, g)) return false;
  for (int k = 0; k + 1 < workers; ++k) more[k].set_proportions(prop);
  const mvmix::RowTasks tasks(n, rows);
  const index_t slots = 256;
  mvmix::Scratch<double> part(slots);
  mvmix::Scratch<unsigned char> failed(slots);
  if (!part.ok() || !failed.ok()) return false;
  auto work = [&](int k) -> mvmix::PosteriorWork & { return k == 0 ? w0 : more[k - 1]; };
  double total = 0.0;
  const bool fine = mvmix::run_row_tasks(
      tasks, slots, workers,
      [&](index_t t, index_t k, int wk) {
        double ll = 0.0;
        failed[k] = 0;
        for (index_t j0 = tasks.begin(t); j0 < tasks.end(t); j0 += rows) {
          const index_t m = tasks.end(t) - j0 < rows ? tasks.end(t) - j0 : rows;
          index_t at = 0;
          if (mvmix::posterior_block_status(den, n, j0, m, &ll, &at, work(wk)) != 0) {
            failed[k] = 1;
            break;
          }
        }
        part[k] = ll;
      },
      [&](index_t, index_t k) {
        total = total + part[k];
        return failed[k] == 0;
      });
  if (!fine) return false;
  mvmix::run_row_tasks(
      tasks, tasks.count, workers,
      [&](index_t t, index_t, int wk) {
        double ll = 0.0;
        for (index_t j0 = tasks.begin(t); j0 < tasks.end(t); j0 += rows) {
          const index_t m = tasks.end(t) - j0 < rows ? tasks.end(t) - j0 : rows;
          index_t at = 0;
          mvmix::posterior_block(den, n, j0, m, &ll, &at, work(wk));
        }
      },
      [](index_t, index_t) { return true; });
  *loglik = total;
  return true;
}

}  // namespace

extern "C" void gettau_(double *den, const double *prop, double *loglik, const int *n, const int *g,
                        int *status) {
  *status = 0;
  *loglik = 0.0;
  if (*n <= 0) return;
  const mvmix::index_t nn = *n, rows = mvmix::block_rows(1);
  mvmix::PosteriorWork w(rows, *g);
  if (!w.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  w.set_proportions(prop);
  if (mvmix::threaded_rows(nn) && threaded_posteriors(den, prop, loglik, nn, *g, w)) return;
  for (mvmix::index_t j0 = 0; j0 < nn; j0 += rows) {
    const mvmix::index_t m = nn - j0 < rows ? nn - j0 : rows;
    mvmix::index_t failed = 0;
    const int s = mvmix::posterior_block(den, nn, j0, m, loglik, &failed, w);
    if (s != 0) {
      *status = s;
      return;
    }
  }
}
