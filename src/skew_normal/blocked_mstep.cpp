// Skew-normal M-step on scratch obtained by a loop: per component, the
// location sums (from the E-step's pass, or one pass here), the new mu and
// delta from them, then one pass over the rows for the scale matrix about
// the new values; then the covariance structure. The arithmetic is that of
// mstepmsn_ (see there), sum by sum. Large samples are summed in row tasks
// on the pool, the partial sums added in task order.
#include <algorithm>

#include "kernel/mahalanobis_block.h"
#include "kernel/scratch.h"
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
            part.add_rows(x, nn, tasks.begin(t), tasks.end(t), tau, eu, eu2, nullptr, true);
          },
          [&](index_t, index_t k) {
            sums.add_locations_of(work.slots[k].sums);
            return true;
          });
    else
      sums.add_rows(x, nn, 0, nn, tau, eu, eu2, nullptr, true);
  }
  // The new mu and delta of every component (each from its own location
  // sums), then the scale matrices about them.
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
  }
  // Threaded, one pass of row tasks forms the scatter sums of every
  // component, those of the components that are estimated added in task
  // order; else one pass over all the rows.
  const index_t size = sums.scatter_size();
  auto estimated = [&](index_t i) {
    // Strictly above the empty-component threshold, unlike the update above.
    return sumtau[i] > kEmptyBelow;
  };
  // (Obtained only for a threaded sample: a small one asks for no scratch.)
  Several<Scratch<double>> totals;
  const bool one_pass = threaded && totals.make(1, static_cast<std::size_t>(size) * count(*g));
  double *total = one_pass ? totals[0].get() : work.scatter.get();
  if (one_pass) {
    for (index_t e = 0; e < size * *g; ++e) total[e] = 0.0;
    run_row_tasks(
        tasks, work.slots_in_use, work.workers_in_use,
        [&](index_t t, index_t k, int) {
          SkewNormalWork::Slot &slot = work.slots[k];
          slot.sums.scatter_of_all(x, nn, tasks.begin(t), tasks.end(t), tau, eu, eu2, mu, delta,
                                   slot.scatter.get());
        },
        [&](index_t, index_t k) {
          const double *s = work.slots[k].scatter.get();
          for (index_t i = 0; i < *g; ++i)
            if (estimated(i))
              for (index_t e = size * i; e < size * (i + 1); ++e) total[e] += s[e];
          return true;
        });
  } else {
    sums.scatter_of_all(x, nn, 0, nn, tau, eu, eu2, mu, delta, total);
  }
  for (index_t i = 0; i < *g; ++i) {
    double *sig = slice(sigma, pp, i);
    const bool est = estimated(i);
    const double *s = total + size * i;
    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r <= c; ++r) {
        const double v = est ? s[sums.scatter_at(r, c)] / sumtau[i] : 0.0;
        sig[at(r, c, pp)] = v;
        sig[at(c, r, pp)] = v;
      }
  }
  getcov_(sigma, sumtau, n, p, g, covtype);
}

}  // namespace mvmix
