// What the entries of models' default searches share: the runs' control
// list, the starts, and the result list of a search.
#ifndef MVMIX_ENTRY_ENGINE_RUNS_R_H
#define MVMIX_ENTRY_ENGINE_RUNS_R_H

#include <Rinternals.h>

#include <vector>

#include "engine/runs.h"

namespace mvmix::entry {

// The fit entry's control list with short (> 0), continued, chunk, clean,
// continue_all, tie_tol and skew_stop (throws std::invalid_argument on a value out of
// range).
engine::RunsControl runs_control(SEXP control);

// The parameter vectors of a list of par lists of model's g components.
std::vector<std::vector<double>> starts_of(const engine::Model &m, SEXP pars);

// list(continued = the runs taken further, each as the fit entry's list,
// status = every start's short-run status, interrupted, boundary_stop =
// per run taken further whether it stopped past the skewness bound).
SEXP runs_list(SEXP token, const engine::Model &m, const engine::RunsResult &r, int n);

}  // namespace mvmix::entry

#endif
