// Normal and t E-steps, blocked.
//
// Per block of rows: log-densities under each component into tau (and the t
// weights into wt), then posterior_block converts the block in place and adds
// its rows to loglik in order. The component sums run over the rows in
// order, block after block, exactly as one pass over the finished columns:
//   sumtau_i = sum tau_ji;  t also sumtauwt_i = sum tau_ji wt_ji and
//   s_i = sum (log wt_ji - wt_ji) tau_ji, dofterm_i = s_i - (log h - psi(h)) sumtau_i,
//   h = (p + dof_i) / 2, with log wt from log_array.
// If a row fails in the posterior step, the remaining blocks still get their
// log-densities (and weights), as when the density routine has filled every
// column before the posterior routine runs.
// A loop's E-step also adds each converted block to the sums its M-step
// needs (ComponentSums), so that the M-step need not read the rows again.
#include "normal_t/estep.h"

#include <cmath>

#include "kernel/rmath.h"
#include "kernel/scratch.h"
#include "kernel/simd.h"
#include "kernel/vector_math.h"
#include "mixture/empty_component.h"
#include "mixture/posterior_block.h"
#include "mvmix.h"
#include "normal_t/component_sums.h"

namespace mvmix {

namespace {

using simd::v4d;

// Adds m rows of four columns (pointers tcol, wcol, lcol; padding lanes may
// repeat a column) to the running sums of four components, in row order:
// st += tau; with the t weights also stw += tau wt and
// sl += (log wt - wt) tau. Lane l of each vector is component l, so the four
// components' sums advance side by side, each still in row order.
MVMIX_KERNEL_CLONES void add_rows(const double *const *tcol, const double *const *wcol,
                                  const double *const *lcol, index_t m, double *st, double *stw,
                                  double *sl) {
  v4d a = simd::load(st);
  index_t j = 0;
  if (!wcol) {
    for (; j + 4 <= m; j += 4) {
      v4d t[4];
      simd::rows4(tcol, j, t);
      a = a + t[0];
      a = a + t[1];
      a = a + t[2];
      a = a + t[3];
    }
    for (; j < m; ++j) a = a + simd::row<v4d>(tcol, j);
    simd::store(st, a);
    return;
  }
  v4d b = simd::load(stw), c = simd::load(sl);
  for (; j + 4 <= m; j += 4) {
    v4d t[4], w[4], l[4];
    simd::rows4(tcol, j, t);
    simd::rows4(wcol, j, w);
    simd::rows4(lcol, j, l);
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) {
      a = a + t[u];
      b = b + t[u] * w[u];
      c = c + (l[u] - w[u]) * t[u];
    }
  }
  for (; j < m; ++j) {
    const v4d t = simd::row<v4d>(tcol, j), w = simd::row<v4d>(wcol, j), l = simd::row<v4d>(lcol, j);
    a = a + t;
    b = b + t * w;
    c = c + (l - w) * t;
  }
  simd::store(st, a);
  simd::store(stw, b);
  simd::store(sl, c);
}

}  // namespace

EStepWork::EStepWork(int p, int g, SymmetricFamily family, bool with_pass,
                     ComponentSums::Scatter pass_scatter)
    : dens_(p, g, family),
      post_(dens_.block(), g),
      sums_(3 * ((count(g) + 3) / 4 * 4)),
      logw_(4 * static_cast<std::size_t>(dens_.block())),
      all_(with_pass ? count(g) : 0),
      pass_sums_(with_pass ? p : 0, with_pass ? g : 0),
      with_pass_(with_pass),
      pass_scatter_(pass_scatter) {
  for (index_t i = 0; with_pass && all_.ok() && i < g; ++i) all_[i] = i;
}

bool EStepWork::ok() const {
  return dens_.ok() && post_.ok() && sums_.ok() && logw_.ok() && all_.ok() && pass_sums_.ok();
}

