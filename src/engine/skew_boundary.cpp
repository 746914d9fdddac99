// skewness_size and past_skew_bound (see skew_boundary.h).
#include "engine/skew_boundary.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "kernel/blas.h"

namespace mvmix::engine {

double skewness_size(const Model &model, const double *theta, int i) {
  const ParView par = view(model, theta);
  const int p = model.p;
  const index_t pp = p;
  const double *s = slice(par.sigma, pp, i), *d = column(par.delta, pp, i);
  // solve(S, d): dgesv on copies; anorm of S before the factorisation
  std::vector<double> a(s, s + pp * pp), x(d, d + pp);
  std::vector<int> ipiv(static_cast<std::size_t>(pp));
  int info = 0, one = 1;
  // The norm is taken from s because dgesv overwrites a with its LU factors, while dgecon needs
  // the norm of the matrix as it was.
  const double anorm = F77_CALL(dlange)("1", &p, &p, s, &p, nullptr FCONE);
  F77_CALL(dgesv)(&p, &one, a.data(), &p, ipiv.data(), x.data(), &p, &info);
  if (info != 0) return INFINITY;
  double rcond = 0.0;
  std::vector<double> work(static_cast<std::size_t>(4 * pp));
  std::vector<int> iwork(static_cast<std::size_t>(pp));
  // dgecon reads the factors that dgesv left in a, so a must stay untouched between the two calls.
  F77_CALL(dgecon)("1", &p, a.data(), &p, &anorm, &rcond, work.data(), iwork.data(), &info FCONE);
  if (info != 0 || rcond < DBL_EPSILON) return INFINITY;
  // sum(d * solve(S, d))
  long double q = 0.0;
  for (index_t c = 0; c < pp; ++c) q += d[c] * x[static_cast<std::size_t>(c)];
  const double qd = static_cast<double>(q);
  // A NaN also becomes infinity here; returned as NaN it would compare false with the bound in
  // past_skew_bound and the run would go on. With p = 1, sigma 4 and delta 2, x is 0.5, q is 1 and
  // the size is 1.
  return std::isfinite(qd) && qd >= 0 ? std::sqrt(qd) : INFINITY;
}

bool past_skew_bound(const Model &model, const double *theta, double bound) {
  if (!model.skew()) return false;
  for (int i = 0; i < model.g; ++i)
    if (skewness_size(model, theta, i) > bound) return true;
  return false;
}

}  // namespace mvmix::engine
