// Skew-t component log-densities and the conditional expectations of the
// latent gamma weight W and truncated variable U.
//
// Per component (location mu, scale S, skewness delta, dof nu, m = p + nu):
// S is factorised with the singularity repair, the repaired directions are
// mirrored into the working copy of S (row and column zeroed, variance
// 9.999999747378752e-05), and Omega = S + delta delta^T is factorised. With
// K = 1 + delta^T S^-1 delta and, per observation y = x_j - mu,
//   dO = y^T Omega^-1 y, q = delta^T Omega^-1 y, dS = y^T S^-1 y, r = delta^T S^-1 y,
//   s = q sqrt(K m / (nu + dO)), T = T_m(s), T2 = T_{m+2}(s sqrt(2/m + 1)),
// the log-density is
//   log(2T) - (m/2) log(1 + dO/nu) + lgamma(m/2) - (log nu + log pi) p/2
//   - lgamma(nu/2) - log|Omega|/2
// and the conditional expectations are
//   ew   = T2 m / (dO + nu) / T
//   P    = ((dO + nu)/(nu + dS))^(m/2) 0.39894228040143 / T,
//   w    = exp(lgamma((m+1)/2) - lgamma(m/2)) P / sqrt((nu + dS)/2)
//   ewu  = ew r/K + w/sqrt(K)
//   ewu2 = (r/K)^2 ew + 1/K + w r/K/sqrt(K)
//   eu   = r/K + P exp(lgamma((m-1)/2) - lgamma(m/2)) sqrt((nu + dS)/2) / sqrt(K)
//   dofcontrib = digamma(m/2) - log((dO + nu)/2) - m/(dO + nu).
//
// Far on the short side of the skewness direction, with m large, T (or T2)
// falls below the smallest normal double and 2T, T2/T and P lose their digits
// or become 0/0. There log T and log T2 are taken from R's t distribution
// function on the log scale, and log(2T), T2/T and P are formed from
// differences of logarithms, so the log-density and the expectations stay
// finite and accurate. Everywhere else the arithmetic is the plain one above.
//
// Every component is factorised once per call; the rows are then taken in
// blocks: the distances and projections under both inverse factors in one
// pass from x for small p (projected_distances), else centred, transformed
// by both factors with the transformed rows kept (mahalanobis_block) and
// projected onto the transformed skewness vectors (project_block) while the
// block is in cache; the two t distribution function values row by row (R's
// function), the logarithms of whole blocks by log_array, the power in P as
// exp((m/2) log(.)) of whole blocks by log_array and exp_array (within a
// few units in the last place of pow), and the remaining terms on four
// lanes, row by row only for the rows where a T or T2 has lost its digits.
#include "skew_t/density.h"

#include <cfloat>
#include <algorithm>
#include <cmath>

