// The .Call entry of the default searches of several models at once
// (engine/search.h): each model's runs from its starts and its
// split-and-merge restarts, the pieces of every model's phase made at the
// same time on the pool.
//
// .Call("mvmix_engine_searches", weights, models, control): models is a
// list of list(x, family, covtype, g, partitions, pars, continue_all,
// clean, split_merge), x each model's data (the same rows for all, in the
// model's own units). The model's starts are those of its partitions (a
// list of label vectors 1..g, each made as the front end's partition_pars()
// makes it; engine/partition_start.h; families 1 and 2 only), in their
// order, then its pars (a list of starting par lists); either may be NULL,
// not both. Split-and-merge restarts are made for families 1 and 2 only.
// control is the runs entry's control list (continue_all and clean there
// are the defaults of the models'; skew_stop stops the skew families' runs
// past the skewness bound) with split_merge_rounds and split_merge_pairs.
// Returns list(searches = per model the runs entry's result, or NULL where
// a partition's start could not be made; interrupted = TRUE when the user
// interrupted, the searches then being incomplete).
#include <R.h>
#include <Rinternals.h>

#include "engine/search.h"
#include "entry/engine_fit_r.h"
#include "entry/engine_r.h"
#include "entry/engine_runs_r.h"
#include "mvmix.h"

namespace mvmix::entry {

namespace {

// Label vectors from a list of integer vectors (NULL: none).
std::vector<std::vector<int>> partitions_of(SEXP list) {
  std::vector<std::vector<int>> out;
  if (list == R_NilValue) return out;
  if (TYPEOF(list) != VECSXP)
    throw std::invalid_argument("mvmix engine: partitions must be a list of integer vectors");
  for (R_xlen_t k = 0; k < Rf_xlength(list); ++k) {
    SEXP l = VECTOR_ELT(list, k);
    if (TYPEOF(l) != INTSXP)
      throw std::invalid_argument("mvmix engine: partitions must be a list of integer vectors");
    out.emplace_back(INTEGER(l), INTEGER(l) + Rf_xlength(l));
  }
  return out;
}

engine::SearchInput model_search(SEXP item, int n, const engine::SearchControl &base) {
  if (TYPEOF(item) != VECSXP)
    throw std::invalid_argument("mvmix engine: every model must be a list");
  engine::SearchInput s;
  SEXP x = list_element(item, "x"), pars = list_element(item, "pars");
  int p = 0;
  if (data_rows(x, &p) != n)
    throw std::invalid_argument("mvmix engine: every model's x must have the rows of the first");
  const int g = control_int(item, "g", 0);
  if (g < 1) throw std::invalid_argument("mvmix engine: every model's g must be >= 1");
  if (pars != R_NilValue && TYPEOF(pars) != VECSXP)
    throw std::invalid_argument("mvmix engine: pars must be a list of par lists");
  s.x = REAL(x);
  s.model = model_from(list_element(item, "family"), list_element(item, "covtype"), p, g);
  s.partitions = partitions_of(list_element(item, "partitions"));
  if (s.model.skew() && !s.partitions.empty())
    throw std::invalid_argument("mvmix engine: a skew model's starts must be given as pars");
  if (pars != R_NilValue) s.starts = starts_of(s.model, pars);
  if (s.partitions.empty() && s.starts.empty())
    throw std::invalid_argument("mvmix engine: every model needs partitions or pars");
  s.control = base;
  s.control.runs.continue_all = control_bool(item, "continue_all", base.runs.continue_all);
  s.control.runs.clean = control_bool(item, "clean", base.runs.clean);
  if (!control_bool(item, "split_merge", false) || s.model.skew()) s.control.split_merge_rounds = 0;
  return s;
}

SEXP searches(SEXP token, SEXP weights, SEXP models, SEXP control) {
  if (TYPEOF(models) != VECSXP || Rf_xlength(models) < 1)
    throw std::invalid_argument("mvmix engine: models must be a non-empty list");
  engine::SearchControl base;
  base.runs = runs_control(control);
  if (list_element(control, "progress") != R_NilValue)
    throw std::invalid_argument(
        "mvmix engine: the searches entry shows no progress (control$progress must be NULL)");
  base.split_merge_rounds = control_int(control, "split_merge_rounds", 0);
  base.split_merge_pairs = control_int(control, "split_merge_pairs", 1);
  if (base.split_merge_rounds < 0 || base.split_merge_pairs < 1)
    throw std::invalid_argument(
        "mvmix engine: control$split_merge_rounds must be >= 0 and control$split_merge_pairs >= 1");
  int p = 0;
  const int n = data_rows(list_element(VECTOR_ELT(models, 0), "x"), &p);
  const double *w = row_weights(weights, n);
  std::vector<engine::SearchInput> all;
  for (R_xlen_t k = 0; k < Rf_xlength(models); ++k)
    all.push_back(model_search(VECTOR_ELT(models, k), n, base));
  bool seen = false;  // an interrupt, once taken, ends every later E-step
  const std::function<bool()> poll = [&seen] { return seen || (seen = interrupted()); };
  const bool check = control_bool(control, "check_interrupt", false);
  std::vector<engine::SearchOutput> found;
  const bool done = engine::search_models(all, n, w, found, check ? &poll : nullptr);
  SEXP out = PROTECT(protected_call(token, [&]() -> SEXP {
    const char *names[] = {"searches", "interrupted", ""};
    SEXP v = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(v, 0, Rf_allocVector(VECSXP, static_cast<R_xlen_t>(all.size())));
    SET_VECTOR_ELT(v, 1, Rf_ScalarLogical(done ? FALSE : TRUE));
    UNPROTECT(1);
    return v;
  }));
  if (done) {
    SEXP list = VECTOR_ELT(out, 0);
    for (std::size_t k = 0; k < all.size(); ++k)
      if (found[k].made)
        SET_VECTOR_ELT(list, static_cast<R_xlen_t>(k),
                       runs_list(token, all[k].model, found[k].result, n));
  }
  UNPROTECT(1);
  return out;
}

}  // namespace

}  // namespace mvmix::entry

extern "C" SEXP mvmix_engine_searches(SEXP weights, SEXP models, SEXP control) {
  return mvmix::entry::run_entry(
      [&](SEXP token) { return mvmix::entry::searches(token, weights, models, control); });
}
