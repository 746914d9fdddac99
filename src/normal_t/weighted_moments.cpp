// Weighted location and scatter of normal or t components.
//
// Location: mu_r = sum_j x_jr * tau_j (* wt_j) / divisor, summed in order of j.
// Scatter: for each observation, (x_jr - mu_r)(x_jc - mu_c) * weight is added
// to the upper triangle (each element accumulates in order of j), then divided
// by the component size and mirrored. An empty component gets zeros.
//
// weighted_moments, given scratch, forms the same sums with ComponentSums,
// every component that is not empty sharing two passes over the rows
// (locations, then the scatter about them), block by block; the passes the
// E-step of a loop has made already are skipped. A sample of threaded_rows
// rows is summed in row tasks on the pool, each task's partial sums added in
// task order.
#include "normal_t/weighted_moments.h"

#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "mixture/empty_component.h"

namespace mvmix {

namespace {

// weighted_location_scatter in row tasks on the pool: the location sums of
// each task's rows, added in task order, then the scatter sums about the
// location likewise. Returns false, having written nothing, when the
// scratch for the partial sums cannot be had.
bool threaded_location_scatter(const double *x, index_t nn, index_t pp, const double *tau,
                               const double *wt, double size, double divisor, double *mu,
                               double *sigma) {
  const bool empty = is_empty(size);
  const index_t block = block_rows(static_cast<int>(pp));
  Scratch<double> loc(count(static_cast<int>(pp)));
  Scratch<double> scat(square(static_cast<int>(pp)));
  if (!loc.ok() || !scat.ok()) return false;
  const bool located = sum_row_tasks(
      nn, block, count(static_cast<int>(pp)),
      [&](index_t j0, index_t j1, double *out) {
        for (index_t r = 0; r < pp; ++r) {
          const double *xr = column(x, nn, r);
          double acc = 0.0;
          if (wt)
            for (index_t j = j0; j < j1; ++j) acc += xr[j] * tau[j] * wt[j];
          else
            for (index_t j = j0; j < j1; ++j) acc += xr[j] * tau[j];
          out[r] = acc;
        }
      },
      loc.get());
  if (!located) return false;
  Scratch<double> m(count(static_cast<int>(pp)));
  if (!m.ok()) return false;
  for (index_t r = 0; r < pp; ++r) m[r] = empty ? 0.0 : loc[r] / divisor;
  const bool scattered = sum_row_tasks(
      nn, block, square(static_cast<int>(pp)),
      [&](index_t j0, index_t j1, double *out) {
        for (index_t e = 0; e < pp * pp; ++e) out[e] = 0.0;
        for (index_t j = j0; j < j1; ++j) {
          const double w = wt ? tau[j] * wt[j] : tau[j];
          for (index_t c = 0; c < pp; ++c) {
            const double dc = x[j + nn * c] - m[c];
            for (index_t r = 0; r <= c; ++r) out[at(r, c, pp)] += (x[j + nn * r] - m[r]) * dc * w;
          }
        }
      },
      scat.get());
  if (!scattered) return false;
  for (index_t r = 0; r < pp; ++r) mu[r] = m[r];
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r <= c; ++r) {
      const double v = empty ? 0.0 : scat[at(r, c, pp)] / size;
      sigma[at(r, c, pp)] = v;
      sigma[at(c, r, pp)] = v;
    }
  return true;
}

}  // namespace

void weighted_location_scatter(const double *x, int n, int p, const double *tau, const double *wt,
                               double size, double divisor, double *mu, double *sigma) {
  const index_t nn = n, pp = p;
  if (threaded_rows(nn) && pp > 0 &&
      threaded_location_scatter(x, nn, pp, tau, wt, size, divisor, mu, sigma))
    return;
  const bool empty = is_empty(size);
  for (index_t r = 0; r < pp; ++r) {
    const double *xr = column(x, nn, r);
    double acc = 0.0;
    if (wt)
      for (index_t j = 0; j < nn; ++j) acc += xr[j] * tau[j] * wt[j];
    else
      for (index_t j = 0; j < nn; ++j) acc += xr[j] * tau[j];
    mu[r] = empty ? 0.0 : acc / divisor;
  }

  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r <= c; ++r) sigma[at(r, c, pp)] = 0.0;
  for (index_t j = 0; j < nn; ++j) {
    const double w = wt ? tau[j] * wt[j] : tau[j];
    for (index_t c = 0; c < pp; ++c) {
      const double dc = x[j + nn * c] - mu[c];
      for (index_t r = 0; r <= c; ++r) sigma[at(r, c, pp)] += (x[j + nn * r] - mu[r]) * dc * w;
    }
  }
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r <= c; ++r) {
      const double v = empty ? 0.0 : sigma[at(r, c, pp)] / size;
      sigma[at(r, c, pp)] = v;
      sigma[at(c, r, pp)] = v;
    }
}