#include "kernel/blas.h"
#include "kernel/block_projection.h"
#include "kernel/mahalanobis_block.h"
#include "kernel/projected_distances.h"
#include "kernel/rmath.h"
#include "kernel/simd.h"
#include "kernel/skew_scale.h"
#include "kernel/t_cdf_any_thread.h"
#include "kernel/vector_math.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace mvmix {
namespace {

using simd::v4d;

constexpr double kLogPi = 1.1447298858494002;
constexpr double kInvSqrt2Pi = 0.39894228040143;

double lgam(double z) { return mygammln_(&z); }
double digam(double z) { return mydigamma_(&z); }
// R's t distribution function (mvphit_'s value) and its logarithm; inside a
// pool task a call R's function could answer with a warning is deferred (see
// t_cdf_any_thread), and the task is redone on the calling thread.
double t_cdf(double s, double df) { return t_cdf_any_thread(s, df, false); }
double log_t_cdf(double s, double df) { return t_cdf_any_thread(s, df, true); }

// v = f * u for a p x p inverse factor f; dgemv rejects order 0, where v is
// empty.
void product(int p, const double *f, const double *u, double *v) {
  if (p > 0) blas::gemv_n(p, f, u, v);
}

// A distribution-function value below the smallest normal double has lost
// some or all of its digits.
bool lost(double t) { return t < DBL_MIN; }

// u_j = d_j / nu + 1 for the ld rows of the block (ld a multiple of 4).
MVMIX_KERNEL_CLONES void log_argument(const double *d, index_t ld, double nu, double *u) {
  for (index_t j = 0; j < ld; j += 4) simd::store(u + j, simd::load(d + j) / nu + 1.0);
}

// u_j = (d_j + nu) / 2 for the ld rows of the block.
MVMIX_KERNEL_CLONES void half_shifted(const double *d, index_t ld, double nu, double *u) {
  for (index_t j = 0; j < ld; j += 4) simd::store(u + j, (simd::load(d + j) + nu) / 2.0);
}

// s_j = q_j sqrt(km / (nu + d_j)), j < rows.
MVMIX_KERNEL_CLONES void t_arguments(const double *q, const double *d, index_t rows, double km,
                                     double nu, double *s) {
  index_t j = 0;
  for (; j + 4 <= rows; j += 4)
    simd::store(s + j, simd::load(q + j) * simd::sqrt(km / (nu + simd::load(d + j))));
  for (; j < rows; ++j) s[j] = q[j] * std::sqrt(km / (nu + d[j]));
}

// u_j = (dO_j + nu) / (nu + dS_j) for j < rows, 1 for rows <= j < ld.
MVMIX_KERNEL_CLONES void power_base(const double *d_o, const double *d_s, index_t rows, index_t ld,
                                    double nu, double *u) {
  index_t j = 0;
  for (; j + 4 <= rows; j += 4)
    simd::store(u + j, (simd::load(d_o + j) + nu) / (nu + simd::load(d_s + j)));
  for (; j < rows; ++j) u[j] = (d_o[j] + nu) / (nu + d_s[j]);
  for (; j < ld; ++j) u[j] = 1.0;
}

// u_j = u_j h for the ld rows of the block.
MVMIX_KERNEL_CLONES void scale_by(double *u, index_t ld, double h) {
  for (index_t j = 0; j < ld; j += 4) simd::store(u + j, simd::load(u + j) * h);
}

// A block's rows and the outputs of their conditional expectations.
struct MomentRows {
  const double *t, *t2, *pw, *d_o, *d_s, *r, *lu;
  double *ew, *ewu, *ewu2, *eu, *dc;
};

// Whether rows j .. j+3 have every T and T2 at or above the smallest normal
// double (the plain formulas apply).
MVMIX_ALWAYS_INLINE bool plain4(const double *t, const double *t2, index_t j) {
  const simd::v4i ok = (simd::load(t + j) >= DBL_MIN) & (simd::load(t2 + j) >= DBL_MIN);
  return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
}

// The conditional expectations of the groups of four rows j .. j+3
// (j + 4 <= rows) that plain4 accepts, on four lanes with the operations of
// the row-by-row formulas in block_density; the other rows are left to it.
MVMIX_KERNEL_CLONES void plain_moments(const SkewTDensity::Component &cp, const MomentRows &b,
                                       index_t rows, bool dof_terms) {
  const double nu = cp.nu, m = cp.m, k = cp.k, inv_k = 1.0 / k;
  for (index_t j = 0; j + 4 <= rows; j += 4) {
    if (!plain4(b.t, b.t2, j)) continue;
    const v4d tj = simd::load(b.t + j), t2 = simd::load(b.t2 + j), dO = simd::load(b.d_o + j);
    const v4d dS = simd::load(b.d_s + j), rj = simd::load(b.r + j);
    const v4d ew = t2 * m / (dO + nu) / tj;
    const v4d pr = simd::load(b.pw + j) * kInvSqrt2Pi / tj;
    const v4d h = simd::sqrt((nu + dS) / 2.0);
    const v4d wv = cp.g1 * pr / h;
    const v4d rk = rj / k;
    simd::store(b.ew + j, ew);
    simd::store(b.ewu + j, ew * rj / k + wv / cp.sqrt_k);
    simd::store(b.ewu2 + j, rk * rk * ew + inv_k + wv * rj / k / cp.sqrt_k);
    if (b.eu) simd::store(b.eu + j, rk + pr * cp.g2 * h / cp.sqrt_k);
    simd::store(b.dc + j, dof_terms ? cp.digamma_half_m - simd::load(b.lu + j) - m / (dO + nu)
                                    : simd::splat(0.0));
  }
}

// den_j = log2t_j - logu_j m 0.5 + c, j < rows.
MVMIX_KERNEL_CLONES void skew_t_from_terms(const double *log2t, const double *logu, index_t rows,
                                           double m, double c, double *den) {
  index_t j = 0;
  for (; j + 4 <= rows; j += 4)
    simd::store(den + j, simd::load(log2t + j) - simd::load(logu + j) * m * 0.5 + c);
  for (; j < rows; ++j) den[j] = log2t[j] - logu[j] * m * 0.5 + c;
}

}  // namespace

