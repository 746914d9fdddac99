// The .Call entry of a model's default search (engine/runs.h): the short
// runs from every start, the choice of the best and their continuation in
// one call, instead of one call of the fit entry per piece.
//
// .Call("mvmix_engine_runs", x, weights, family, covtype, pars, control):
// pars is a list of starting par lists; control is the fit entry's control
// list (maxit: iterations of all pieces of a start's run) with short (the
// short runs' limit, > 0), continued, chunk, clean, continue_all and tie_tol. Families
// without skewness only: the skew families' runs stop at the skewness
// boundary, which their caller judges between the pieces.
// Returns list(continued = the runs taken further, best first, each as the
// fit entry's list (trace without the start's log-likelihood, iterations
// and evaluations added up over the run's pieces), status = every start's
// short-run status, interrupted = TRUE when a run was interrupted,
// boundary_stop = per run taken further whether it was stopped past the
// skewness bound (control$skew_stop, in the searches entry)).
#include <R.h>
#include <Rinternals.h>

#include "engine/search.h"
#include "entry/engine_fit_r.h"
#include "entry/engine_r.h"
#include "entry/engine_runs_r.h"
#include "mvmix.h"

namespace mvmix::entry {

engine::RunsControl runs_control(SEXP control) {
  engine::RunsControl c;
  c.fit = fit_control(control);
  c.maxit = c.fit.loop.maxit;
  c.short_iterations = control_int(control, "short", 20);
  c.continued = control_int(control, "continued", 3);
  c.chunk = control_int(control, "chunk", 100);
  c.clean = control_bool(control, "clean", true);
  c.continue_all = control_bool(control, "continue_all", false);
  c.tie_tol = control_double(control, "tie_tol", 1e-8);
  c.skew_stop = control_double(control, "skew_stop", 0.0);
  if (c.short_iterations < 1) throw std::invalid_argument("mvmix engine: control$short must be >= 1");
  if (c.continued < 1) throw std::invalid_argument("mvmix engine: control$continued must be >= 1");
  if (c.chunk < 2) throw std::invalid_argument("mvmix engine: control$chunk must be >= 2");
  if (c.fit.posterior) throw std::invalid_argument("mvmix engine: control$posterior must be FALSE");
  return c;
}

std::vector<std::vector<double>> starts_of(const engine::Model &m, SEXP pars) {
  std::vector<std::vector<double>> starts;
  for (R_xlen_t k = 0; k < Rf_xlength(pars); ++k) {
    if (par_components(VECTOR_ELT(pars, k)) != m.g)
      throw std::invalid_argument("mvmix engine: every start must have the same components");
    starts.push_back(par_vector(m, VECTOR_ELT(pars, k)));
  }
  return starts;
}

SEXP runs_list(SEXP token, const engine::Model &m, const engine::RunsResult &r, int n) {
  // the lists of the runs first, each protected in the result as it is made
  SEXP out = PROTECT(protected_call(token, [&]() -> SEXP {
    const char *names[] = {"continued", "status", "interrupted", "boundary_stop", ""};
    SEXP v = PROTECT(Rf_mkNamed(VECSXP, names));
    const R_xlen_t runs = static_cast<R_xlen_t>(r.continued.size());
    SET_VECTOR_ELT(v, 0, Rf_allocVector(VECSXP, runs));
    SEXP st = SET_VECTOR_ELT(v, 1, Rf_allocVector(INTSXP, static_cast<R_xlen_t>(r.short_status.size())));
    for (std::size_t k = 0; k < r.short_status.size(); ++k) INTEGER(st)[k] = r.short_status[k];
    SET_VECTOR_ELT(v, 2, Rf_ScalarLogical(r.interrupted ? TRUE : FALSE));
    SEXP bs = SET_VECTOR_ELT(v, 3, Rf_allocVector(LGLSXP, runs));
    for (R_xlen_t k = 0; k < runs; ++k) LOGICAL(bs)[k] = r.continued[k].boundary_stop ? TRUE : FALSE;
    UNPROTECT(1);
    return v;
  }));
  SEXP list = VECTOR_ELT(out, 0);
  for (std::size_t k = 0; k < r.continued.size(); ++k) {
    SEXP one = fit_list(token, m, r.continued[k].fit, n, false);
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(k), one);
  }
  UNPROTECT(1);
  return out;
}

namespace {

SEXP runs(SEXP token, SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP pars, SEXP control) {
  int p = 0;
  const int n = data_rows(x, &p);
  const double *w = row_weights(weights, n);
  if (TYPEOF(pars) != VECSXP || Rf_xlength(pars) < 1)
    throw std::invalid_argument("mvmix engine: pars must be a non-empty list of par lists");
  const int g = par_components(VECTOR_ELT(pars, 0));
  const engine::Model m = model_from(family, covtype, p, g);
  if (m.skew()) throw std::invalid_argument("mvmix engine: the runs entry takes families 1 and 2 only");
  const std::vector<std::vector<double>> starts = starts_of(m, pars);
  const engine::RunsControl c = runs_control(control);
  if (list_element(control, "progress") != R_NilValue)
    throw std::invalid_argument("mvmix engine: the runs entry shows no progress (control$progress must be NULL)");
  bool seen = false;  // an interrupt, once taken, ends every later E-step
  const std::function<bool()> poll = [&seen] { return seen || (seen = interrupted()); };
  const bool check = control_bool(control, "check_interrupt", false);
  const engine::RunsResult r = engine::run_starts(REAL(x), n, w, m, starts, c, check ? &poll : nullptr);
  return runs_list(token, m, r, n);
}

}  // namespace

}  // namespace mvmix::entry

extern "C" SEXP mvmix_engine_runs(SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP pars,
                                  SEXP control) {
  return mvmix::entry::run_entry([&](SEXP token) {
    return mvmix::entry::runs(token, x, weights, family, covtype, pars, control);
  });
}
