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
#include "skew_t/density.h"

#include <cfloat>
#include <cmath>

#include "kernel/blas.h"
#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"
#include "kernel/rmath.h"
#include "kernel/scratch.h"
#include "mvmix.h"

namespace mvmix {
namespace {

// The variance a repaired direction receives in the working copy of S: 1e-4
// rounded to single precision and widened back to double.
constexpr double kMirroredFill = 9.999999747378752e-05;
constexpr double kLogPi = 1.1447298858494002;
constexpr double kInvSqrt2Pi = 0.39894228040143;

double lgam(double z) { return mygammln_(&z); }
double digam(double z) { return mydigamma_(&z); }
double t_cdf(double s, double df) { return mvphit_(&s, &df); }
double log_t_cdf(double s, double df) { return Rf_pt(s, df, 1, 1); }

// v = f * u for a p x p inverse factor f; dgemv rejects order 0, where v is
// empty.
void product(int p, const double *f, const double *u, double *v) {
  if (p > 0) blas::gemv_n(p, f, u, v);
}

// A distribution-function value below the smallest normal double has lost
// some or all of its digits.
bool lost(double t) { return t < DBL_MIN; }

// Scratch of one call, shared by every component in turn.
struct Work {
  Work(int p, bool moments)
      : inv(p),
        s(square(p)),
        omega(square(p)),
        linv_s(square(p)),
        linv_o(square(p)),
        o_delta(count(p)),
        s_delta(count(p)),
        y(count(p)),
        o_y(count(p)),
        s_y(count(moments ? p : 0)),
        singidx(count(p)) {}
  bool ok() const {
    return inv.ok() && s.ok() && omega.ok() && linv_s.ok() && linv_o.ok() && o_delta.ok() &&
           s_delta.ok() && y.ok() && o_y.ok() && s_y.ok() && singidx.ok();
  }
  InverseWork inv;
  Scratch<double> s, omega, linv_s, linv_o;  // p x p
  Scratch<double> o_delta, s_delta, y, o_y, s_y;  // p
  Scratch<int> singidx;
};

// What one component contributes to every observation's terms.
struct Component {
  double nu, m, c, k, sqrt_k;
  double g1, g2, digamma_half_m;  // used by the moments only
};

// Factorises S and Omega of component i into work.linv_s / work.linv_o and
// fills cp. Returns 0, or the failure status 11 / 22.
int prepare(const double *sigma_i, const double *delta_i, double nu, int p, Work &w,
            Component &cp) {
  const index_t pp = p;
  double *s = w.s.get(), *omega = w.omega.get();
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r <= c; ++r) s[at(r, c, pp)] = sigma_i[at(r, c, pp)];

  double det = 0.0, logdet = 0.0;
  int info = 0, nsing = 0;
  cholesky_inverse(s, w.linv_s.get(), &det, &logdet, p, &info, &nsing, w.singidx.get(), w.inv,
                   Replaced::keep_fill);
  if (info != 0) return 11;
  for (int t = 0; t < nsing; ++t) {
    const index_t k = w.singidx[t];
    for (index_t b = 0; b < pp; ++b) {
      s[at(k, b, pp)] = 0.0;
      s[at(b, k, pp)] = 0.0;
    }
    s[at(k, k, pp)] = kMirroredFill;
  }
  for (index_t b = 0; b < pp; ++b)
    for (index_t a = 0; a <= b; ++a)
      omega[at(a, b, pp)] = s[at(a, b, pp)] + delta_i[a] * delta_i[b];

  cholesky_inverse(omega, w.linv_o.get(), &det, &logdet, p, &info, &nsing, w.singidx.get(),
                   w.inv, Replaced::keep_fill);
  if (info != 0) return 22;

  const double pd = static_cast<double>(p);
  cp.nu = nu;
  cp.m = pd + nu;
  cp.c = lgam(cp.m / 2) - (std::log(nu) + kLogPi) * pd * 0.5 - lgam(nu / 2) -
         0.5 * log_determinant(det, logdet);
  product(p, w.linv_o.get(), delta_i, w.o_delta.get());
  product(p, w.linv_s.get(), delta_i, w.s_delta.get());
  const double v = blas::dot(p, w.s_delta.get(), 1, w.s_delta.get(), 1);
  cp.k = v + 1.0;
  cp.sqrt_k = std::sqrt(cp.k);
  cp.g1 = std::exp(lgam((cp.m + 1.0) / 2) - lgam(cp.m / 2));
  cp.g2 = std::exp(lgam((cp.m - 1.0) / 2) - lgam(cp.m / 2));
  cp.digamma_half_m = digam(cp.m / 2);
  return 0;
}

}  // namespace