SkewTDensity::SkewTDensity(int p, int g, bool moments, SkewScaleRepair repair)
    : p_(p),
      g_(g),
      repair_(repair),
      block_(block_rows(p)),
      s_(square(p)),
      omega_(square(p)),
      linv_s_(square(p) * count(g)),
      linv_o_(square(p) * count(g)),
      room_(s_.ok() && omega_.ok() && linv_s_.ok() && linv_o_.ok()),
      inv_(room_ ? p : 0),
      o_delta_(if_room(count(p) * count(g))),
      s_delta_(if_room(count(p) * count(g))),
      comp_(if_room(count(g))),
      diag_s_(if_room(count(g))),
      diag_o_(if_room(count(g))),
      y_(if_room(static_cast<std::size_t>(block_) * count(p))),
      z_(if_room(static_cast<std::size_t>(block_) * count(p))),
      d_o_(if_room(static_cast<std::size_t>(block_))),
      q_(if_room(static_cast<std::size_t>(block_))),
      d_s_(if_room(static_cast<std::size_t>(moments ? block_ : 0))),
      r_(if_room(static_cast<std::size_t>(moments ? block_ : 0))),
      t_(if_room(static_cast<std::size_t>(block_))),
      t2_(if_room(static_cast<std::size_t>(moments ? block_ : 0))),
      lt_(if_room(static_cast<std::size_t>(block_))),
      lu_(if_room(static_cast<std::size_t>(block_))),
      l2t_(if_room(static_cast<std::size_t>(block_))),
      singidx_(if_room(count(p))) {}

bool SkewTDensity::ok() const {
  return room_ && inv_.ok() && o_delta_.ok() && s_delta_.ok() && comp_.ok() && diag_s_.ok() &&
         diag_o_.ok() && y_.ok() && z_.ok() && d_o_.ok() && q_.ok() && d_s_.ok() && r_.ok() &&
         t_.ok() && t2_.ok() && lt_.ok() && lu_.ok() && l2t_.ok() && singidx_.ok();
}

int SkewTDensity::prepare(const double *sigma, const double *dof, const double *delta,
                          int *status) {
  const index_t pp = p_;
  const int p = p_;
  double *s = s_.get(), *omega = omega_.get();
  // The lower triangles of the working matrices are never filled; clear them
  // once so that no indeterminate value is ever copied.
  for (std::size_t e = 0; e < square(p); ++e) s[e] = omega[e] = 0.0;
  for (index_t i = 0; i < g_; ++i) {
    const double *sigma_i = slice(sigma, pp, i), *delta_i = column(delta, pp, i);
    double *linv_s = slice(linv_s_.get(), pp, i), *linv_o = slice(linv_o_.get(), pp, i);
    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r <= c; ++r) s[at(r, c, pp)] = sigma_i[at(r, c, pp)];

    double det = 0.0, logdet = 0.0;
    int info = 0, nsing = 0;
    skew_scale_factor(repair_, p, delta_i, s, omega, linv_s, &det, &logdet, &info, &nsing,
                      singidx_.get(), inv_);
    if (info != 0) {
      *status = 11;
      return prepared_ = static_cast<int>(i);
    }

    cholesky_inverse(omega, linv_o, &det, &logdet, p, &info, &nsing, singidx_.get(), inv_,
                     Replaced::keep_fill);
    if (info != 0) {
      *status = 22;
      return prepared_ = static_cast<int>(i);
    }

    const double pd = static_cast<double>(p), nu = dof[i];
    Component &cp = comp_[i];
    cp.nu = nu;
    cp.m = pd + nu;
    cp.c = lgam(cp.m / 2) - (std::log(nu) + kLogPi) * pd * 0.5 - lgam(nu / 2) -
           0.5 * log_determinant(det, logdet);
    double *o_delta = column(o_delta_.get(), pp, i), *s_delta = column(s_delta_.get(), pp, i);
    product(p, linv_o, delta_i, o_delta);
    product(p, linv_s, delta_i, s_delta);
    const double v = blas::dot(p, s_delta, 1, s_delta, 1);
    cp.k = v + 1.0;
    cp.sqrt_k = std::sqrt(cp.k);
    cp.s2_factor = std::sqrt(2.0 / cp.m + 1.0);
    cp.g1 = std::exp(lgam((cp.m + 1.0) / 2) - lgam(cp.m / 2));
    cp.g2 = std::exp(lgam((cp.m - 1.0) / 2) - lgam(cp.m / 2));
    cp.digamma_half_m = digam(cp.m / 2);
    diag_s_[i] = lower_is_diagonal(linv_s, p);
    diag_o_[i] = lower_is_diagonal(linv_o, p);
  }
  return prepared_ = g_;
}

