// The E-step's sufficient statistics, one flat vector that is additive over
// rows: [loglik, W, then per component S0, A, B, C, Dnu, Xa (p), Xb (p),
// XXa (upper triangle, packed by columns, p (p + 1) / 2)]. With row weight
// w_j, posterior tau_ji and latent moments (a, b, c)_ji, all centred at
// c_i = the location of component i at the E-step's parameters:
//   S0 = sum w tau, A = sum w tau a, B = sum w tau b, C = sum w tau c,
//   Dnu = sum w tau (E[log W] - E[W]) (t and skew-t; 0 otherwise),
//   Xa = sum w tau a (x - c), Xb = sum w tau b (x - c),
//   XXa = sum w tau a (x - c)(x - c)^T,
// loglik = sum w log f(x_j), W = sum w. For the structures that keep only
// the diagonal (common-diagonal, diagonal, spherical) the off-diagonal
// entries of XXa are not formed (0).
#ifndef MVMIX_ENGINE_SUMS_H
#define MVMIX_ENGINE_SUMS_H

#include "engine/model.h"

namespace mvmix::engine {

struct SumsLayout {
  explicit SumsLayout(int p_, int g_) : p(p_), g(g_) {}
  index_t p, g;
  index_t packed() const { return p * (p + 1) / 2; }
  index_t per_component() const { return 5 + 2 * p + packed(); }
  index_t size() const { return 2 + g * per_component(); }
  index_t component(index_t i) const { return 2 + i * per_component(); }
  // Offsets within a component's block.
  static constexpr index_t kS0 = 0, kA = 1, kB = 2, kC = 3, kDnu = 4;
  index_t xa() const { return 5; }
  index_t xb() const { return 5 + p; }
  index_t xx() const { return 5 + 2 * p; }
  // Position of (r, c), r <= c, in the packed upper triangle.
  static index_t packed_at(index_t r, index_t c) { return c * (c + 1) / 2 + r; }
};

constexpr index_t kSumsLoglik = 0, kSumsWeight = 1;

}  // namespace mvmix::engine

#endif
