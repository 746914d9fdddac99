// Normal and t component log-densities.
//
// Per component: the scale matrix is inverted through its Cholesky factor
// (singular directions repaired), the constant term is formed from the
// log-determinant, and each observation's squared Mahalanobis distance d is
// the squared length of linv * (x_j - mu_i):
//   normal: -(d/2 + (p log(2 pi) + log|S|)/2)
//   t:      lgamma((p+nu)/2) - (log nu + log pi) p/2 - lgamma(nu/2) - log|S|/2
//           - (p+nu)/2 log(1 + d/nu),  weight (p+nu)/(d+nu).
// The rows are taken in blocks: centred and reduced to d by
// mahalanobis_block, then turned into log-densities four at a time (the
// logarithms of the t family by log_array). Large samples are taken in row
// tasks on the pool, each worker with its own block buffers; every row's
// value is the same whichever thread computes it.
#include "normal_t/density.h"

#include <algorithm>
#include <cmath>

#include "kernel/mahalanobis_block.h"
#include "kernel/rmath.h"
#include "kernel/simd.h"
#include "kernel/vector_math.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace mvmix {

using simd::v4d;

SymmetricDensity::SymmetricDensity(int p, int g, SymmetricFamily family)
    : p_(p),
      g_(g),
      family_(family),
      block_(block_rows(p)),
      inv_(p),
      linv_(square(p) * count(g)),
      cst_(count(g)),
      nu_(count(g)),
      y_(static_cast<std::size_t>(block_) * count(p)),
      d_(static_cast<std::size_t>(block_)),
      u_(static_cast<std::size_t>(block_)),
      diagonal_(count(g)),
      singidx_(count(p)) {}

bool SymmetricDensity::ok() const {
  return inv_.ok() && linv_.ok() && cst_.ok() && nu_.ok() && y_.ok() && d_.ok() && u_.ok() &&
         diagonal_.ok() && singidx_.ok();
}

int SymmetricDensity::prepare(const double *sigma, const double *dof) {
  const index_t pp = p_;
  const double pd = static_cast<double>(p_);
  for (index_t i = 0; i < g_; ++i) {
    double det = 0.0, logdet = 0.0;
    int info = 0, nsing = 0;
    cholesky_inverse(slice(sigma, pp, i), slice(linv_.get(), pp, i), &det, &logdet, p_, &info,
                     &nsing, singidx_.get(), inv_, Replaced::keep_fill);
    if (info != 0) return prepared_ = static_cast<int>(i);
    diagonal_[i] = lower_is_diagonal(slice(linv_.get(), pp, i), p_);
    const double logdet_used = log_determinant(det, logdet);
    if (family_ == SymmetricFamily::normal) {
      cst_[i] = 0.5 * (pd * 1.8378770664093456 + logdet_used);
    } else {
      const double nu = dof[i];
      nu_[i] = nu;
      cst_[i] = Rf_lgammafn((pd + nu) * 0.5) - (std::log(nu) + 1.1447298858494002) * pd * 0.5 -
                Rf_lgammafn(nu / 2.0) - 0.5 * logdet_used;
    }
  }
  return prepared_ = g_;
}

void SymmetricDensity::copy_prepared(const SymmetricDensity &from) {
  const index_t k = from.prepared_;
  const std::size_t pp = square(p_);
  std::copy(from.linv_.get(), from.linv_.get() + pp * static_cast<std::size_t>(k), linv_.get());
  std::copy(from.cst_.get(), from.cst_.get() + k, cst_.get());
  std::copy(from.nu_.get(), from.nu_.get() + k, nu_.get());
  std::copy(from.diagonal_.get(), from.diagonal_.get() + k, diagonal_.get());
  prepared_ = from.prepared_;
}

