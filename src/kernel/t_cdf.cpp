// log_t_cdf: R's t distribution function, lower tail, on the log scale,
// through the wrapper that is safe on the pool's worker threads (R's
// function can raise an R warning for df >= 7.49e306; see t_cdf_any_thread).
#include "kernel/t_cdf.h"

#include "kernel/t_cdf_any_thread.h"

namespace mvmix {

double log_t_cdf(double x, double df) { return t_cdf_any_thread(x, df, true); }

}  // namespace mvmix
