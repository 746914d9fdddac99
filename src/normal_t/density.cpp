// Normal and t component log-densities.
//
// Per component: the scale matrix is inverted through its Cholesky factor
// (singular directions repaired), the constant term is formed from the
// log-determinant, and each observation's squared Mahalanobis distance d is
// the squared length of linv * (x_j - mu_i):
//   normal: -(d/2 + (p log(2 pi) + log|S|)/2)
//   t:      lgamma((p+nu)/2) - (log nu + log pi) p/2 - lgamma(nu/2) - log|S|/2
//           - (p+nu)/2 log(1 + d/nu),  weight (p+nu)/(d+nu).
#include "normal_t/density.h"

#include <cmath>

#include "kernel/blas.h"
#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"
#include "kernel/rmath.h"
#include "kernel/scratch.h"
#include "mvmix.h"

namespace mvmix {

void symmetric_density(const double *x, int n, int p, int g, const double *mu,
                       const double *sigma, const double *dof, double *den, double *wt,
                       SymmetricFamily family, int *status) {
  if (g <= 0) return;
  InverseWork inv(p);
  Scratch<double> linv(square(p)), m(count(p)), y(count(p)), z(count(p));
  Scratch<int> singidx(count(p));
  if (!inv.ok() || !linv.ok() || !m.ok() || !y.ok() || !z.ok() || !singidx.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  const index_t nn = n, pp = p;
  const double pd = static_cast<double>(p);

  for (index_t i = 0; i < g; ++i) {
    double det = 0.0, logdet = 0.0;
    int info = 0, nsing = 0;
    cholesky_inverse(slice(sigma, pp, i), linv.get(), &det, &logdet, p, &info, &nsing,
                     singidx.get(), inv, Replaced::keep_fill);
    if (info != 0) {
      *status = 5;
      return;
    }
    const double logdet_used = log_determinant(det, logdet);
    double c = 0.0, nu = 0.0;
    if (family == SymmetricFamily::normal) {
      c = 0.5 * (pd * 1.8378770664093456 + logdet_used);
    } else {
      nu = dof[i];
      c = Rf_lgammafn((pd + nu) * 0.5) - (std::log(nu) + 1.1447298858494002) * pd * 0.5 -
          Rf_lgammafn(nu / 2.0) - 0.5 * logdet_used;
    }
    blas::copy(p, column(mu, pp, i), 1, m.get(), 1);

    double *den_i = column(den, nn, i);
    double *wt_i = wt ? column(wt, nn, i) : nullptr;
    for (index_t j = 0; j < nn; ++j) {
      blas::copy(p, x + j, n, y.get(), 1);
      blas::axpy(p, -1.0, m.get(), 1, y.get(), 1);
      blas::gemv_n(p, linv.get(), y.get(), z.get());
      const double d = blas::dot(p, z.get(), 1, z.get(), 1);
      if (family == SymmetricFamily::normal) {
        den_i[j] = -(0.5 * d + c);
      } else {
        den_i[j] = c - 0.5 * (pd + nu) * std::log(d / nu + 1.0);
        if (wt_i) wt_i[j] = (pd + nu) / (d + nu);
      }
    }
  }
}

}  // namespace mvmix
