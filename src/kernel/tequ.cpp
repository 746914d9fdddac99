// Tequ: the degrees-of-freedom equation (log(nu/2) - digamma(nu/2) + 1) * coef[0]
// + coef[1], whose root in nu is a component's updated degrees of freedom.
#include <cmath>

#include "kernel/rmath.h"
#include "mvmix.h"

extern "C" double Tequ(double nu, void *coef) {
  const double *c = static_cast<const double *>(coef);
  return (std::log(nu / 2) - Rf_digamma(nu / 2) + 1) * c[0] + c[1];
}
