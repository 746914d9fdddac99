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
#include "mixture/empty_component.h"
#include "mvmix.h"
#include "skew_t/steps.h"

namespace mvmix {

SkewTWork::SkewTWork(int p, int g)
    : dens(p, g, true),
      post(dens.block(), dens.ok() ? g : 0),
      sums(dens.ok() ? p : 0, dens.ok() ? g : 0),
      acc(4 * count(g)) {}

bool SkewTWork::ok() const { return dens.ok() && post.ok() && sums.ok() && acc.ok(); }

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
  if (mstep_sums) work.sums.start(nn, tau, ew, ewu, ewu2, mu, delta);
  double *st = work.acc.get(), *sew = st + gg, *sewu2 = sew + gg, *sdof = sewu2 + gg;
  for (index_t i = 0; i < 4 * gg; ++i) st[i] = 0.0;
  for (index_t j0 = 0; j0 < nn; j0 += rows) {
    const index_t m = nn - j0 < rows ? nn - j0 : rows;
    for (index_t i = 0; i < gg; ++i) dens.block_density(x, nn, mu, i, j0, m, tau, &moments);
    index_t failed = 0;
    if (posterior_block(tau, nn, j0, m, loglik, &failed, post) != 0) {
      for (index_t r0 = j0 + m; r0 < nn; r0 += rows)
        for (index_t i = 0; i < gg; ++i)
          dens.block_density(x, nn, mu, i, r0, nn - r0 < rows ? nn - r0 : rows, tau, &moments);
      *status = 3;
      return false;
    }
    for (index_t i = 0; i < gg; ++i) {
      const index_t at_i = nn * i + j0;
      const double *t = tau + at_i, *e = ew + at_i, *e2 = ewu2 + at_i, *dc = dofcontrib + at_i;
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
    if (mstep_sums) work.sums.add(x, j0, j0 + m);
  }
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