namespace {

// den_j = -(0.5 d_j + c), j < rows.
MVMIX_KERNEL_CLONES void normal_from_distance(const double *d, index_t rows, double c,
                                              double *den) {
  index_t j = 0;
  for (; j + 4 <= rows; j += 4) simd::store(den + j, -(0.5 * simd::load(d + j) + c));
  for (; j < rows; ++j) den[j] = -(0.5 * d[j] + c);
}

// u_j = d_j / nu + 1 for the ld rows of the block (ld a multiple of 4).
MVMIX_KERNEL_CLONES void t_log_argument(const double *d, index_t ld, double nu, double *u) {
  for (index_t j = 0; j < ld; j += 4) simd::store(u + j, simd::load(d + j) / nu + 1.0);
}

// den_j = c - h log u_j and wt_j = (p + nu) / (d_j + nu), j < rows.
MVMIX_KERNEL_CLONES void t_from_distance(const double *d, const double *logu, index_t rows,
                                         double c, double h, double pnu, double nu, double *den,
                                         double *wt) {
  index_t j = 0;
  for (; j + 4 <= rows; j += 4) {
    simd::store(den + j, c - h * simd::load(logu + j));
    if (wt) simd::store(wt + j, pnu / (simd::load(d + j) + nu));
  }
  for (; j < rows; ++j) {
    den[j] = c - h * logu[j];
    if (wt) wt[j] = pnu / (d[j] + nu);
  }
}

}  // namespace

void SymmetricDensity::block_density(const double *x, index_t n, const double *mu, index_t i,
                                     index_t j0, index_t rows, double *den, double *wt) {
  const index_t pp = p_;
  const index_t ld = (rows + 7) / 8 * 8;
  double *y = y_.get(), *d = d_.get();
  centre_block(x, n, p_, j0, rows, column(mu, pp, i), y, ld);
  mahalanobis_block(slice(linv_.get(), pp, i), p_, y, ld, d, nullptr, 0, diagonal_[i] != 0);
  double *den_i = column(den, n, i) + j0;
  if (family_ == SymmetricFamily::normal) {
    normal_from_distance(d, rows, cst_[i], den_i);
    return;
  }
  const double pd = static_cast<double>(p_), nu = nu_[i];
  double *u = u_.get();
  t_log_argument(d, ld, nu, u);
  log_array(u, u, ld);
  t_from_distance(d, u, rows, cst_[i], 0.5 * (pd + nu), pd + nu, nu, den_i,
                  wt ? column(wt, n, i) + j0 : nullptr);
}

namespace {

// The columns of the first `done` components on the pool, one density object
// per worker (worker 0 uses dens); every row's value is the one the serial
// loop gives. Returns false, having written nothing, when the other workers'
// objects cannot be obtained.
bool threaded_density(SymmetricDensity &dens, const double *x, index_t n, int p, int g,
                      const double *mu, int done, double *den, double *wt) {
  const int workers = thread_count();
  Several<SymmetricDensity> more;
  if (workers > 1 && !more.make(workers - 1, p, g, dens.family())) return false;
  for (int w = 0; w + 1 < workers; ++w) more[w].copy_prepared(dens);
  const RowTasks tasks(n, dens.block());
  const index_t rows = dens.block();
  return run_row_tasks(
      tasks, tasks.count, workers,
      [&](index_t t, index_t, int w) {
        SymmetricDensity &d = w == 0 ? dens : more[w - 1];
        const index_t end = tasks.end(t);
        for (index_t i = 0; i < done; ++i)
          for (index_t j0 = tasks.begin(t); j0 < end; j0 += rows)
            d.block_density(x, n, mu, i, j0, end - j0 < rows ? end - j0 : rows, den, wt);
      },
      [](index_t, index_t) { return true; });
}

}  // namespace

void symmetric_density(const double *x, int n, int p, int g, const double *mu, const double *sigma,
                       const double *dof, double *den, double *wt, SymmetricFamily family,
                       int *status) {
  if (g <= 0) return;
  SymmetricDensity dens(p, g, family);
  if (!dens.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  const int done = dens.prepare(sigma, dof);
  const index_t nn = n, rows = dens.block();
  if (!(threaded_rows(nn) && done > 0 && threaded_density(dens, x, nn, p, g, mu, done, den, wt)))
    for (index_t i = 0; i < done; ++i)
      for (index_t j0 = 0; j0 < nn; j0 += rows)
        dens.block_density(x, nn, mu, i, j0, nn - j0 < rows ? nn - j0 : rows, den, wt);
  if (done < g) *status = 5;
}

}  // namespace mvmix