bool symmetric_estep(const double *x, int n, int p, int g, double *prop, const double *mu,
                     const double *sigma, const double *dof, double *tau, double *wt,
                     double *sumtau, double *sumtauwt, double *dofterm, double *loglik, int *status,
                     EStepWork &work, bool pass_sums) {
  SymmetricDensity &dens = work.dens_;
  PosteriorWork &post = work.post_;
  const bool t = dens.family() == SymmetricFamily::t;
  const index_t nn = n, gg = g > 0 ? g : 0;
  const index_t rows = dens.block();
  const index_t g4 = (gg + 3) / 4 * 4;
  Scratch<double> &logw = work.logw_;
  if (g <= 0) {
    // No component: no density is written; the posterior step fails at the
    // first row (as gettau_ does with nothing to sum).
    *loglik = 0.0;
    if (n > 0) {
      *status = 3;
      return false;
    }
    *status = 0;
    return false;
  }
  const int done = dens.prepare(sigma, dof);
  if (done < g) {
    for (index_t i = 0; i < done; ++i)
      for (index_t j0 = 0; j0 < nn; j0 += rows)
        dens.block_density(x, nn, mu, i, j0, nn - j0 < rows ? nn - j0 : rows, tau, wt);
    *status = 2;
    return false;
  }

  // The next M-step's sums, over every component.
  const bool with_pass = pass_sums && work.with_pass_;
  const bool with_scatter = with_pass && work.pass_scatter_ != ComponentSums::Scatter::none;
  ComponentSums &sums = work.pass_sums_;
  if (with_pass) sums.assign(nn, tau, t ? wt : nullptr, work.all_.get(), gg, work.pass_scatter_);
  if (with_scatter) sums.start_scatter(mu, true);

  post.set_proportions(prop);
  double *st = work.sums_.get(), *stw = st + g4, *sl = stw + g4;
  for (index_t i = 0; i < 3 * g4; ++i) st[i] = 0.0;
  *loglik = 0.0;
  for (index_t j0 = 0; j0 < nn; j0 += rows) {
    const index_t m = nn - j0 < rows ? nn - j0 : rows;
    for (index_t i = 0; i < gg; ++i) dens.block_density(x, nn, mu, i, j0, m, tau, wt);
    index_t failed = 0;
    if (posterior_block(tau, nn, j0, m, loglik, &failed, post) != 0) {
      for (index_t r0 = j0 + m; r0 < nn; r0 += rows)
        for (index_t i = 0; i < gg; ++i)
          dens.block_density(x, nn, mu, i, r0, nn - r0 < rows ? nn - r0 : rows, tau, wt);
      *status = 3;
      return false;
    }
    if (with_scatter)
      sums.add_scatter(x, j0, j0 + m);
    else if (with_pass)
      sums.add_locations(x, j0, j0 + m);
    for (index_t i0 = 0; i0 < gg; i0 += 4) {
      // Lanes past the last component repeat it; their sums are not used.
      const double *tcol[4], *wcol[4] = {}, *lcol[4] = {};
      for (index_t l = 0; l < 4; ++l) {
        const index_t i = i0 + l < gg ? i0 + l : gg - 1;
        tcol[l] = tau + j0 + nn * i;
        if (!t) continue;
        wcol[l] = wt + j0 + nn * i;
        lcol[l] = logw.get() + rows * (i - i0);
        if (i == i0 + l) log_array(wcol[l], logw.get() + rows * l, m);
      }
      add_rows(tcol, t ? wcol : nullptr, lcol, m, st + i0, stw + i0, sl + i0);
    }
  }

  const double nd = static_cast<double>(n);
  for (index_t i = 0; i < gg; ++i) {
    sumtau[i] = st[i];
    if (t) {
      sumtauwt[i] = stw[i];
      const double h = (static_cast<double>(p) + dof[i]) / 2;
      dofterm[i] = sl[i] - (std::log(h) - Rf_digamma(h)) * st[i];
    }
    prop[i] = new_proportion(st[i], nd);
  }
  *status = 0;
  return with_pass;
}

}  // namespace mvmix
