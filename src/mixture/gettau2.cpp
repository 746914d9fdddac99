// gettau2_: gettau_ that blanks instead of failing. A row with no usable
// component becomes a zero row (loglik unchanged for it); with g > 1, a row
// whose largest posterior is below 0.8 is also set to zero after it has been
// added to loglik. Status 7 as in gettau_; status 6 is never set.
// A large sample is taken in row tasks on the pool, in two passes (see
// threaded_posteriors).
#include <cmath>

#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mixture/posterior_row.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace {

void zero_row(double *den, mvmix::index_t n, mvmix::index_t g, mvmix::index_t j) {
  for (mvmix::index_t k = 0; k < g; ++k) den[j + n * k] = 0.0;
}

// Blanks row j when its largest posterior is below 0.8 (g > 1).
void blank_unclear(double *den, mvmix::index_t n, mvmix::index_t g, mvmix::index_t j) {
  if (g <= 1) return;
  double best = den[j];
  for (mvmix::index_t k = 1; k < g; ++k)
    if (den[j + n * k] > best) best = den[j + n * k];
  if (best < 0.8) zero_row(den, n, g, j);
}

// Two passes in row tasks on the pool: the log-likelihood terms and the
// status test of every task's rows without writing (the terms added in task
// order), then, when no row fails, the rows converted. False, with den
// untouched, when a row fails or the scratch cannot be had: the serial loop
// then fails exactly where and as it always has.
bool threaded_posteriors(double *den, const double *prop, double *loglik, int n, int g) {
  const mvmix::index_t nn = n, gg = g;
  const int workers = mvmix::thread_count();
  mvmix::Several<mvmix::Scratch<double>> b;
  if (!b.make(workers, mvmix::count(g))) return false;
  const mvmix::RowTasks tasks(nn, 256);
  const mvmix::index_t slots = 256;
  mvmix::Scratch<double> part(slots);
  mvmix::Scratch<unsigned char> failed(slots);
  if (!part.ok() || !failed.ok()) return false;
  double total = 0.0;
  const bool fine = mvmix::run_row_tasks(
      tasks, slots, workers,
      [&](mvmix::index_t t, mvmix::index_t k, int w) {
        double ll = 0.0;
        failed[k] = 0;
        for (mvmix::index_t j = tasks.begin(t); j < tasks.end(t); ++j) {
          double s = 0.0, sum = 0.0;
          if (!mvmix::posterior_row(den, prop, n, g, j, b[w].get(), &s, &sum)) continue;
          ll = (std::log(sum) + s) + ll;
          if (sum < 1.0) {
            failed[k] = 1;
            break;
          }
        }
        part[k] = ll;
      },
      [&](mvmix::index_t, mvmix::index_t k) {
        total = total + part[k];
        return failed[k] == 0;
      });
  if (!fine) return false;
  mvmix::run_row_tasks(
      tasks, tasks.count, workers,
      [&](mvmix::index_t t, mvmix::index_t, int w) {
        for (mvmix::index_t j = tasks.begin(t); j < tasks.end(t); ++j) {
          double s = 0.0, sum = 0.0;
          if (mvmix::posterior_row(den, prop, n, g, j, b[w].get(), &s, &sum))
            mvmix::store_posterior_row(den, n, g, j, b[w].get(), sum);
          else
            zero_row(den, nn, gg, j);
          blank_unclear(den, nn, gg, j);
        }
      },
      [](mvmix::index_t, mvmix::index_t) { return true; });
  *loglik = total;
  return true;
}

}  // namespace

extern "C" void gettau2_(double *den, const double *prop, double *loglik, const int *n,
                         const int *g, int *status) {
  *status = 0;
  *loglik = 0.0;
  if (*n <= 0) return;
  if (mvmix::threaded_rows(*n) && threaded_posteriors(den, prop, loglik, *n, *g)) return;
  mvmix::Scratch<double> b(mvmix::count(*g));
  if (!b.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  const mvmix::index_t nn = *n, gg = *g;
  for (mvmix::index_t j = 0; j < nn; ++j) {
    double s = 0.0, sum = 0.0;
    if (mvmix::posterior_row(den, prop, *n, *g, j, b.get(), &s, &sum)) {
      *loglik = (std::log(sum) + s) + *loglik;
      if (sum < 1.0) {
        *status = 7;
        return;
      }
      mvmix::store_posterior_row(den, *n, *g, j, b.get(), sum);
    } else {
      zero_row(den, nn, gg, j);
    }
    blank_unclear(den, nn, gg, j);
  }
}
