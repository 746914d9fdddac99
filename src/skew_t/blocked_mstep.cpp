// Skew-t M-step on scratch obtained by a loop: every sum at the entry mu and
// delta (from the E-step's pass, or one blocked pass over the rows here),
// then the scale matrices, the covariance structure unless it is
// unrestricted, and the new locations and skewness vectors. The sums are
// those of mstepmst_ (see there) with delta taken out of the sums over the
// rows (mstep_sums.h); they agree with its row-by-row sums to rounding.
// A sample of threaded_rows rows is summed in row tasks on the pool, each
// task's sums added in task order.
#include "kernel/mahalanobis_block.h"
#include "mixture/empty_component.h"
#include "mvmix.h"
#include "skew_t/steps.h"

namespace mvmix {

void skew_t_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                  const double *tau, const double *ew, const double *ewu, const double *ewu2,
                  const double *sumtau, const double *sumew, const double *sumewu2, double *mu,
                  double *sigma, double *delta, SkewTWork &work, bool have_sums) {
  const index_t nn = *n, pp = *p;
  SkewTSums &sums = work.sums;
  if (!have_sums) {
    sums.start(nn, tau, ew, ewu, ewu2, mu, delta);
    const index_t rows = block_rows(*p);
    const RowTasks tasks(nn, rows);
    if (!(threaded_rows(nn) && work.threaded(tasks) &&
          run_row_tasks(
              tasks, work.slots_in_use, work.workers_in_use,
              [&](index_t t, index_t k, int) {
                SkewTSums &part = work.slots[k].sums;
                part.start(nn, tau, ew, ewu, ewu2, mu, delta);
                for (index_t j0 = tasks.begin(t); j0 < tasks.end(t); j0 += rows)
                  part.add(x, j0, tasks.end(t) - j0 < rows ? tasks.end(t) : j0 + rows);
              },
              [&](index_t, index_t k) {
                sums.add(work.slots[k].sums);
                return true;
              })))
      for (index_t j0 = 0; j0 < nn; j0 += rows) sums.add(x, j0, nn - j0 < rows ? nn : j0 + rows);
  }
  for (index_t i = 0; i < *g; ++i) {
    double *sigma_i = slice(sigma, pp, i);
    const bool empty = is_empty(sumtau[i]);
    for (index_t a = 0; a < pp; ++a)
      for (index_t b = a; b < pp; ++b) {
        const double v = empty ? 0.0 : sums.scatter(i, a, b) / sumtau[i];
        sigma_i[at(a, b, pp)] = v;
        sigma_i[at(b, a, pp)] = v;
      }
  }

  if (*covtype != 3) getcov_(sigma, sumtau, n, p, g, covtype);

  for (index_t i = 0; i < *g; ++i) {
    double *mu_i = column(mu, pp, i), *delta_i = column(delta, pp, i);
    const bool empty = is_empty(sumtau[i]);
    for (index_t a = 0; a < pp; ++a) {
      mu_i[a] = empty ? 0.0 : sums.location(i, a) / sumew[i];
      delta_i[a] = empty ? 0.0 : sums.skewness(i, a) / sumewu2[i];
    }
  }
}

}  // namespace mvmix
