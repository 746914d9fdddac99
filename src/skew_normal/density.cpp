// Skew-normal component log-densities and latent moments.
//
// Component i has density 2 phi_p(y; mu, Omega) Phi(z), Omega = S + delta delta^T,
// where S is the scale matrix with the variables that the singularity repair
// replaces set to an uncorrelated variance 9.999999747378752e-05 (1e-4 in
// single precision). Per component S is inverted once only for that report,
// then Omega is inverted; with F its inverse lower factor, a = F delta,
// t = a.a = delta^T Omega^-1 delta and s = sqrt(1 - t). Per observation, with
// b = F (x_j - mu): d = b.b, m = a.b, z = max(m / s, -10) and
//   log f = -((d/2 - log(2 Phi(z))) + (p log(2 pi) + log|Omega|) / 2).
// The latent variable is N(m, s^2) truncated to (0, inf); with
// r = phi(z) / Phi(z) at the truncated z its moments are
//   E u = m + r s,   E u^2 = (m^2 + (1 - t)) + m (r s).
//
// Every component is factorised once per call; the rows are then taken in
// blocks: d and m in one pass for small p (projected_distances), else
// centred and transformed by F with b kept (mahalanobis_block) and m by
// project_block; the arguments z on four lanes, then Phi(z) and phi(z) row
// by row (R's normal distribution and density functions, each called once
// per row: r is dnbypn_'s ratio with Phi(z) reused), the logarithms by
// log_array, r and the moments on four lanes. Large
// samples are taken in row tasks on the pool, each worker with its own block
// buffers; every row's value is the same whichever thread computes it.
#include "skew_normal/density.h"

#include <algorithm>
#include <cmath>

#include "kernel/blas.h"
#include "kernel/block_projection.h"
#include "kernel/mahalanobis_block.h"
#include "kernel/projected_distances.h"
#include "kernel/rmath.h"
#include "kernel/simd.h"
#include "kernel/skew_scale.h"
#include "kernel/vector_math.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace mvmix {

using simd::v4d;

namespace {

// log(2 pi) to 16 significant digits, as this density has always used it.
constexpr double kLog2Pi = 1.837877066409345;

// Lower bound on the skew argument z.
constexpr double kSkewArgFloor = -10.0;

// den_j = -((d_j/2 - log2p_j) + c), j < rows.
MVMIX_KERNEL_CLONES void skew_normal_from_terms(const double *d, const double *log2p, index_t rows,
                                                double c, double *den) {
  index_t j = 0;
  for (; j + 4 <= rows; j += 4)
    simd::store(den + j, -((0.5 * simd::load(d + j) - simd::load(log2p + j)) + c));
  for (; j < rows; ++j) den[j] = -((0.5 * d[j] - log2p[j]) + c);
}

// arg_j = m_j / s, raised to the floor kSkewArgFloor (a NaN stays NaN),
// j < ld (ld a multiple of four).
MVMIX_KERNEL_CLONES void skew_arguments(const double *m, double s, index_t ld, double *arg) {
  for (index_t j = 0; j < ld; j += 4) {
    const v4d a = simd::load(m + j) / s;
    simd::store(arg + j, a < kSkewArgFloor ? simd::splat(kSkewArgFloor) : a);
  }
}

// q_j = P_j + P_j, j < rows.
MVMIX_KERNEL_CLONES void twice(const double *P, index_t rows, double *q) {
  index_t j = 0;
  for (; j + 4 <= rows; j += 4) {
    const v4d v = simd::load(P + j);
    simd::store(q + j, v + v);
  }
  for (; j < rows; ++j) q[j] = P[j] + P[j];
}

// With r_j = dn_j / P_j: eu_j = m_j + r_j s, eu2_j = (m_j^2 + (1 - t)) + m_j (r_j s).
MVMIX_KERNEL_CLONES void latent_moments(const double *m, const double *dn, const double *P,
                                        index_t rows, double s, double t, double *eu,
                                        double *eu2) {
  const double c = 1.0 - t;
  index_t j = 0;
  for (; j + 4 <= rows; j += 4) {
    const v4d mj = simd::load(m + j), rs = (simd::load(dn + j) / simd::load(P + j)) * s;
    simd::store(eu + j, mj + rs);
    simd::store(eu2 + j, (mj * mj + c) + mj * rs);
  }
  for (; j < rows; ++j) {
    const double mj = m[j], rs = (dn[j] / P[j]) * s;
    eu[j] = mj + rs;
    eu2[j] = (mj * mj + c) + mj * rs;
  }
}

}  // namespace

