// Starting parameters of a normal or t model from a partition of the data:
// the front end's partition_moments() and partition_pars() for the families
// without skewness, in the engine, so that a model's search can make the
// starts of its split-and-merge restarts itself.
//
// From the groups' moments (start_moments.h): an empty group takes the row
// farthest from its own group's mean as its location, the pooled scatter
// and the weight of one row (the larger of that row's weight and the mean
// weight); a group with too few rows (p + 1 or fewer in weight) or a
// scatter that is not positive definite borrows from the pooled scatter,
// (size S + (p + 1) pooled) / (size + p + 1), and where that still is not
// positive definite gets a small ridge. The proportions are the sizes over
// their total, the locations the means, the scale matrices those of the
// model's structure (the common one the size-weighted mean of the
// scatters; diagonal ones their diagonals; spherical ones the mean of the
// diagonal), and t models start with 10 degrees of freedom. Every step
// repeats the arithmetic of the R code, so the start is the one the front
// end makes from the same partition.
#ifndef MVMIX_ENGINE_PARTITION_START_H
#define MVMIX_ENGINE_PARTITION_START_H

#include <vector>

#include "engine/model.h"

namespace mvmix::engine {

// The degrees of freedom a t model's start takes.
constexpr double kStartDof = 10.0;

// z: n x p, w: n weights, labels: n group numbers 1..model.g. Returns false
// where the moments cannot be formed (see start_moments) or the model is a
// skew one; theta then is unspecified.
bool partition_start(const double *z, index_t n, const double *w, const int *labels,
                     const Model &model, std::vector<double> &theta);

}  // namespace mvmix::engine

#endif
