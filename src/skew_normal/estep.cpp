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
#include <cmath>

#include "mixture/empty_component.h"
#include "mvmix.h"
#include "skew_normal/steps.h"

namespace mvmix {

SkewNormalWork::SkewNormalWork(int p, int g)
    : dens(p, g),
      post(dens.block(), dens.ok() ? g : 0),
      sums(dens.ok() ? p : 0, dens.ok() ? g : 0),
      acc(2 * count(g)) {}

bool SkewNormalWork::ok() const { return dens.ok() && post.ok() && sums.ok() && acc.ok(); }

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
  if (locations) work.sums.start_locations(mu, delta);
  double *st = work.acc.get(), *ste2 = st + gg;
  for (index_t i = 0; i < 2 * gg; ++i) st[i] = 0.0;
  for (index_t j0 = 0; j0 < nn; j0 += rows) {
    const index_t m = nn - j0 < rows ? nn - j0 : rows;
    for (index_t i = 0; i < gg; ++i) dens.block_density(x, nn, mu, i, j0, m, tau, eu, eu2);
    index_t failed = 0;
    if (posterior_block(tau, nn, j0, m, loglik, &failed, post) != 0) {
      for (index_t r0 = j0 + m; r0 < nn; r0 += rows)
        for (index_t i = 0; i < gg; ++i)
          dens.block_density(x, nn, mu, i, r0, nn - r0 < rows ? nn - r0 : rows, tau, eu, eu2);
      *status = 3;
      return false;
    }
    for (index_t i = 0; i < gg; ++i) {
      const double *t = column(tau, nn, i) + j0, *e2 = column(eu2, nn, i) + j0;
      double a = st[i], b = ste2[i];
      for (index_t j = 0; j < m; ++j) {
        a += t[j];
        b += t[j] * e2[j];
      }
      st[i] = a;
      ste2[i] = b;
      if (locations)
        work.sums.add_locations(x, nn, i, j0, j0 + m, column(tau, nn, i), column(eu, nn, i));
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