void skew_t_density(const double *x, int n, int p, int g, const double *mu,
                    const double *sigma, const double *dof, const double *delta, double *den,
                    const SkewTMoments *moments, int *status) {
  *status = 0;
  if (g <= 0) return;
  Work w(p, moments != nullptr);
  if (!w.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  // The lower triangles of the working matrices are never filled; clear them
  // once so that no indeterminate value is ever copied.
  for (std::size_t e = 0; e < square(p); ++e) w.s[e] = w.omega[e] = 0.0;

  const index_t nn = n, pp = p;
  double *y = w.y.get(), *o_y = w.o_y.get(), *s_y = w.s_y.get();
  const double *o_delta = w.o_delta.get(), *s_delta = w.s_delta.get();

  for (index_t i = 0; i < g; ++i) {
    const double *mu_i = column(mu, pp, i);
    Component cp{};
    const int failed = prepare(slice(sigma, pp, i), column(delta, pp, i), dof[i], p, w, cp);
    if (failed != 0) {
      *status = failed;
      return;
    }
    const double nu = cp.nu, m = cp.m, k = cp.k;
    double *den_i = column(den, nn, i);

    for (index_t j = 0; j < nn; ++j) {
      blas::copy(p, x + j, n, y, 1);
      blas::axpy(p, -1.0, mu_i, 1, y, 1);
      product(p, w.linv_o.get(), y, o_y);
      const double d_o = blas::dot(p, o_y, 1, o_y, 1);
      const double q = blas::dot(p, o_delta, 1, o_y, 1);
      const double s = q * std::sqrt(k * m / (nu + d_o));
      const double t = t_cdf(s, m);
      const bool t_lost = lost(t);
      const double log_t = t_lost ? log_t_cdf(s, m) : 0.0;
      const double log_2t = t_lost ? log_t + M_LN2 : std::log(t + t);
      den_i[j] = log_2t - std::log(d_o / nu + 1.0) * m * 0.5 + cp.c;
      if (!moments) continue;

      product(p, w.linv_s.get(), y, s_y);
      const double d_s = blas::dot(p, s_y, 1, s_y, 1);
      const double r = blas::dot(p, s_delta, 1, s_y, 1);
      const double s2 = s * std::sqrt(2.0 / m + 1.0);
      const double t2 = t_cdf(s2, m + 2.0);

      double ew;
      if (t_lost || lost(t2)) {
        const double log_t1 = t_lost ? log_t : log_t_cdf(s, m);
        ew = std::exp(log_t_cdf(s2, m + 2.0) - log_t1) * m / (d_o + nu);
      } else {
        ew = t2 * m / (d_o + nu) / t;
      }
      double pr;
      if (t_lost)
        pr = std::exp(std::log((d_o + nu) / (nu + d_s)) * (m / 2) + std::log(kInvSqrt2Pi) -
                      log_t);
      else
        pr = std::pow((d_o + nu) / (nu + d_s), m / 2) * kInvSqrt2Pi / t;
      const double h = std::sqrt((nu + d_s) / 2);
      const double wv = cp.g1 * pr / h;
      const double rk = r / k;

      moments->ew[j + nn * i] = ew;
      moments->ewu[j + nn * i] = ew * r / k + wv / cp.sqrt_k;
      moments->ewu2[j + nn * i] = rk * rk * ew + 1.0 / k + wv * r / k / cp.sqrt_k;
      if (moments->eu) moments->eu[j + nn * i] = r / k + pr * cp.g2 * h / cp.sqrt_k;
      moments->dofcontrib[j + nn * i] =
          moments->dofflag[i] == 3
              ? 0.0
              : cp.digamma_half_m - std::log((d_o + nu) / 2) - m / (d_o + nu);
    }
  }
}

}  // namespace mvmix
