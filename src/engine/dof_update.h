// The exact EM update of a component's degrees of freedom: the root in
// [lower, upper] of f(nu) = log(nu/2) - psi(nu/2) + 1 + Dnu / S0, which
// decreases in nu. Where f has no root inside, the bound towards which it
// points is taken: lower when f(lower) <= 0, upper when f(upper) >= 0.
#ifndef MVMIX_ENGINE_DOF_UPDATE_H
#define MVMIX_ENGINE_DOF_UPDATE_H

namespace mvmix::engine {

// k = Dnu / S0. Brent's method to a bracket of 1e-10 relative to lower.
double dof_update(double k, double lower, double upper);

// -1 at (or below) the lower bound, +1 at (or above) the upper one, else 0.
int dof_bound(double nu, double lower, double upper);

}  // namespace mvmix::engine

#endif
