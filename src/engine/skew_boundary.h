// Whether a skew model's run has gone far past the boundary of the
// parameter space: a component whose skewness size sqrt(delta' sigma^-1
// delta) exceeds a bound (the front end's skew_stop). Such a run is crawling
// towards a degenerate limit, and its search stops it there. The size is
// formed as the front end's skewness_size() forms it: solve(sigma, delta)
// by LAPACK's dgesv as R's solve() calls it, with its check of the
// reciprocal condition number (below the double epsilon the size is
// infinite, as where the solve fails), and the sum of delta times the
// solution in long double.
#ifndef MVMIX_ENGINE_SKEW_BOUNDARY_H
#define MVMIX_ENGINE_SKEW_BOUNDARY_H

#include "engine/model.h"

namespace mvmix::engine {

// sqrt(delta_i' sigma_i^-1 delta_i) of component i of theta (infinite
// where sigma_i is singular to working precision or the form is negative).
double skewness_size(const Model &model, const double *theta, int i);

// Whether some component's skewness size exceeds bound (false for the
// families without skewness).
bool past_skew_bound(const Model &model, const double *theta, double bound);

}  // namespace mvmix::engine

#endif
