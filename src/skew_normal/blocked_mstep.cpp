// Skew-normal M-step on scratch obtained by a loop: per component, the
// location sums (from the E-step's pass, or one pass here), the new mu and
// delta from them, then one pass over the rows for the scale matrix about
// the new values; then the covariance structure. The arithmetic is that of
// mstepmsn_ (see there), sum by sum. Large samples are summed in row tasks
// on the pool, the partial sums added in task order.
#include "kernel/mahalanobis_block.h"
#include "mixture/empty_component.h"
#include "mvmix.h"
#include "skew_normal/steps.h"

namespace mvmix {

void skew_normal_mstep(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, const double *tau, const double *eu, const double *eu2,
                       const double *sumtau, const double *sumeu2, double *mu, double *sigma,
                       double *delta, SkewNormalWork &work, bool have_locations) {
  const index_t nn = *n, pp = *p;
  SkewNormalSums &sums = work.sums;
  const RowTasks tasks(nn, block_rows(*p));
  const bool threaded = threaded_rows(nn) && work.threaded(tasks);
  if (!have_locations) {
    sums.start_locations(mu, delta);
    if (threaded)
      run_row_tasks(
          tasks, work.slots_in_use, work.workers_in_use,
          [&](index_t t, index_t k, int) {
            SkewNormalSums &part = work.slots[k].sums;
            part.start_locations(mu, delta);
            for (index_t i = 0; i < *g; ++i)
              part.add_locations(x, nn, i, tasks.begin(t), tasks.end(t), column(tau, nn, i),
                                 column(eu, nn, i));
          },
          [&](index_t, index_t k) {
            sums.add_locations_of(work.slots[k].sums);
            return true;
          });
    else
      for (index_t i = 0; i < *g; ++i)
        sums.add_locations(x, nn, i, 0, nn, column(tau, nn, i), column(eu, nn, i));
  }
  for (index_t i = 0; i < *g; ++i) {
    double *mu_i = column(mu, pp, i), *del = column(delta, pp, i);
    const bool empty = is_empty(sumtau[i]);
    for (index_t k = 0; k < pp; ++k) {
      if (empty) {
        mu_i[k] = 0.0;
        del[k] = 0.0;
      } else {
        del[k] = sums.a(i, k) / sumeu2[i];
        mu_i[k] = sums.b(i, k) / sumtau[i];
      }
    }
    double *sig = slice(sigma, pp, i);
    // Strictly above the empty-component threshold, unlike the update above.
    const bool estimated = sumtau[i] > kEmptyBelow;
    if (estimated) {
      sums.start_scatter(mu_i, del);
      const double *tau_i = column(tau, nn, i), *eu_i = column(eu, nn, i),
                   *eu2_i = column(eu2, nn, i);
      if (threaded)
        run_row_tasks(
            tasks, work.slots_in_use, work.workers_in_use,
            [&](index_t t, index_t k, int) {
              SkewNormalSums &part = work.slots[k].sums;
              part.start_scatter(mu_i, del);
              part.add_scatter(x, nn, tasks.begin(t), tasks.end(t), tau_i, eu_i, eu2_i);
            },
            [&](index_t, index_t k) {
              sums.add_scatter_of(work.slots[k].sums);
              return true;
            });
      else
        sums.add_scatter(x, nn, 0, nn, tau_i, eu_i, eu2_i);
    }
    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r <= c; ++r) {
        const double v = estimated ? sums.v(r, c) / sumtau[i] : 0.0;
        sig[at(r, c, pp)] = v;
        sig[at(c, r, pp)] = v;
      }
  }
  getcov_(sigma, sumtau, n, p, g, covtype);
}

}  // namespace mvmix
