// Skew-t M-step on scratch obtained by a loop: every sum at the entry mu and
// delta (from the E-step's pass, or one pass per component here), then the
// scale matrices, the covariance structure unless it is unrestricted, and
// the new locations and skewness vectors. The arithmetic is that of
// mstepmst_ (see there), sum by sum.
#include "mixture/empty_component.h"
#include "mvmix.h"
#include "skew_t/steps.h"

namespace mvmix {

void skew_t_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                  const double *tau, const double *ew, const double *ewu, const double *ewu2,
                  const double *sumtau, const double *sumew, const double *sumewu2, double *mu,
                  double *sigma, double *delta, SkewTWork &work, bool have_sums) {
  const index_t nn = *n, pp = *p;
  SkewTSums &sums = work.sums;
  if (!have_sums) {
    sums.start(mu, delta);
    for (index_t i = 0; i < *g; ++i)
      sums.add(x, nn, i, 0, nn, column(tau, nn, i), column(ew, nn, i), column(ewu, nn, i),
               column(ewu2, nn, i));
  }
  for (index_t i = 0; i < *g; ++i) {
    double *sigma_i = slice(sigma, pp, i);
    const bool empty = is_empty(sumtau[i]);
    for (index_t a = 0; a < pp; ++a)
      for (index_t b = a; b < pp; ++b) {
        const double v = empty ? 0.0 : sums.scatter(i, a, b) / sumtau[i];
        sigma_i[at(a, b, pp)] = v;
        sigma_i[at(b, a, pp)] = v;
      }
  }

  if (*covtype != 3) getcov_(sigma, sumtau, n, p, g, covtype);

  for (index_t i = 0; i < *g; ++i) {
    double *mu_i = column(mu, pp, i), *delta_i = column(delta, pp, i);
    const bool empty = is_empty(sumtau[i]);
    for (index_t a = 0; a < pp; ++a) {
      mu_i[a] = empty ? 0.0 : sums.location(i, a) / sumew[i];
      delta_i[a] = empty ? 0.0 : sums.skewness(i, a) / sumewu2[i];
    }
  }
}

}  // namespace mvmix
