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
#include "skew_normal/density.h"

#include <cmath>

#include "kernel/blas.h"
#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mvmix.h"

namespace mvmix {

namespace {

// Variance given to the replaced variables of S: the single-precision
// nearest to 1e-4, widened. It lies below the repair threshold 1e-4, so a
// replaced variable without skewness is repaired again in Omega.
constexpr double kReplacedVariance = 9.999999747378752e-05;

// log(2 pi) to 16 significant digits, as this density has always used it.
constexpr double kLog2Pi = 1.837877066409345;

// Lower bound on the skew argument z.
constexpr double kSkewArgFloor = -10.0;

// v = f * u for the p x p factor f; dgemv rejects order 0, where v is empty.
inline void apply_factor(int p, const double *f, const double *u, double *v) {
  if (p > 0) blas::gemv_n(p, f, u, v);
}

}  // namespace

void skew_normal_density(const double *x, int n, int p, int g, const double *mu,
                         const double *sigma, const double *delta, double *den, double *eu,
                         double *eu2, int *status) {
  *status = 0;
  if (g <= 0) return;
  // The p x p matrices first: when they cannot be had, nothing else is asked for.
  Scratch<double> s_mat(square(p)), omega(square(p)), linv(square(p));
  if (!s_mat.ok() || !omega.ok() || !linv.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  InverseWork inv(p);
  Scratch<double> y(count(p)), a(count(p)), b(count(p));
  Scratch<int> singidx(count(p));
  if (!inv.ok() || !y.ok() || !a.ok() || !b.ok() || !singidx.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  const index_t nn = n, pp = p;
  const double pd = static_cast<double>(p);
  double *S = s_mat.get(), *O = omega.get(), *F = linv.get();

  for (index_t i = 0; i < g; ++i) {
    const double *sig = slice(sigma, pp, i);
    const double *mu_i = column(mu, pp, i);
    const double *del = column(delta, pp, i);

    // Upper triangle of the scale matrix; the lower one is kept at zero.
    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r < pp; ++r) S[at(r, c, pp)] = r <= c ? sig[at(r, c, pp)] : 0.0;

    // Which variables the repair would replace; this factor is not used.
    double det = 0.0, logdet = 0.0;
    int info = 0, nsing = 0;
    cholesky_inverse(S, F, &det, &logdet, p, &info, &nsing, singidx.get(), inv,
                     Replaced::keep_fill);
    if (info != 0) {
      *status = 11;
      return;
    }
    for (int s = 0; s < nsing; ++s) {
      const index_t k = singidx[s];
      for (index_t t = 0; t < pp; ++t) {
        S[at(k, t, pp)] = 0.0;
        S[at(t, k, pp)] = 0.0;
      }
      S[at(k, k, pp)] = kReplacedVariance;
    }

    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r < pp; ++r)
        O[at(r, c, pp)] = r <= c ? S[at(r, c, pp)] + del[r] * del[c] : 0.0;

    det = 0.0;
    logdet = 0.0;
    cholesky_inverse(O, F, &det, &logdet, p, &info, &nsing, singidx.get(), inv,
                     Replaced::keep_fill);
    if (info != 0) {
      *status = 22;
      return;
    }
    const double c_i = (pd * kLog2Pi) * 0.5 + log_determinant(det, logdet) * 0.5;

    apply_factor(p, F, del, a.get());
    const double t = blas::dot(p, a.get(), 1, a.get(), 1);
    const double s = std::sqrt(1.0 - t);

    double *den_i = column(den, nn, i);
    double *eu_i = eu ? column(eu, nn, i) : nullptr;
    double *eu2_i = eu2 ? column(eu2, nn, i) : nullptr;
    for (index_t j = 0; j < nn; ++j) {
      blas::copy(p, x + j, n, y.get(), 1);
      blas::axpy(p, -1.0, mu_i, 1, y.get(), 1);
      apply_factor(p, F, y.get(), b.get());
      const double d = blas::dot(p, b.get(), 1, b.get(), 1);
      const double m = blas::dot(p, a.get(), 1, b.get(), 1);
      double z = m / s;
      if (z < kSkewArgFloor) z = kSkewArgFloor;
      const double P = mvphin_(&z);
      den_i[j] = -((0.5 * d - std::log(P + P)) + c_i);
      if (eu_i) {
        const double r = dnbypn_(&z);
        eu_i[j] = m + r * s;
        eu2_i[j] = (m * m + (1.0 - t)) + m * (r * s);
      }
    }
  }
}

}  // namespace mvmix
