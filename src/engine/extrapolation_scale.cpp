// The accelerated loop's extrapolation scale (see extrapolation_scale.h).
#include "engine/extrapolation_scale.h"

#include <cmath>

namespace mvmix::engine {

void to_extrapolation_scale(const Model &model, const double *theta, double *out) {
  for (index_t e = 0; e < model.size(); ++e) out[e] = theta[e];
  if (!model.heavy()) return;
  // Needs positive entries: zero would give minus infinity, a negative value NaN. Equal steps here
  // are equal ratios, 10 to 20 as long as 100 to 200.
  for (index_t i = 0; i < model.g; ++i) out[model.dof_at() + i] = std::log(theta[model.dof_at() + i]);
}

void from_extrapolation_scale(const Model &model, const double *work, double *out) {
  for (index_t e = 0; e < model.size(); ++e) out[e] = work[e];
  if (!model.heavy()) return;
  // Positive for ordinary finite input, but not clamped to any bounds.
  for (index_t i = 0; i < model.g; ++i) out[model.dof_at() + i] = std::exp(work[model.dof_at() + i]);
}

}  // namespace mvmix::engine
