// The singularity repair at returned parameters: each scale matrix is
// factorised as the engine's densities factorise it (inverse3_ for the
// normal and t families; for the skew ones S below the engine's floor, then
// Omega = S + delta delta^T); where variables are replaced, the matrix is
// replaced by the repaired one (the variables' rows and columns zeroed,
// their variances the repair's fill, and for a variable Omega's repair
// replaces no skewness either), which every engine density then uses as it
// is, without a repair of its own, so that a log-likelihood evaluated at
// the returned parameters is the one of the matrices written there.
// A matrix that the densities factorise without a repair but that is
// singular relative to its scale (a variable keeps less than 1e-12 of its
// variance, or of the standardised data's where that is smaller, given all
// the others: a pooled scatter of too few observations per component, or
// collinear variables, with every variance in range) has its variables
// replaced in the same way, one at a time, until it is not; for the skew
// families that is Omega, as S alone may be singular where the skewness
// carries a variable's spread.
#ifndef MVMIX_ENGINE_REPAIR_H
#define MVMIX_ENGINE_REPAIR_H

#include <vector>

#include "engine/model.h"

namespace mvmix::engine {

// Repairs theta's scale matrices in place and appends the (component,
// variable) pairs replaced (1-based) to pairs, as component, variable, ...
void repair_scales(const Model &model, double *theta, std::vector<int> &pairs);

}  // namespace mvmix::engine

#endif
