// The t distribution function term of the skew-t E[log W] (see the header).
#include "engine/skew_t_log_weight.h"

#include <cmath>

#include "kernel/t_cdf.h"

namespace mvmix::engine {

double skew_t_log_cdf_slope(double s, double m) {
  const double h = kLogWeightStep * m;
  const double up = m + h, down = m - h;
  const double lu = log_t_cdf(s * std::sqrt(up / m), up);
  const double ld = log_t_cdf(s * std::sqrt(down / m), down);
  return (lu - ld) / h;  // 2 * (lu - ld) / (2 h)
}

}  // namespace mvmix::engine