void SkewTDensity::copy_prepared(const SkewTDensity &from) {
  const std::size_t k = count(from.prepared_), pp = square(p_), pg = count(p_) * k;
  std::copy(from.linv_s_.get(), from.linv_s_.get() + pp * k, linv_s_.get());
  std::copy(from.linv_o_.get(), from.linv_o_.get() + pp * k, linv_o_.get());
  std::copy(from.o_delta_.get(), from.o_delta_.get() + pg, o_delta_.get());
  std::copy(from.s_delta_.get(), from.s_delta_.get() + pg, s_delta_.get());
  std::copy(from.comp_.get(), from.comp_.get() + k, comp_.get());
  std::copy(from.diag_s_.get(), from.diag_s_.get() + k, diag_s_.get());
  std::copy(from.diag_o_.get(), from.diag_o_.get() + k, diag_o_.get());
  prepared_ = from.prepared_;
}

void SkewTDensity::block_density(const double *x, index_t n, const double *mu, index_t i,
                                 index_t j0, index_t rows, double *den,
                                 const SkewTMoments *moments) {
  const index_t pp = p_;
  const index_t ld = (rows + 7) / 8 * 8;
  const Component &cp = comp_[i];
  const double nu = cp.nu, m = cp.m, k = cp.k;
  double *y = y_.get(), *z = z_.get(), *d_o = d_o_.get(), *q = q_.get(), *t = t_.get();
  double *lt = lt_.get(), *lu = lu_.get(), *l2t = l2t_.get();

  const double *mu_i = column(mu, pp, i), *lo = slice(linv_o_.get(), pp, i);
  const double *ls = slice(linv_s_.get(), pp, i);
  const double *od = column(o_delta_.get(), pp, i), *sd = column(s_delta_.get(), pp, i);
  double *d_s = d_s_.get(), *r = r_.get();
  // Small p: distances and projections under both factors straight from x
  // (the same values as the three kernels below).
  if (!projected_distances(x, n, p_, j0, rows, mu_i, lo, diag_o_[i] != 0, od, ld, d_o, q, y) ||
      (moments &&
       !projected_distances(x, n, p_, j0, rows, mu_i, ls, diag_s_[i] != 0, sd, ld, d_s, r, y))) {
    centre_block(x, n, p_, j0, rows, mu_i, y, ld);
    mahalanobis_block(lo, p_, y, ld, d_o, z, ld, diag_o_[i] != 0);
    project_block(od, p_, z, ld, q);
    if (moments) {
      mahalanobis_block(ls, p_, y, ld, d_s, z, ld, diag_s_[i] != 0);
      project_block(sd, p_, z, ld, r);
    }
  }

  // s (into q), T and 2T per row; log 2T from R's log-scale t distribution
  // function where T has lost its digits.
  t_arguments(q, d_o, rows, k * m, nu, q);
  bool any_lost = false;
  for (index_t j = 0; j < rows; ++j) {
    const double s = q[j];
    const double tj = t_cdf(s, m);
    t[j] = tj;
    l2t[j] = tj + tj;
    any_lost = any_lost || lost(tj);
  }
  for (index_t j = rows; j < ld; ++j) l2t[j] = 1.0;
  log_array(l2t, l2t, ld);
  if (any_lost)
    for (index_t j = 0; j < rows; ++j)
      if (lost(t[j])) {
        lt[j] = log_t_cdf(q[j], m);
        l2t[j] = lt[j] + M_LN2;
      }
  log_argument(d_o, ld, nu, lu);
  log_array(lu, lu, ld);
  skew_t_from_terms(l2t, lu, rows, m, cp.c, column(den, n, i) + j0);
  if (!moments) return;

  const bool dof_terms = moments->dofflag[i] != 3;
  if (dof_terms) {
    half_shifted(d_o, ld, nu, lu);
    log_array(lu, lu, ld);
  }
  // ((dO + nu) / (nu + dS))^(m/2) for the whole block as exp((m/2) log(.)),
  // into l2t (free once the log-densities are stored).
  double *pw = l2t;
  power_base(d_o, d_s, rows, ld, nu, pw);
  log_array(pw, pw, ld);
  scale_by(pw, ld, m / 2);
  exp_array(pw, pw, ld);
  // T2 per row (R's function), then the expectations: four rows at a time
  // where no T or T2 has lost its digits, the others row by row below.
  double *t2v = t2_.get();
  for (index_t j = 0; j < rows; ++j) t2v[j] = t_cdf(q[j] * cp.s2_factor, m + 2.0);
  const index_t at_i = n * i + j0;
  double *ew_i = moments->ew + at_i, *ewu_i = moments->ewu + at_i, *ewu2_i = moments->ewu2 + at_i;
  double *eu_i = moments->eu ? moments->eu + at_i : nullptr;
  double *dc_i = moments->dofcontrib + at_i;
  plain_moments(cp, MomentRows{t, t2v, pw, d_o, d_s, r, lu, ew_i, ewu_i, ewu2_i, eu_i, dc_i}, rows,
                dof_terms);
  for (index_t j = 0; j < rows; ++j) {
    if (j + 4 <= rows && j % 4 == 0 && plain4(t, t2v, j)) {
      j += 3;
      continue;
    }
    const double s = q[j], tj = t[j], dO = d_o[j], dS = d_s[j], rj = r[j];
    const bool t_lost = lost(tj);
    const double s2 = s * cp.s2_factor;
    const double t2 = t2v[j];

    double ew;
    if (t_lost || lost(t2)) {
      const double log_t1 = t_lost ? lt[j] : log_t_cdf(s, m);
      ew = std::exp(log_t_cdf(s2, m + 2.0) - log_t1) * m / (dO + nu);
    } else {
      ew = t2 * m / (dO + nu) / tj;
    }
    double pr;
    if (t_lost)
      pr = std::exp(std::log((dO + nu) / (nu + dS)) * (m / 2) + std::log(kInvSqrt2Pi) - lt[j]);
    else
      pr = pw[j] * kInvSqrt2Pi / tj;
    const double h = std::sqrt((nu + dS) / 2);
    const double wv = cp.g1 * pr / h;
    const double rk = rj / k;

    ew_i[j] = ew;
    ewu_i[j] = ew * rj / k + wv / cp.sqrt_k;
    ewu2_i[j] = rk * rk * ew + 1.0 / k + wv * rj / k / cp.sqrt_k;
    if (eu_i) eu_i[j] = rj / k + pr * cp.g2 * h / cp.sqrt_k;
    dc_i[j] = dof_terms ? cp.digamma_half_m - lu[j] - m / (dO + nu) : 0.0;
  }
}

