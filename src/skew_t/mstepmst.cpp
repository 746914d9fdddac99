// mstepmst_: skew-t M-step, one simultaneous update from the incoming
// locations mu and skewness vectors delta. With d = x_j - mu:
//   sigma = sum tau (ew d d^T - ewu (d delta^T + delta d^T) + ewu2 delta delta^T) / sumtau
// (each pair a <= b once, mirrored), then the covariance structure unless it
// is unrestricted (code 3), then
//   mu    = sum tau (ew x_j - ewu delta) / sumew
//   delta = sum tau ewu (x_j - mu) / sumewu2.
// An empty component (sumtau below 2) gets zeros; the degrees of freedom are
// updated by the EM loop, not here.
//
// delta is the same for every row, so it is taken out of the sums over the
// rows, which are then formed one element at a time, each in order of the
// rows, with no scratch (skew_t/mstep_sums.h gives the decomposition; the
// EM loop's blocked sums are the same sums, formed alike):
//   A_ab = sum ((x_ja - mu_a)(x_jb - mu_b)) (tau ew),  D_a = sum (tau ewu)(x_ja - mu_a),
//   L_a = sum (x_ja tau) ew,  U = sum tau ewu,  U2 = sum tau ewu2,
//   sigma_ab = (((A_ab - delta_a D_b) - D_a delta_b) + (U2 delta_a) delta_b) / sumtau,
//   mu_a = (L_a - delta_a U) / sumew,  delta_a = D_a / sumewu2.
// A sample of threaded_rows rows has these sums formed in row tasks on the
// pool, each task's sums added in task order (when their scratch is had).
#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "kernel/scratch.h"
#include "mixture/empty_component.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

using mvmix::at;
using mvmix::column;
using mvmix::index_t;