SkewNormalDensity::SkewNormalDensity(int p, int g, SkewScaleRepair repair)
    : p_(p),
      g_(g),
      repair_(repair),
      block_(block_rows(p)),
      s_(square(p)),
      omega_(square(p)),
      linv_(square(p) * count(g)),
      room_(s_.ok() && omega_.ok() && linv_.ok()),
      inv_(room_ ? p : 0),
      a_(if_room(count(p) * count(g))),
      cst_(if_room(count(g))),
      t_(if_room(count(g))),
      sd_(if_room(count(g))),
      y_(if_room(static_cast<std::size_t>(block_) * count(p))),
      z_(if_room(static_cast<std::size_t>(block_) * count(p))),
      d_(if_room(static_cast<std::size_t>(block_))),
      m_(if_room(static_cast<std::size_t>(block_))),
      q_(if_room(static_cast<std::size_t>(block_))),
      r_(if_room(static_cast<std::size_t>(block_))),
      cdf_(if_room(static_cast<std::size_t>(block_))),
      pdf_(if_room(static_cast<std::size_t>(block_))),
      diagonal_(if_room(count(g))),
      singidx_(if_room(count(p))) {}

bool SkewNormalDensity::ok() const {
  return room_ && inv_.ok() && a_.ok() && cst_.ok() && t_.ok() && sd_.ok() && y_.ok() && z_.ok() &&
         d_.ok() && m_.ok() && q_.ok() && r_.ok() && cdf_.ok() && pdf_.ok() && diagonal_.ok() &&
         singidx_.ok();
}

int SkewNormalDensity::prepare(const double *sigma, const double *delta, int *status) {
  const index_t pp = p_;
  const double pd = static_cast<double>(p_);
  double *S = s_.get(), *O = omega_.get();
  for (index_t i = 0; i < g_; ++i) {
    const double *sig = slice(sigma, pp, i);
    const double *del = column(delta, pp, i);
    double *F = slice(linv_.get(), pp, i);

    // Upper triangle of the scale matrix; the lower one is kept at zero.
    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r < pp; ++r) S[at(r, c, pp)] = r <= c ? sig[at(r, c, pp)] : 0.0;

    // Which variables the repair would replace; this factor is not used.
    double det = 0.0, logdet = 0.0;
    int info = 0, nsing = 0;
    skew_scale_factor(repair_, p_, del, S, O, F, &det, &logdet, &info, &nsing, singidx_.get(),
                      inv_);
    if (info != 0) {
      *status = 11;
      return prepared_ = static_cast<int>(i);
    }

    det = 0.0;
    logdet = 0.0;
    cholesky_inverse(O, F, &det, &logdet, p_, &info, &nsing, singidx_.get(), inv_,
                     Replaced::keep_fill);
    if (info != 0) {
      *status = 22;
      return prepared_ = static_cast<int>(i);
    }
    cst_[i] = (pd * kLog2Pi) * 0.5 + log_determinant(det, logdet) * 0.5;
    double *a = column(a_.get(), pp, i);
    if (p_ > 0) blas::gemv_n(p_, F, del, a);
    t_[i] = blas::dot(p_, a, 1, a, 1);
    sd_[i] = std::sqrt(1.0 - t_[i]);
    diagonal_[i] = lower_is_diagonal(F, p_);
  }
  return prepared_ = g_;
}

void SkewNormalDensity::copy_prepared(const SkewNormalDensity &from) {
  const std::size_t k = count(from.prepared_), pp = square(p_);
  std::copy(from.linv_.get(), from.linv_.get() + pp * k, linv_.get());
  std::copy(from.a_.get(), from.a_.get() + count(p_) * k, a_.get());
  std::copy(from.cst_.get(), from.cst_.get() + k, cst_.get());
  std::copy(from.t_.get(), from.t_.get() + k, t_.get());
  std::copy(from.sd_.get(), from.sd_.get() + k, sd_.get());
  std::copy(from.diagonal_.get(), from.diagonal_.get() + k, diagonal_.get());
  prepared_ = from.prepared_;
}

