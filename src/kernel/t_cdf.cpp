// log_t_cdf: R's t distribution function, lower tail, on the log scale.
#include "kernel/t_cdf.h"

#include "kernel/rmath.h"

namespace mvmix {

double log_t_cdf(double x, double df) { return Rf_pt(x, df, 1, 1); }

}  // namespace mvmix
