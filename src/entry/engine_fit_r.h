// What the fit entry shares with the other entries that run whole fits:
// the control list read into the engine's control, the check for a user
// interrupt, and the fit's result list.
#ifndef MVMIX_ENTRY_ENGINE_FIT_R_H
#define MVMIX_ENTRY_ENGINE_FIT_R_H

#include <Rinternals.h>

#include "engine/fit.h"

namespace mvmix::entry {

// The control list (see the fit entry; absent elements take their
// defaults). Throws std::invalid_argument on a value out of range.
engine::FitControl fit_control(SEXP control);

// True when the user interrupted (R's pending interrupt is taken).
bool interrupted();

// The fit's result list: par, loglik, trace, iterations, evaluations,
// status, component, repaired, dof_bound, posterior.
SEXP fit_list(SEXP token, const engine::Model &m, const engine::FitResult &r, int n,
              bool with_posterior);

}  // namespace mvmix::entry

#endif
