// The scale on which the accelerated loop extrapolates parameter vectors.
//
// Squared extrapolation is linear in what it extrapolates. Degrees of
// freedom move over orders of magnitude along an EM path (from a start of
// 10 towards 200, or towards 2), where linear steps overshoot their bounds
// and are rejected; the loop therefore extrapolates them on the log scale
// and maps the result back. Every other element (proportions, locations,
// scale matrices, skewness) is extrapolated as it is: its structure (sums of
// proportions, common, diagonal and spherical matrices) is linear and kept.
// A mapped-back point still has to pass the loop's check of the parameter
// space.
#ifndef MVMIX_ENGINE_EXTRAPOLATION_SCALE_H
#define MVMIX_ENGINE_EXTRAPOLATION_SCALE_H

#include "engine/model.h"

namespace mvmix::engine {

// out = theta on the extrapolation scale (out may not alias theta).
void to_extrapolation_scale(const Model &model, const double *theta, double *out);

// out = the parameter vector of work, on the extrapolation scale (out may
// not alias work).
void from_extrapolation_scale(const Model &model, const double *work, double *out);

}  // namespace mvmix::engine

#endif
