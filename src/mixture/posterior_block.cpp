// Posterior probabilities of a block of rows.
//
// The block's terms b are gathered column by column (contiguous in den), the
// shift, the exponentials, the sums, their logarithms and 1/S are formed for
// all rows at once, four lanes at a time; then the rows are walked in order
// for the status tests and the log-likelihood, and the rows before a failure
// are written back.
#include "mixture/posterior_block.h"

#include <cmath>

#include "kernel/simd.h"
#include "kernel/vector_math.h"

namespace mvmix {

using simd::v4d;
using simd::v4i;

PosteriorWork::PosteriorWork(index_t rows_, int g_)
    : rows(rows_),
      g(g_),
      logprop(count(g_)),
      b(static_cast<std::size_t>(rows_) * count(g_)),
      shift(static_cast<std::size_t>(rows_)),
      sum(static_cast<std::size_t>(rows_)),
      logsum(static_cast<std::size_t>(rows_)),
      scale(static_cast<std::size_t>(rows_)) {}

bool PosteriorWork::ok() const {
  return logprop.ok() && b.ok() && shift.ok() && sum.ok() && logsum.ok() && scale.ok();
}

void PosteriorWork::set_proportions(const double *prop_) {
  prop = prop_;
  for (index_t k = 0; k < g; ++k) logprop[k] = prop[k] > 0 ? std::log(prop[k]) : 0.0;
}

namespace {

// Shift, exponentials, sums and log-sums of the ld rows held in b (ld a
// multiple of 4); b's columns of components that take part become
// exp(b - s).
MVMIX_KERNEL_CLONES void shifted_exponentials(double *b, index_t ld, int g, const double *prop,
                                              double *shift, double *sum, double *logsum) {
  for (index_t j = 0; j < ld; j += 4) {
    // The largest entry that is neither 0.0 nor NaN, as nonzeromax_ finds it.
    v4d s = simd::splat(0.0);
    v4i found = {0, 0, 0, 0};
    for (index_t k = 0; k < g; ++k) {
      const v4d v = simd::load(b + j + ld * k);
      const v4i nonzero = (v > 0.0) | (v < 0.0);
      const v4i take = nonzero & (~found | (v > s));
      s = take ? v : s;
      found |= nonzero;
    }
    simd::store(shift + j, s);
  }
  for (index_t k = 0; k < g; ++k) {
    if (!(prop[k] > 0)) continue;
    double *bk = b + ld * k;
    for (index_t j = 0; j < ld; j += 4)
      simd::store(bk + j, simd::load(bk + j) - simd::load(shift + j));
    exp_array(bk, bk, ld);
  }
  for (index_t j = 0; j < ld; j += 4) {
    v4d total = simd::splat(0.0);
    for (index_t k = 0; k < g; ++k)
      if (prop[k] > 0) total = total + simd::load(b + j + ld * k);
    simd::store(sum + j, total);
  }
  log_array(sum, logsum, ld);
}

// b[j + ld k] = log(prop_k) + den_jk (0.0 where prop_k <= 0), rows .. ld-1
// set to 0.
MVMIX_KERNEL_CLONES void gather_terms(const double *den, index_t n, index_t j0, index_t rows,
                                      index_t ld, int g, const double *prop, const double *logprop,
                                      double *b) {
  for (index_t k = 0; k < g; ++k) {
    double *bk = b + ld * k;
    const double *dk = den + j0 + n * k;
    index_t j = 0;
    if (prop[k] > 0) {
      const double lp = logprop[k];
      for (; j + 4 <= rows; j += 4) simd::store(bk + j, lp + simd::load(dk + j));
      for (; j < rows; ++j) bk[j] = lp + dk[j];
    }
    for (; j < ld; ++j) bk[j] = 0.0;
  }
}

// Rows 0 .. done-1 of den become b_k * (1/S), with b_k = 0.0 where prop_k <= 0.
MVMIX_KERNEL_CLONES void store_posteriors(double *den, index_t n, index_t j0, index_t done,
                                          index_t ld, int g, const double *prop, const double *b,
                                          const double *sum, double *scale) {
  index_t j = 0;
  for (; j + 4 <= done; j += 4) simd::store(scale + j, 1.0 / simd::load(sum + j));
  for (; j < done; ++j) scale[j] = 1.0 / sum[j];
  for (index_t k = 0; k < g; ++k) {
    double *dk = den + j0 + n * k;
    const double *bk = b + ld * k;
    if (prop[k] > 0) {
      for (j = 0; j + 4 <= done; j += 4)
        simd::store(dk + j, simd::load(bk + j) * simd::load(scale + j));
      for (; j < done; ++j) dk[j] = bk[j] * scale[j];
    } else {
      for (j = 0; j + 4 <= done; j += 4) simd::store(dk + j, 0.0 * simd::load(scale + j));
      for (; j < done; ++j) dk[j] = 0.0 * scale[j];
    }
  }
}

}  // namespace

namespace {

// posterior_block; with den_out null the rows are not written back.
int posterior_rows(const double *den, double *den_out, index_t n, index_t j0, index_t rows,
                   double *loglik, index_t *failed, PosteriorWork &w) {
  const int g = w.g;
  const index_t ld = (rows + 3) / 4 * 4;
  double *b = w.b.get();
  gather_terms(den, n, j0, rows, ld, g, w.prop, w.logprop.get(), b);
  shifted_exponentials(b, ld, g, w.prop, w.shift.get(), w.sum.get(), w.logsum.get());

  int status = 0;
  index_t done = rows;
  double ll = *loglik;
  for (index_t j = 0; j < rows; ++j) {
    const double s = w.shift[j];
    if (s == 0.0) {
      status = 6;
      done = j;
      break;
    }
    ll = (w.logsum[j] + s) + ll;
    if (w.sum[j] < 1.0) {
      status = 7;
      done = j;
      break;
    }
  }
  *loglik = ll;
  if (status != 0) *failed = j0 + done;
  if (den_out) store_posteriors(den_out, n, j0, done, ld, g, w.prop, b, w.sum.get(), w.scale.get());
  return status;
}

}  // namespace

int posterior_block(double *den, index_t n, index_t j0, index_t rows, double *loglik,
                    index_t *failed, PosteriorWork &w) {
  return posterior_rows(den, den, n, j0, rows, loglik, failed, w);
}

int posterior_block_status(const double *den, index_t n, index_t j0, index_t rows,
                           double *loglik, index_t *failed, PosteriorWork &w) {
  return posterior_rows(den, nullptr, n, j0, rows, loglik, failed, w);
}

}  // namespace mvmix
