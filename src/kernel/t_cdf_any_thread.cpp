// R's t distribution function on any thread (see the header for where R's
// function can raise a warning and what is done there).
#include "kernel/t_cdf_any_thread.h"

#include <cmath>

#include "kernel/rmath.h"
#include "threads/pool.h"

namespace mvmix {
namespace {

thread_local bool deferred = false;

// Below this many degrees of freedom R's t distribution function never
// warns (it can from 7.49e306 on).
constexpr double kWarningFreeDf = 1e300;

}  // namespace

double t_cdf_any_thread(double x, double df, bool log_p) {
  if (df >= kWarningFreeDf && std::isfinite(df) && in_pool_task()) {
    deferred = true;
    return Rf_pnorm5(x, 0.0, 1.0, 1, log_p ? 1 : 0);
  }
  return Rf_pt(x, df, 1, log_p ? 1 : 0);
}

bool t_cdf_take_deferred() {
  const bool d = deferred;
  deferred = false;
  return d;
}

}  // namespace mvmix