namespace {

// The scatter matrices of the live components from an E-step's sums about
// its own locations (see weighted_moments), if every location has moved
// little enough; false, with nothing written, otherwise.
bool shifted_scatter(const ComponentSums &pass, int p, const index_t *live, index_t nlive,
                     const double *size, const double *divisor, const double *mu, double *sigma,
                     bool diagonal) {
  const index_t pp = p;
  const bool full = pass.kind() == ComponentSums::Scatter::full;
  if (!pass.has_centred() ||
      (!full && (pass.kind() != ComponentSums::Scatter::diagonal || !diagonal)))
    return false;
  for (index_t k = 0; k < nlive; ++k) {
    const index_t i = live[k];
    for (index_t r = 0; r < pp; ++r) {
      const double d = column(mu, pp, i)[r] - pass.centre(i, r);
      if (!(divisor[i] * d * d <= 0.25 * pass.scatter(i, r, r))) return false;
    }
  }
  for (index_t k = 0; k < nlive; ++k) {
    const index_t i = live[k];
    const double *m = column(mu, pp, i);
    const double w = divisor[i];
    double *s = slice(sigma, pp, i);
    for (index_t c = 0; c < pp; ++c) {
      const double dc = m[c] - pass.centre(i, c), bc = pass.centred(i, c);
      for (index_t r = 0; r <= c; ++r) {
        double v = 0.0;
        if (r == c || !diagonal) {
          const double dr = m[r] - pass.centre(i, r), br = pass.centred(i, r);
          v = (((pass.scatter(i, r, c) - dr * bc) - br * dc) + w * dr * dc) / size[i];
        }
        s[at(r, c, pp)] = v;
        s[at(c, r, pp)] = v;
      }
    }
  }
  return true;
}

}  // namespace

namespace {

// Adds the rows of x to sums (assigned to tau, wt, live; with mu its
// scatter started there, else its locations) in row tasks on the pool, each
// task's sums in a slot assigned alike and added in task order. Returns false,
// having added nothing, when the slots cannot be had.
bool threaded_sums(const double *x, index_t n, int p, const double *tau, const double *wt,
                   const index_t *live, index_t nlive, ComponentSums::Scatter kind,
                   const double *mu, ComponentSums &sums, MStepWork &work) {
  const int workers = thread_count();
  const RowTasks tasks(n, block_rows(p));
  const double per_slot = 16.0 * (count(p) + 4) * (count(p) + 4) * (count(work.g) + 4);
  index_t slots = static_cast<index_t>(8388608.0 / per_slot);
  if (slots > 256) slots = 256;
  if (slots < 2 * workers) slots = 2 * workers;
  if (slots > tasks.count) slots = tasks.count;
  if (work.slots.size() < slots && !work.slots.make(static_cast<int>(slots), work.p, work.g))
    return false;
  const index_t rows = block_rows(p);
  return run_row_tasks(
      tasks, slots, workers,
      [&](index_t t, index_t k, int) {
        ComponentSums &part = work.slots[k];
        part.assign(n, tau, wt, live, nlive, kind);
        if (mu) part.start_scatter(mu);
        for (index_t j0 = tasks.begin(t); j0 < tasks.end(t); j0 += rows) {
          const index_t j1 = tasks.end(t) - j0 < rows ? tasks.end(t) : j0 + rows;
          if (mu)
            part.add_scatter(x, j0, j1);
          else
            part.add_locations(x, j0, j1);
        }
      },
      [&](index_t, index_t k) {
        sums.add(work.slots[k]);
        return true;
      });
}

}  // namespace

void weighted_moments(const double *x, int n, int p, int g, const double *tau, const double *wt,
                      const double *size, const double *divisor, double *mu, double *sigma,
                      MStepWork *work, const ComponentSums *pass, bool diagonal) {
  const index_t nn = n, pp = p, gg = g > 0 ? g : 0;
  if (pp <= 0) return;
  if (!work) {
    for (index_t i = 0; i < gg; ++i)
      weighted_location_scatter(x, n, p, column(tau, nn, i), wt ? column(wt, nn, i) : nullptr,
                                size[i], divisor[i], column(mu, pp, i), slice(sigma, pp, i));
    return;
  }
  // Empty components get zeros; the others share the passes over the rows.
  index_t *live = work->live.get();
  index_t nlive = 0;
  for (index_t i = 0; i < gg; ++i) {
    if (!is_empty(size[i])) {
      live[nlive++] = i;
      continue;
    }
    for (index_t r = 0; r < pp; ++r) column(mu, pp, i)[r] = 0.0;
    double *s = slice(sigma, pp, i);
    for (index_t e = 0; e < pp * pp; ++e) s[e] = 0.0;
  }
  ComponentSums &sums = work->sums;
  const ComponentSums::Scatter kind =
      diagonal ? ComponentSums::Scatter::diagonal : ComponentSums::Scatter::full;
  sums.assign(nn, tau, wt, live, nlive, kind);
  const index_t rows = block_rows(p);
  if (!pass &&
      !(threaded_rows(nn) && threaded_sums(x, nn, p, tau, wt, live, nlive, kind, nullptr, sums,
                                           *work)))
    for (index_t j0 = 0; j0 < nn; j0 += rows)
      sums.add_locations(x, j0, nn - j0 < rows ? nn : j0 + rows);
  for (index_t k = 0; k < nlive; ++k) {
    const index_t i = live[k];
    for (index_t r = 0; r < pp; ++r) {
      if (pass && pass->has_centred())
        column(mu, pp, i)[r] = pass->centre(i, r) + pass->centred(i, r) / divisor[i];
      else
        column(mu, pp, i)[r] = (pass ? pass->location(i, r) : sums.location(k, r)) / divisor[i];
    }
  }
  if (pass && shifted_scatter(*pass, p, live, nlive, size, divisor, mu, sigma, diagonal)) return;
  sums.start_scatter(mu);
  if (!(threaded_rows(nn) &&
        threaded_sums(x, nn, p, tau, wt, live, nlive, kind, mu, sums, *work)))
    for (index_t j0 = 0; j0 < nn; j0 += rows)
      sums.add_scatter(x, j0, nn - j0 < rows ? nn : j0 + rows);
  for (index_t k = 0; k < nlive; ++k) {
    const index_t i = live[k];
    double *s = slice(sigma, pp, i);
    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r <= c; ++r) {
        const double v = diagonal && r != c ? 0.0 : sums.scatter(k, r, c) / size[i];
        s[at(r, c, pp)] = v;
        s[at(c, r, pp)] = v;
      }
  }
}

}  // namespace mvmix
