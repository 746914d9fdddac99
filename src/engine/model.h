// The fitting engine's model and its flat parameter vector.
//
// A parameter vector holds, in this order: prop (g), mu (p x g), sigma
// (p x p x g, full matrices), delta (p x g; skew families only) and dof (g;
// t and skew-t only). The accelerated loop extrapolates whole vectors, and
// the E- and M-steps read and write them through the offsets below.
#ifndef MVMIX_ENGINE_MODEL_H
#define MVMIX_ENGINE_MODEL_H

#include <cstddef>

#include "kernel/colmajor.h"

namespace mvmix::engine {

enum Family { kNormal = 1, kT = 2, kSkewNormal = 3, kSkewT = 4 };
enum CovType { kCommon = 1, kCommonDiagonal = 2, kUnrestricted = 3, kDiagonal = 4, kSpherical = 5 };

struct Model {
  int family = kNormal, covtype = kUnrestricted, p = 0, g = 0;

  bool skew() const { return family == kSkewNormal || family == kSkewT; }
  bool heavy() const { return family == kT || family == kSkewT; }

  index_t pp() const { return p; }
  index_t gg() const { return g; }
  index_t prop_at() const { return 0; }
  index_t mu_at() const { return gg(); }
  index_t sigma_at() const { return mu_at() + pp() * gg(); }
  index_t delta_at() const { return sigma_at() + pp() * pp() * gg(); }
  index_t dof_at() const { return delta_at() + (skew() ? pp() * gg() : 0); }
  index_t size() const { return dof_at() + (heavy() ? gg() : 0); }
};

// Read-only and writable views of one parameter vector.
struct ParView {
  const double *prop, *mu, *sigma, *delta, *dof;
};
struct ParRef {
  double *prop, *mu, *sigma, *delta, *dof;
};

inline ParView view(const Model &m, const double *theta) {
  return {theta + m.prop_at(), theta + m.mu_at(), theta + m.sigma_at(),
          m.skew() ? theta + m.delta_at() : nullptr, m.heavy() ? theta + m.dof_at() : nullptr};
}
inline ParRef ref(const Model &m, double *theta) {
  return {theta + m.prop_at(), theta + m.mu_at(), theta + m.sigma_at(),
          m.skew() ? theta + m.delta_at() : nullptr, m.heavy() ? theta + m.dof_at() : nullptr};
}

// Bounds and options of the M-step shared by every step map.
struct StepOptions {
  double dof_lower = 2.0001, dof_upper = 200.0;
  bool fix_dof = false;
  double min_size = 1.0;
};

// Outcome codes of a step, as the fit reports them.
enum Status { kOk = 0, kIterationLimit = 1, kInterrupted = 2, kEmpty = 3, kFailure = 4 };

}  // namespace mvmix::engine

#endif
