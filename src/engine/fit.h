// Whole fits driven by the engine's loop: on data (E-step and M-step of this
// library as the step map), or on any step map the caller supplies; and the
// evaluation at the returned parameters that both end with.
#ifndef MVMIX_ENGINE_FIT_H
#define MVMIX_ENGINE_FIT_H

#include <functional>
#include <vector>

#include "engine/estep.h"
#include "engine/squarem.h"

namespace mvmix::engine {

struct FitControl {
  LoopControl loop;
  StepOptions step;
  bool posterior = false;
};

struct FitResult {
  LoopResult loop;          // theta: the returned parameters (repaired)
  double loglik = 0;        // at the returned parameters
  std::vector<int> repaired;  // (component, variable) pairs, 1-based
  std::vector<int> dof_bound; // t and skew-t
  std::vector<double> posterior;  // n x g when asked for
};

// The data step map: E-step at the input (with poll), M-step from its sums.
StepMap data_step(EStep &estep, std::vector<double> &sums, const StepOptions &options,
                  const std::function<bool()> *poll);

// Fits on data from start. Returns kFailure in loop.status when the E-step
// scratch cannot be obtained.
FitResult fit_data(const double *x, index_t n, const double *weights, const Model &model,
                   const std::vector<double> &start, const FitControl &control,
                   const std::function<bool()> *poll);

// Fits through a caller's step map; the log-likelihood at the returned
// parameters is l from one more call of the map.
FitResult fit_map(const Model &model, const std::vector<double> &start, const StepMap &step,
                  const FitControl &control);

}  // namespace mvmix::engine

#endif
