// Weighted location and scatter of normal or t components.
//
// Location: mu_r = sum_j x_jr * tau_j (* wt_j) / divisor, summed in order of j.
// Scatter: for each observation, (x_jr - mu_r)(x_jc - mu_c) * weight is added
// to the upper triangle (each element accumulates in order of j), then divided
// by the component size and mirrored. An empty component gets zeros.
//
// weighted_moments, given scratch, forms the same sums with ComponentSums,
// every component that is not empty sharing two passes over the rows
// (locations, then the scatter about them), block by block.
#include "normal_t/weighted_moments.h"

#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "mixture/empty_component.h"

namespace mvmix {

void weighted_location_scatter(const double *x, int n, int p, const double *tau, const double *wt,
                               double size, double divisor, double *mu, double *sigma) {
  const index_t nn = n, pp = p;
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

void weighted_moments(const double *x, int n, int p, int g, const double *tau, const double *wt,
                      const double *size, const double *divisor, double *mu, double *sigma,
                      MStepWork *work, const double *location_sums, bool diagonal) {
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
  sums.assign(nn, tau, wt, live, nlive,
              diagonal ? ComponentSums::Scatter::diagonal : ComponentSums::Scatter::full);
  const index_t rows = block_rows(p);
  if (!location_sums)
    for (index_t j0 = 0; j0 < nn; j0 += rows)
      sums.add_locations(x, j0, nn - j0 < rows ? nn : j0 + rows);
  for (index_t k = 0; k < nlive; ++k) {
    const index_t i = live[k];
    for (index_t r = 0; r < pp; ++r) {
      const double acc = location_sums ? location_sums[r + pp * i] : sums.location(k, r);
      column(mu, pp, i)[r] = acc / divisor[i];
    }
  }
  sums.start_scatter(mu);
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
