// dnbypn_: the ratio phi(z) / Phi(z) of the standard normal density to its
// distribution function. For z <= -37 (and NaN) the ratio is capped at the
// fixed value 37.
#include "mvmix.h"

extern "C" double dnbypn_(const double *z) {
  if (*z > -37.0) return mydnorm_(z) / mvphin_(z);
  return 37.0;
}
