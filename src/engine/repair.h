// The singularity repair at returned parameters: each scale matrix is
// factorised as the densities factorise it (inverse3_); where variables are
// replaced, the matrix is replaced by the repaired one (the variables' rows
// and columns zeroed, their variances the repair's fill 1e-4), which every
// density then uses as it is, without a repair of its own, so that a
// log-likelihood evaluated at the returned parameters is the one of the
// matrices written there.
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