namespace {

// The rows first .. last-1 of the first `done` components, block by block.
void density_rows(SkewTDensity &dens, const double *x, index_t n, const double *mu, int done,
                  index_t first, index_t last, double *den, const SkewTMoments *moments) {
  const index_t rows = dens.block();
  for (index_t i = 0; i < done; ++i)
    for (index_t j0 = first; j0 < last; j0 += rows)
      dens.block_density(x, n, mu, i, j0, last - j0 < rows ? last - j0 : rows, den, moments);
}

// The columns of the first `done` components in row tasks on the pool, one
// density object per worker (worker 0 uses dens). A task in which a t
// distribution function call was deferred is redone on the calling thread,
// so every value is the serial one. Returns false, having written nothing,
// when the other workers' objects cannot be obtained.
bool threaded_density(SkewTDensity &dens, const double *x, index_t n, int p, int g,
                      const double *mu, int done, double *den, const SkewTMoments *moments) {
  const int workers = thread_count();
  Several<SkewTDensity> more;
  if (workers > 1 && !more.make(workers - 1, p, g, moments != nullptr)) return false;
  for (int w = 0; w + 1 < workers; ++w) more[w].copy_prepared(dens);
  const RowTasks tasks(n, dens.block());
  const index_t slots = 256;
  Scratch<unsigned char> deferred(slots);
  if (!deferred.ok()) return false;
  return run_row_tasks(
      tasks, slots, workers,
      [&](index_t t, index_t k, int w) {
        t_cdf_take_deferred();
        density_rows(w == 0 ? dens : more[w - 1], x, n, mu, done, tasks.begin(t), tasks.end(t),
                     den, moments);
        deferred[k] = t_cdf_take_deferred();
      },
      [&](index_t t, index_t k) {
        if (deferred[k]) density_rows(dens, x, n, mu, done, tasks.begin(t), tasks.end(t), den,
                                      moments);
        return true;
      });
}

}  // namespace

void skew_t_density(const double *x, int n, int p, int g, const double *mu, const double *sigma,
                    const double *dof, const double *delta, double *den,
                    const SkewTMoments *moments, int *status) {
  *status = 0;
  if (g <= 0) return;
  SkewTDensity dens(p, g, moments != nullptr);
  if (!dens.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  const int done = dens.prepare(sigma, dof, delta, status);
  const index_t nn = n;
  if (!(threaded_rows(nn) && done > 0 &&
        threaded_density(dens, x, nn, p, g, mu, done, den, moments)))
    density_rows(dens, x, nn, mu, done, 0, nn, den, moments);
}

}  // namespace mvmix
