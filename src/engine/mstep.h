// The engine's M-step from the sufficient statistics, one code path for all
// four families and five scale structures.
//
// Per component, centred at c = its location at the E-step's parameters:
// location offset m and skewness delta from the 2 x 2 system
//   [A B; B C] [m; delta] = [Xa; Xb]  (all coordinates at once;
//   symmetric families: delta = 0, m = Xa / A),
// mu = c + m, the expected residual scatter
//   M = XXa - Xa m^T - m Xa^T + A m m^T - (Xb - B m) delta^T
//       - delta (Xb - B m)^T + C delta delta^T,
// and the scale matrices by structure (unrestricted M / S0, diagonal
// diag(M) / S0, spherical trace(M) / (p S0) I, common sum M / W, common
// diagonal diag(sum M) / W); prop = S0 / W; degrees of freedom from
// dof_update unless held.
#ifndef MVMIX_ENGINE_MSTEP_H
#define MVMIX_ENGINE_MSTEP_H

#include "engine/model.h"

namespace mvmix::engine {

struct MStepResult {
  int status = kOk;    // kOk, kEmpty (component) or kFailure
  int component = 0;   // 1-based, for kEmpty
};

// sums: SumsLayout vector formed at theta_in; theta_out receives the new
// parameters (may not alias theta_in).
MStepResult mstep(const Model &model, const double *sums, const double *theta_in,
                  double *theta_out, const StepOptions &options);

}  // namespace mvmix::engine

#endif