namespace {

// D_a of one component (tau, ewu: its columns; x_a: column a of x).
double skewness_sum(const double *xa, index_t n, double mu_a, const double *tau,
                    const double *ewu) {
  double s = 0.0;
  for (index_t j = 0; j < n; ++j) s += tau[j] * ewu[j] * (xa[j] - mu_a);
  return s;
}

// sum_j tau_j v_j.
double weighted_total(index_t n, const double *tau, const double *v) {
  double s = 0.0;
  for (index_t j = 0; j < n; ++j) s += tau[j] * v[j];
  return s;
}

// Per component, at the entry mu: U2 = sum tau ewu2, U = sum tau ewu, then
// per variable D_a = sum tau ewu (x_a - mu_a) and L_a = sum (x_a tau) ew,
// then S_ab = sum ((x_a - mu_a)(x_b - mu_b)) (tau ew), a <= b at a + p b:
// 2 + 2 p + p p sums per component, over rows j0 .. j1-1, each in row order.
void entry_sums(const double *x, index_t nn, index_t pp, index_t g, const double *tau,
                const double *ew, const double *ewu, const double *ewu2, const double *mu,
                index_t j0, index_t j1, double *out) {
  const index_t per = 2 + 2 * pp + pp * pp;
  for (index_t i = 0; i < g; ++i) {
    const double *t = column(tau, nn, i), *e = column(ew, nn, i);
    const double *eu = column(ewu, nn, i), *eu2 = column(ewu2, nn, i);
    const double *mu_i = column(mu, pp, i);
    double *o = out + per * i, *D = o + 2, *L = D + pp, *S = L + pp;
    double u2 = 0.0, u = 0.0;
    for (index_t j = j0; j < j1; ++j) u2 += t[j] * eu2[j];
    for (index_t j = j0; j < j1; ++j) u += t[j] * eu[j];
    o[0] = u2;
    o[1] = u;
    for (index_t a = 0; a < pp; ++a) {
      const double *xa = column(x, nn, a);
      double d = 0.0, l = 0.0;
      for (index_t j = j0; j < j1; ++j) d += t[j] * eu[j] * (xa[j] - mu_i[a]);
      for (index_t j = j0; j < j1; ++j) l += (xa[j] * t[j]) * e[j];
      D[a] = d;
      L[a] = l;
    }
    for (index_t b = 0; b < pp; ++b) {
      const double *xb = column(x, nn, b);
      for (index_t a = 0; a <= b; ++a) {
        const double *xa = column(x, nn, a);
        double sab = 0.0;
        for (index_t j = j0; j < j1; ++j)
          sab += ((xa[j] - mu_i[a]) * (xb[j] - mu_i[b])) * (t[j] * e[j]);
        S[a + pp * b] = sab;
      }
    }
  }
}

// mstepmst_ from the entry sums formed in row tasks on the pool (each task's
// sums added in task order); false, with nothing written, when their scratch
// cannot be had.
bool threaded_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                    const double *tau, const double *ew, const double *ewu, const double *ewu2,
                    const double *sumtau, const double *sumew, const double *sumewu2, double *mu,
                    double *sigma, double *delta) {
  const index_t nn = *n, pp = *p, gg = *g > 0 ? *g : 0;
  const index_t per = 2 + 2 * pp + pp * pp;
  mvmix::Scratch<double> sums(static_cast<std::size_t>(per * gg));
  if (!sums.ok() || !mvmix::sum_row_tasks(
                        nn, mvmix::block_rows(*p), static_cast<std::size_t>(per * gg),
                        [&](index_t j0, index_t j1, double *out) {
                          entry_sums(x, nn, pp, gg, tau, ew, ewu, ewu2, mu, j0, j1, out);
                        },
                        sums.get()))
    return false;
  for (index_t i = 0; i < gg; ++i) {
    const double *o = sums.get() + per * i, *D = o + 2, *S = D + 2 * pp;
    const double *delta_i = column(delta, pp, i);
    double *sigma_i = mvmix::slice(sigma, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    for (index_t b = 0; b < pp; ++b)
      for (index_t a = 0; a <= b; ++a) {
        const double s = ((S[a + pp * b] - delta_i[a] * D[b]) - D[a] * delta_i[b]) +
                         (o[0] * delta_i[a]) * delta_i[b];
        const double v = empty ? 0.0 : s / sumtau[i];
        sigma_i[at(a, b, pp)] = v;
        sigma_i[at(b, a, pp)] = v;
      }
  }
  if (*covtype != 3) getcov_(sigma, sumtau, n, p, g, covtype);
  for (index_t i = 0; i < gg; ++i) {
    const double *o = sums.get() + per * i, *D = o + 2, *L = D + pp;
    double *mu_i = column(mu, pp, i), *delta_i = column(delta, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    for (index_t a = 0; a < pp; ++a) {
      const double m = L[a] - delta_i[a] * o[1];
      mu_i[a] = empty ? 0.0 : m / sumew[i];
      delta_i[a] = empty ? 0.0 : D[a] / sumewu2[i];
    }
  }
  return true;
}

}  // namespace

extern "C" void mstepmst_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *ew,
                          const double *ewu, const double *ewu2, const double *sumtau,
                          const double *sumew, const double *sumewu2, double *mu, double *sigma,
                          double *delta) {
  const index_t nn = *n, pp = *p;
  if (mvmix::threaded_rows(nn) && threaded_mstep(x, n, p, g, covtype, tau, ew, ewu, ewu2, sumtau,
                                                 sumew, sumewu2, mu, sigma, delta))
    return;

  for (index_t i = 0; i < *g; ++i) {
    const double *t = column(tau, nn, i), *e = column(ew, nn, i);
    const double *eu = column(ewu, nn, i), *eu2 = column(ewu2, nn, i);
    const double *mu_i = column(mu, pp, i), *delta_i = column(delta, pp, i);
    double *sigma_i = mvmix::slice(sigma, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    const double u2 = weighted_total(nn, t, eu2);
    for (index_t b = 0; b < pp; ++b) {
      const double *xb = column(x, nn, b);
      const double db = skewness_sum(xb, nn, mu_i[b], t, eu);
      for (index_t a = 0; a <= b; ++a) {
        const double *xa = column(x, nn, a);
        const double da = skewness_sum(xa, nn, mu_i[a], t, eu);
        double s = 0.0;
        for (index_t j = 0; j < nn; ++j)
          s += ((xa[j] - mu_i[a]) * (xb[j] - mu_i[b])) * (t[j] * e[j]);
        s = ((s - delta_i[a] * db) - da * delta_i[b]) + (u2 * delta_i[a]) * delta_i[b];
        const double v = empty ? 0.0 : s / sumtau[i];
        sigma_i[at(a, b, pp)] = v;
        sigma_i[at(b, a, pp)] = v;
      }
    }
  }

  if (*covtype != 3) getcov_(sigma, sumtau, n, p, g, covtype);

  for (index_t i = 0; i < *g; ++i) {
    const double *t = column(tau, nn, i), *e = column(ew, nn, i), *eu = column(ewu, nn, i);
    double *mu_i = column(mu, pp, i), *delta_i = column(delta, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    const double u = weighted_total(nn, t, eu);
    for (index_t a = 0; a < pp; ++a) {
      const double *xa = column(x, nn, a);
      double l = 0.0;
      for (index_t j = 0; j < nn; ++j) l += (xa[j] * t[j]) * e[j];
      const double d = skewness_sum(xa, nn, mu_i[a], t, eu);
      const double m = l - delta_i[a] * u;
      mu_i[a] = empty ? 0.0 : m / sumew[i];
      delta_i[a] = empty ? 0.0 : d / sumewu2[i];
    }
  }
}
