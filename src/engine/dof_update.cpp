// dof_update: the degrees-of-freedom equation solved by the library's Brent
// root finder, with the equation itself from Tequ.
#include "engine/dof_update.h"

#include "mvmix.h"

namespace mvmix::engine {

double dof_update(double k, double lower, double upper) {
  double coef[2] = {1.0, k};
  const double fl = Tequ(lower, coef);
  if (!(fl > 0)) return lower;
  const double fu = Tequ(upper, coef);
  if (!(fu < 0)) return upper;
  double tol = 1e-10 * lower;
  int maxit = 1000;
  return R_zeroin2(lower, upper, fl, fu, Tequ, coef, &tol, &maxit);
}

int dof_bound(double nu, double lower, double upper) {
  if (nu <= lower) return -1;
  if (nu >= upper) return 1;
  return 0;
}

}  // namespace mvmix::engine
