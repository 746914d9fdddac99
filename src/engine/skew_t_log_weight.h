// E[log W | x] of the skew-t component's latent gamma weight W.
//
// Given an observation, W has density proportional to
//   w^(m/2 - 1) exp(-w (nu + dO) / 2) Phi(a sqrt(w)),  m = p + nu,
// whose normalising constant is Gamma(m/2) ((nu + dO)/2)^(-m/2) T_m(s) with
// s = a sqrt(m / (nu + dO)). Differentiating its logarithm in m/2 (nu and dO
// held fixed) gives
//   E[log W] = psi(m/2) - log((nu + dO)/2) + 2 d/dm log T_m(a sqrt(m / (nu + dO))).
// The last term has no closed form; it is taken by a central difference in m
// on the log scale of the t distribution function, written in terms of s:
// at m' the argument is s sqrt(m'/m).
#ifndef MVMIX_ENGINE_SKEW_T_LOG_WEIGHT_H
#define MVMIX_ENGINE_SKEW_T_LOG_WEIGHT_H

namespace mvmix::engine {

// Relative step of the central difference in m.
constexpr double kLogWeightStep = 1e-4;

// 2 d/dm log T_m(s sqrt(m'/m)) at m' = m.
double skew_t_log_cdf_slope(double s, double m);

}  // namespace mvmix::engine

#endif