void SkewNormalDensity::block_density(const double *x, index_t n, const double *mu, index_t i,
                                      index_t j0, index_t rows, double *den, double *eu,
                                      double *eu2) {
  const index_t pp = p_;
  const index_t ld = (rows + 7) / 8 * 8;
  double *y = y_.get(), *z = z_.get(), *d = d_.get(), *m = m_.get(), *q = q_.get();
  const double *F = slice(linv_.get(), pp, i), *a = column(a_.get(), pp, i);
  if (!projected_distances(x, n, p_, j0, rows, column(mu, pp, i), F, diagonal_[i] != 0, a, ld, d,
                           m, y)) {
    centre_block(x, n, p_, j0, rows, column(mu, pp, i), y, ld);
    mahalanobis_block(F, p_, y, ld, d, z, ld, diagonal_[i] != 0);
    project_block(a, p_, z, ld, m);
  }

  // Phi(z) per row: q_j = 2 Phi(z_j), then its logarithm; the ratio r.
  const double s = sd_[i], t = t_[i];
  double *arg = r_.get(), *P = cdf_.get(), *dn = pdf_.get();
  skew_arguments(m, s, ld, arg);
  // R's functions as mvphin_ and mydnorm_ call them; the ratio is dnbypn_'s
  // with its distribution function value P taken from here (arg >= -10 is
  // inside the range where it divides).
  if (eu)
    for (index_t j = 0; j < rows; ++j) {
      P[j] = Rf_pnorm5(arg[j], 0.0, 1.0, 1, 0);
      dn[j] = Rf_dnorm4(arg[j], 0.0, 1.0, 0);
    }
  else
    for (index_t j = 0; j < rows; ++j) P[j] = Rf_pnorm5(arg[j], 0.0, 1.0, 1, 0);
  twice(P, rows, q);
  for (index_t j = rows; j < ld; ++j) q[j] = 1.0;
  log_array(q, q, ld);
  skew_normal_from_terms(d, q, rows, cst_[i], column(den, n, i) + j0);
  if (!eu) return;
  latent_moments(m, dn, P, rows, s, t, column(eu, n, i) + j0, column(eu2, n, i) + j0);
}

namespace {

// The rows first .. last-1 of the first `done` components, block by block.
void density_rows(SkewNormalDensity &dens, const double *x, index_t n, const double *mu, int done,
                  index_t first, index_t last, double *den, double *eu, double *eu2) {
  const index_t rows = dens.block();
  for (index_t i = 0; i < done; ++i)
    for (index_t j0 = first; j0 < last; j0 += rows)
      dens.block_density(x, n, mu, i, j0, last - j0 < rows ? last - j0 : rows, den, eu, eu2);
}

// The columns of the first `done` components in row tasks on the pool, one
// density object per worker (worker 0 uses dens); every row's value is the
// serial one. Returns false, having written nothing, when the other
// workers' objects cannot be obtained.
bool threaded_density(SkewNormalDensity &dens, const double *x, index_t n, int p, int g,
                      const double *mu, int done, double *den, double *eu, double *eu2) {
  const int workers = thread_count();
  Several<SkewNormalDensity> more;
  if (workers > 1 && !more.make(workers - 1, p, g)) return false;
  for (int w = 0; w + 1 < workers; ++w) more[w].copy_prepared(dens);
  const RowTasks tasks(n, dens.block());
  return run_row_tasks(
      tasks, tasks.count, workers,
      [&](index_t t, index_t, int w) {
        density_rows(w == 0 ? dens : more[w - 1], x, n, mu, done, tasks.begin(t), tasks.end(t),
                     den, eu, eu2);
      },
      [](index_t, index_t) { return true; });
}

}  // namespace

void skew_normal_density(const double *x, int n, int p, int g, const double *mu,
                         const double *sigma, const double *delta, double *den, double *eu,
                         double *eu2, int *status) {
  *status = 0;
  if (g <= 0) return;
  SkewNormalDensity dens(p, g);
  if (!dens.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  const int done = dens.prepare(sigma, delta, status);
  const index_t nn = n;
  if (!(threaded_rows(nn) && done > 0 &&
        threaded_density(dens, x, nn, p, g, mu, done, den, eu, eu2)))
    density_rows(dens, x, nn, mu, done, 0, nn, den, eu, eu2);
}

}  // namespace mvmix
