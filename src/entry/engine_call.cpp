// The fitting engine's .Call entries: fit on data, E-step, sums, M-step from
// sums, and fit through an R step function. Each reads and checks its
// arguments, runs the engine, and builds its result list; R code the engine
// runs (progress, the step function) is protected so that an R error or
// interrupt unwinds the engine's frames before R resumes it, and no C++
// exception leaves an entry.
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/GraphicsEngine.h>
#include <R_ext/Utils.h>

#include "engine/agglomerate.h"
#include "engine/fit.h"
#include "engine/kmeans.h"
#include "engine/mstep.h"
#include "engine/repair.h"
#include "engine/start_moments.h"
#include "engine/sums.h"
#include "engine/ward.h"
#include "entry/engine_fit_r.h"
#include "entry/engine_r.h"
#include "mvmix.h"
#include "threads/pool.h"

namespace mvmix::entry {

namespace {

using engine::FitControl;
using engine::FitResult;
using engine::Model;

// Shortest time, in seconds, between two calls of the R progress function, so that fast iterations
// do not spend their time in R.
constexpr double kProgressSeconds = 0.25;

// Has the void (*)(void *) signature that R_ToplevelExec takes; the pointer is not used.
void process_events(void *) { R_ProcessEvents(); }

}  // namespace

// True when the user interrupted: R's event processing (which notes a
// pending interrupt on systems whose GUI delivers it that way) runs in a
// top-level context, so that nothing it raises unwinds the engine, and a
// pending interrupt is taken here; the fit then ends with status 2 and the
// caller signals the interrupt in R.
bool interrupted() {
  // R_ToplevelExec gives FALSE when the callback was left by a jump to top level, so an error
  // raised while events are processed counts as an interrupt too.
  if (R_ToplevelExec(process_events, nullptr) == FALSE) return true;
  if (R_interrupts_pending) {
    // Clearing the flag makes this call the only one to report the interrupt: the next call
    // returns false unless a new one arrives, which is why the callers keep the answer in a flag
    // of their own.
    R_interrupts_pending = 0;
    return true;
  }
  return false;
}

// Elements missing from the list, or a control that is not a list, give the defaults written here.
// Both degrees-of-freedom bounds go to the M-step settings and to the loop settings in one
// assignment, so the two cannot disagree.
FitControl fit_control(SEXP control) {
  FitControl c;
  c.loop.maxit = control_int(control, "maxit", 1000);
  c.loop.tol = control_double(control, "tol", 1e-8);
  c.loop.accelerate = control_bool(control, "accelerate", true);
  c.step.dof_lower = c.loop.dof_lower = control_double(control, "dof_lower", 2.0001);
  c.step.dof_upper = c.loop.dof_upper = control_double(control, "dof_upper", 200.0);
  c.step.fix_dof = control_bool(control, "fix_dof", false);
  c.step.min_size = control_double(control, "min_size", 1.0);
  c.posterior = control_bool(control, "posterior", false);
  if (c.loop.maxit < 0) throw std::invalid_argument("mvmix engine: control$maxit must be >= 0");
  // The tests are written as !(x >= 0) so that a NaN would fail them as well. A tol of 0 is
  // accepted, and so are equal dof bounds.
  if (!(c.loop.tol >= 0)) throw std::invalid_argument("mvmix engine: control$tol must be >= 0");
  if (!(c.step.dof_lower > 0) || !(c.step.dof_upper >= c.step.dof_lower))
    throw std::invalid_argument("mvmix engine: need 0 < control$dof_lower <= control$dof_upper");
  return c;
}

namespace {

// control$progress, called at most every kProgressSeconds on this thread.
void set_progress(SEXP token, SEXP control, FitControl &c) {
  // Without a progress function c.loop.progress is left unset. The function is held only as a bare
  // SEXP inside the callback, so control must stay reachable for R as long as c is in use.
  SEXP fn = list_element(control, "progress");
  if (fn == R_NilValue) return;
  if (!Rf_isFunction(fn)) throw std::invalid_argument("mvmix engine: control$progress must be NULL or a function");
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  // The time of the last report sits behind a shared pointer because the callback's captures are
  // const when it runs and std::function may copy it; all copies then share one clock.
  auto last = std::make_shared<clock::time_point>(start);
  c.loop.progress = [token, fn, start, last](int iteration, double loglik, double change) {
    const clock::time_point now = clock::now();
    // The clock starts at set-up, so a fit that ends within a quarter of a second reports nothing.
    // With iterations ending at 0.1, 0.2 and 0.3 s, only the third is reported, and the next
    // report comes at 0.55 s or later.
    if (std::chrono::duration<double>(now - *last).count() < kProgressSeconds) return;
    *last = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    protected_call(token, [&]() -> SEXP {
      SEXP call = PROTECT(Rf_lang5(fn, Rf_ScalarInteger(iteration), Rf_ScalarReal(loglik),
                                   Rf_ScalarReal(change), Rf_ScalarReal(seconds)));
      // The function's value is dropped, so it cannot stop the fit by what it returns, only by
      // raising an error.
      Rf_eval(call, R_GlobalEnv);
      UNPROTECT(1);
      return R_NilValue;
    });
  };
}

}  // namespace

// The fit's result list.
SEXP fit_list(SEXP token, const Model &m, const FitResult &r, int n, bool with_posterior) {
  // Rf_mkNamed starts all elements as NULL, and those not set below stay so: dof_bound for a
  // family without degrees of freedom, posterior when it was not asked for or is empty. The
  // positions must follow the order of names.
  return protected_call(token, [&]() -> SEXP {
    const char *names[] = {"par", "loglik", "trace", "iterations", "evaluations", "status",
                           "component", "repaired", "dof_bound", "posterior", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, par_list(m, r.loop.theta.data()));
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(r.loglik));
    // SET_VECTOR_ELT returns the stored vector, which is reachable through the protected list and
    // needs no PROTECT of its own. The same pattern is used for the other elements filled in
    // place.
    SEXP trace = SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, static_cast<R_xlen_t>(r.loop.trace.size())));
    for (std::size_t k = 0; k < r.loop.trace.size(); ++k) REAL(trace)[k] = r.loop.trace[k];
    SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(r.loop.iterations));
    SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(r.loop.evaluations));
    SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(r.loop.status));
    SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(r.loop.component));
    SET_VECTOR_ELT(out, 7, repaired_matrix(r.repaired));
    if (m.heavy()) {
      SEXP b = SET_VECTOR_ELT(out, 8, Rf_allocVector(INTSXP, m.g));
      // Components beyond the end of r.dof_bound get 0, so the vector has length g even when the
      // engine recorded fewer entries.
      for (int i = 0; i < m.g; ++i) INTEGER(b)[i] = i < static_cast<int>(r.dof_bound.size()) ? r.dof_bound[i] : 0;
    }
    if (with_posterior && !r.posterior.empty()) {
      SEXP post = SET_VECTOR_ELT(out, 9, Rf_allocMatrix(REALSXP, n, m.g));
      // The copy length comes from the engine's vector, the target's from n and m.g, so n must be
      // the row count the fit ran on.
      std::memcpy(REAL(post), r.posterior.data(), r.posterior.size() * sizeof(double));
    }
    UNPROTECT(1);
    return out;
  });
}

namespace {

// Fits on data: p and n come from x, g from the length of par$prop, and the other arguments are
// checked against these three. Everything that can be rejected is read before the engine starts,
// and a bad argument leaves as an exception.
SEXP fit(SEXP token, SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP par, SEXP control) {
  int p = 0;
  const int n = data_rows(x, &p);
  const double *w = row_weights(weights, n);
  const int g = par_components(par);
  const Model m = model_from(family, covtype, p, g);
  const std::vector<double> start = par_vector(m, par);
  FitControl c = fit_control(control);
  set_progress(token, control, c);
  bool seen = false;  // an interrupt, once taken, ends every later E-step
  // Since interrupted() clears R's flag, a later poll would see nothing; seen keeps the first
  // positive answer and also spares the call into R from then on.
  const std::function<bool()> poll = [&seen] { return seen || (seen = interrupted()); };
  const bool check = control_bool(control, "check_interrupt", false);
  // Polling is off unless control$check_interrupt is TRUE; the engine then gets a null pointer in
  // place of the poll function.
  const FitResult r = engine::fit_data(REAL(x), n, w, m, start, c, check ? &poll : nullptr);
  return fit_list(token, m, r, n, c.posterior);
}

// Serves two entries. With sums_only it returns just the flat vector of sufficient statistics, or
// NULL after an interrupt; otherwise it returns a list with posterior, log-densities and repairs,
// and does not poll for interrupts.
SEXP estep(SEXP token, SEXP x, SEXP weights, SEXP family, SEXP par, bool sums_only, SEXP covtype) {
  int p = 0;
  const int n = data_rows(x, &p);
  const double *w = row_weights(weights, n);
  const int g = par_components(par);
  const Model m = model_from(family, covtype, p, g);
  std::vector<double> theta = par_vector(m, par);
  engine::EStep e(REAL(x), n, w, m, true);
  if (!e.ok()) throw std::bad_alloc();
  // Length from the shared layout. For p = 2 and g = 3 a component takes 5 + 2 * 2 + 3 = 12
  // entries, so the vector has 2 + 3 * 12 = 38.
  std::vector<double> sums(static_cast<std::size_t>(engine::SumsLayout(p, g).size()));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (sums_only) {
    // A shard's E-step: an interrupt ends it early, with NULL as the result.
    bool seen = false;
    const std::function<bool()> poll = [&seen] { return seen || (seen = interrupted()); };
    const int st = e.run(theta.data(), sums.data(), &poll);
    if (st == engine::kInterrupted) return R_NilValue;
    // A failed E-step is told by its values: NaN in every entry. It survives adding this vector to
    // the sums of other rows, and mstep() turns the non-finite loglik into kFailure. NULL is thus
    // kept for interrupts alone.
    if (st != engine::kOk) std::fill(sums.begin(), sums.end(), nan);
    return protected_call(token, [&]() -> SEXP {
      SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(sums.size()));
      std::memcpy(REAL(out), sums.data(), sums.size() * sizeof(double));
      return out;
    });
  }
  // Both factors are widened before multiplying, as n * g can exceed the int range: 1,000,000 rows
  // with 3,000 components need 3e9 entries.
  std::vector<double> logden(static_cast<std::size_t>(n) * static_cast<std::size_t>(g));
  const int st = e.run(theta.data(), sums.data(), nullptr, logden.data());
  std::vector<int> pairs;
  // The repair writes to a copy because only the list of repaired pairs is wanted here; theta
  // itself is left as it is.
  std::vector<double> repaired = theta;
  engine::repair_scales(m, repaired.data(), pairs);
  return protected_call(token, [&]() -> SEXP {
    const char *names[] = {"loglik", "posterior", "logdensity", "repaired", "status", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    // On failure loglik and posterior are NaN while status tells the reason; the log-densities are
    // handed back as the run left them, starting from zeros.
    SET_VECTOR_ELT(out, 0, Rf_ScalarReal(st == engine::kOk ? sums[engine::kSumsLoglik] : nan));
    SEXP post = SET_VECTOR_ELT(out, 1, Rf_allocMatrix(REALSXP, n, g));
    if (st == engine::kOk)
      std::memcpy(REAL(post), e.posterior(), logden.size() * sizeof(double));
    else
      for (std::size_t k = 0; k < logden.size(); ++k) REAL(post)[k] = nan;
    SEXP ld = SET_VECTOR_ELT(out, 2, Rf_allocMatrix(REALSXP, n, g));
    std::memcpy(REAL(ld), logden.data(), logden.size() * sizeof(double));
    SET_VECTOR_ELT(out, 3, repaired_matrix(pairs));
    SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(st));
    UNPROTECT(1);
    return out;
  });
}

// One M-step from sums formed elsewhere. There is no data matrix to give p, so it follows from the
// length of par$mu and the g taken from par$prop; both must match the parameters the sums were
// formed for.
SEXP mstep(SEXP token, SEXP sums, SEXP family, SEXP covtype, SEXP par, SEXP control) {
  const int g = par_components(par);
  const int p = par_variables(par, g);
  const Model m = model_from(family, covtype, p, g);
  const std::vector<double> theta = par_vector(m, par);
  const engine::SumsLayout layout(p, g);
  // The length is checked before any read, since the engine gets a bare pointer. Integer vectors
  // are refused too, as REAL() needs a double vector.
  if (!Rf_isReal(sums) || Rf_xlength(sums) != layout.size())
    throw std::invalid_argument("mvmix engine: sums must be a double vector of length " +
                                std::to_string(layout.size()));
  const FitControl c = fit_control(control);
  std::vector<double> out(theta.size());
  const double *s = REAL(sums);
  engine::MStepResult r;
  // A non-finite loglik marks sums of a failed E-step, so the update is not attempted and the
  // status is kFailure.
  if (!std::isfinite(s[engine::kSumsLoglik]))
    r.status = engine::kFailure;
  else
    r = engine::mstep(m, s, theta.data(), out.data(), c.step);
  // Whatever a failed update wrote to out is discarded: the caller gets the parameters it passed
  // in, along with the status.
  if (r.status != engine::kOk) out = theta;
  return protected_call(token, [&]() -> SEXP {
    const char *names[] = {"par", "loglik", "status", "component", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(res, 0, par_list(m, out.data()));
    // This is the loglik carried in the sums, so it belongs to the incoming parameters and not to
    // the updated ones returned beside it.
    SET_VECTOR_ELT(res, 1, Rf_ScalarReal(s[engine::kSumsLoglik]));
    SET_VECTOR_ELT(res, 2, Rf_ScalarInteger(r.status));
    SET_VECTOR_ELT(res, 3, Rf_ScalarInteger(r.component));
    UNPROTECT(1);
    return res;
  });
}

// Runs the engine's loop with an R function as the step: theta goes out as a parameter list, and
// the returned list is read back into the flat vector. Only p and g are known here, not the rows.
SEXP fit_map(SEXP token, SEXP step, SEXP family, SEXP covtype, SEXP par, SEXP control) {
  if (!Rf_isFunction(step)) throw std::invalid_argument("mvmix engine: step must be a function");
  const int g = par_components(par);
  const int p = par_variables(par, g);
  const Model m = model_from(family, covtype, p, g);
  const std::vector<double> start = par_vector(m, par);
  FitControl c = fit_control(control);
  set_progress(token, control, c);
  // m is captured by reference, which holds because the map is used only inside the
  // engine::fit_map call below, while m is alive. The outcome o lives outside the protected body
  // and is filled from within it.
  const engine::StepMap map = [token, step, &m](const double *in, double *out) {
    engine::StepOutcome o;
    protected_call(token, [&]() -> SEXP {
      SEXP arg = PROTECT(par_list(m, in));
      SEXP call = PROTECT(Rf_lang2(step, arg));
      SEXP res = PROTECT(Rf_eval(call, R_GlobalEnv));
      // Errors in this body are raised with Rf_error, so that they take the same way out through
      // protected_call as an error raised by the step function itself.
      if (TYPEOF(res) != VECSXP) Rf_error("mvmix engine: step must return a list(par, loglik)");
      // A non-null return names the part that did not fit. By then earlier parts may already be in
      // out, but the error ends the fit, so the mixture is not used.
      if (fill_par(m, list_element(res, "par"), out))
        Rf_error("mvmix engine: step returned a par that does not fit the model");
      SEXP ll = list_element(res, "loglik");
      if (!Rf_isReal(ll) || Rf_length(ll) != 1) Rf_error("mvmix engine: step must return a single loglik");
      o.loglik = REAL(ll)[0];
      SEXP st = list_element(res, "status");
      // status and component are optional; when absent, o keeps its initial values for them.
      if (st != R_NilValue) o.status = Rf_asInteger(st);
      SEXP comp = list_element(res, "component");
      if (comp != R_NilValue) o.component = Rf_asInteger(comp);
      // Codes outside 0 to 4, NA included, become kFailure, so the loop is not handed a status it
      // does not know; a returned 7, for instance, counts as a failure.
      if (o.status == NA_INTEGER || o.status < 0 || o.status > 4) o.status = engine::kFailure;
      UNPROTECT(3);
      return R_NilValue;
    });
    return o;
  };
  const FitResult r = engine::fit_map(m, start, map, c);
  // With no rows there is no posterior to return, hence n = 0 and FALSE for it.
  return fit_list(token, m, r, 0, false);
}

// An R double vector holding v, with dim set to a x b (x c).
SEXP shaped(const std::vector<double> &v, int a, int b, int c) {
  // b = 0 gives a plain vector and c = 0 a matrix. For p = 2 and g = 3, size is a vector of 3, mu
  // is 2 x 3 and S is 2 x 2 x 3. The extents must multiply to v.size(), or R refuses the dim
  // attribute.
  SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size())));
  if (!v.empty()) std::memcpy(REAL(out), v.data(), v.size() * sizeof(double));
  if (b > 0) {
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, c > 0 ? 3 : 2));
    INTEGER(dim)[0] = a;
    INTEGER(dim)[1] = b;
    if (c > 0) INTEGER(dim)[2] = c;
    Rf_setAttrib(out, R_DimSymbol, dim);
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return out;
}

// The list of k results made at the same time on the pool: element(i) where
// made[i], NULL elsewhere.
template <class Element>
SEXP made_list(SEXP token, R_xlen_t k, const std::vector<char> &made, Element element) {
  SEXP out = PROTECT(protected_call(token, [&]() -> SEXP { return Rf_allocVector(VECSXP, k); }));
  for (R_xlen_t i = 0; i < k; ++i)
    if (made[i]) SET_VECTOR_ELT(out, i, element(i));
  UNPROTECT(1);
  return out;
}

// The moments of a starting partition (engine/start_moments.h) as the list
// the R code forms (size, mu, S, m3, pooled), or NULL where that code must
// form them itself. labels may also be a list of label vectors: the list of
// their moments, formed at the same time on the pool.
SEXP moments_list(SEXP token, const engine::StartMoments &m, int p, int g) {
  return protected_call(token, [&]() -> SEXP {
    const char *names[] = {"size", "mu", "S", "m3", "pooled", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, shaped(m.size, g, 0, 0));
    SET_VECTOR_ELT(out, 1, shaped(m.mu, p, g, 0));
    SET_VECTOR_ELT(out, 2, shaped(m.scatter, p, p, g));
    SET_VECTOR_ELT(out, 3, shaped(m.m3, p, g, 0));
    SET_VECTOR_ELT(out, 4, shaped(m.pooled, p, p, 0));
    UNPROTECT(1);
    return out;
  });
}

SEXP start_moments(SEXP token, SEXP z, SEXP weights, SEXP labels, SEXP groups) {
  const bool several = TYPEOF(labels) == VECSXP;
  if (!Rf_isReal(z) || !Rf_isMatrix(z) || !Rf_isReal(weights) ||
      !(several || TYPEOF(labels) == INTSXP))
    return R_NilValue;
  const int n = Rf_nrows(z), p = Rf_ncols(z);
  if (Rf_xlength(weights) != n || Rf_length(groups) != 1) return R_NilValue;
  const int g = Rf_asInteger(groups);
  if (g == NA_INTEGER || g < 1) return R_NilValue;
  const R_xlen_t k = several ? Rf_xlength(labels) : 1;
  std::vector<const int *> of(static_cast<std::size_t>(k), nullptr);
  for (R_xlen_t i = 0; i < k; ++i) {
    SEXP l = several ? VECTOR_ELT(labels, i) : labels;
    if (TYPEOF(l) == INTSXP && Rf_xlength(l) == n) of[i] = INTEGER(l);
  }
  if (!several && !of[0]) return R_NilValue;
  std::vector<engine::StartMoments> m(static_cast<std::size_t>(k));
  std::vector<char> made(static_cast<std::size_t>(k), 0);
  const double *zz = REAL(z), *ww = REAL(weights);
  const auto form = [&](std::ptrdiff_t i, int) {
    if (of[i]) made[i] = engine::start_moments(zz, n, p, ww, of[i], g, m[i]);
  };
  parallel_for(k, form);  // one partition: serially on this thread
  if (!several) return made[0] ? moments_list(token, m[0], p, g) : R_NilValue;
  return made_list(token, k, made, [&](R_xlen_t i) { return moments_list(token, m[i], p, g); });
}

// TRUE or FALSE from the eigenvalue test of a square double matrix (or a
// vector of p^2 values); NA where the R code must decide.
SEXP positive_definite(SEXP token, SEXP s) {
  int answer = NA_LOGICAL;
  if (Rf_isReal(s)) {
    const R_xlen_t len = Rf_xlength(s);
    // The rounded root is squared again to test for a perfect square: 9 values give p = 3 and
    // pass, 10 also give 3 but 9 differs from 10, so the answer stays NA.
    const int p = static_cast<int>(std::llround(std::sqrt(static_cast<double>(len))));
    if (len > 0 && static_cast<R_xlen_t>(p) * p == len) {
      const int r = engine::eigen_positive_definite(REAL(s), p);
      // A result of -1, meaning no eigenvalues could be had, leaves the answer NA; 1 and 0 become
      // TRUE and FALSE. A matrix with a non-finite entry gives 0 and so FALSE.
      if (r >= 0) answer = r;
    }
  }
  return protected_call(token, [&]() -> SEXP { return Rf_ScalarLogical(answer); });
}

// k-means runs (engine/kmeans.h) of the rows of the double matrix z, one
// per column of the integer matrix centres (k x runs: the rows of z, from
// 1, that are a run's initial centres), with iter_max rounds at most, the runs
// made at the same time on the pool: as
// list(labels = n x runs, wss = k x runs, fault = runs), the labels NA and
// wss 0 where a run gives no partition (fault 1 or 3), and tied = runs
// (TRUE where two of its initial centres are rows of the same values: the
// front end draws such a run's centres again); NULL where the arguments
// cannot be used.
SEXP kmeans(SEXP token, SEXP z, SEXP centres, SEXP iter_max) {
  if (!Rf_isReal(z) || !Rf_isMatrix(z) || TYPEOF(centres) != INTSXP || !Rf_isMatrix(centres) ||
      Rf_length(iter_max) != 1)
    return R_NilValue;
  const index_t n = Rf_nrows(z), p = Rf_ncols(z);
  const index_t k = Rf_nrows(centres), runs = Rf_ncols(centres);
  const int rounds = Rf_asInteger(iter_max);
  if (rounds == NA_INTEGER || rounds < 1) return R_NilValue;
  const int *rows = INTEGER(centres);
  for (index_t e = 0; e < k * runs; ++e)
    if (rows[e] == NA_INTEGER || rows[e] < 1 || rows[e] > n) return R_NilValue;
  const double *x = REAL(z);
  std::vector<engine::KmeansRun> done(static_cast<std::size_t>(runs));
  std::vector<int> tied(static_cast<std::size_t>(runs));
  // the runs at the same time on the pool, each from its own centres
  const auto run = [&](std::ptrdiff_t r, int) {
    tied[r] = engine::same_rows_among(x, n, p, rows + k * r, k);
    done[r] = engine::hartigan_wong_from_rows(x, n, p, rows + k * r, k, rounds);
  };
  parallel_for(runs, run);
  return protected_call(token, [&]() -> SEXP {
    const char *names[] = {"labels", "wss", "fault", "tied", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP labels = SET_VECTOR_ELT(out, 0, Rf_allocMatrix(INTSXP, n, runs));
    SEXP wss = SET_VECTOR_ELT(out, 1, Rf_allocMatrix(REALSXP, k, runs));
    SEXP fault = SET_VECTOR_ELT(out, 2, Rf_allocVector(INTSXP, runs));
    SEXP same = SET_VECTOR_ELT(out, 3, Rf_allocVector(LGLSXP, runs));
    for (index_t r = 0; r < runs; ++r) LOGICAL(same)[r] = tied[r];
    for (index_t r = 0; r < runs; ++r) {
      const engine::KmeansRun &run = done[r];
      const bool made = run.labels.size() == static_cast<std::size_t>(n);
      for (index_t j = 0; j < n; ++j)
        INTEGER(labels)[j + n * r] = made ? run.labels[j] : NA_INTEGER;
      for (index_t l = 0; l < k; ++l) REAL(wss)[l + k * r] = made ? run.wss[l] : 0.0;
      INTEGER(fault)[r] = run.fault;
    }
    UNPROTECT(1);
    return out;
  });
}

// The model-based agglomeration (engine/agglomerate.h) of the rows of the
// double matrix y with ridge alpha, of form 0 (kScatter), 1 (kCovariance)
// or 2 (kSpherical), from the initial partition (an integer vector, or NULL
// for groups of identical rows), as list(initial = each row's initial
// group, merges = 2 x (K - 1) groups merged, the first taking the second's
// rows), groups numbered from 1; NULL where there is nothing to merge or
// the arguments cannot be used. With several forms (alpha as long) the
// result is the list of their trees, made at the same time on the pool.
SEXP tree_list(SEXP token, const engine::Agglomeration &tree, int n) {
  return protected_call(token, [&]() -> SEXP {
    const char *names[] = {"initial", "merges", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP first = SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, n));
    for (int j = 0; j < n; ++j) INTEGER(first)[j] = tree.initial[j] + 1;
    SEXP merges = SET_VECTOR_ELT(out, 1, Rf_allocMatrix(INTSXP, 2, tree.groups - 1));
    for (std::size_t e = 0; e < tree.merges.size(); ++e) INTEGER(merges)[e] = tree.merges[e] + 1;
    UNPROTECT(1);
    return out;
  });
}

SEXP agglomerate(SEXP token, SEXP y, SEXP alpha, SEXP form, SEXP initial) {
  const R_xlen_t k = Rf_xlength(form);
  if (!Rf_isReal(y) || !Rf_isMatrix(y) || k < 1 || Rf_xlength(alpha) != k ||
      !Rf_isNumeric(alpha) || !Rf_isNumeric(form))
    return R_NilValue;
  const int n = Rf_nrows(y);
  const bool given = initial != R_NilValue;
  if (given && (TYPEOF(initial) != INTSXP || Rf_xlength(initial) != n)) return R_NilValue;
  std::vector<double> alphas(static_cast<std::size_t>(k));
  std::vector<engine::Ridge> ridges(static_cast<std::size_t>(k));
  for (R_xlen_t i = 0; i < k; ++i) {
    const double f = Rf_isReal(form) ? REAL(form)[i] : INTEGER(form)[i];
    if (!(f == 0 || f == 1 || f == 2)) return R_NilValue;
    ridges[i] = f == 0 ? engine::Ridge::kScatter
                : f == 1 ? engine::Ridge::kCovariance
                         : engine::Ridge::kSpherical;
    alphas[i] = Rf_isReal(alpha) ? REAL(alpha)[i]
                : INTEGER(alpha)[i] == NA_INTEGER ? NAN : INTEGER(alpha)[i];
  }
  std::vector<engine::Agglomeration> trees(static_cast<std::size_t>(k));
  std::vector<char> made(static_cast<std::size_t>(k), 0);
  const double *yy = REAL(y);
  const int p = Rf_ncols(y);
  const int *first = given ? INTEGER(initial) : nullptr;
  const auto make = [&](std::ptrdiff_t i, int) {
    made[i] = engine::agglomerate(yy, n, p, alphas[i], ridges[i], first, trees[i]);
  };
  parallel_for(k, make);  // one form: serially on this thread
  if (k == 1) return made[0] ? tree_list(token, trees[0], n) : R_NilValue;
  return made_list(token, k, made, [&](R_xlen_t i) { return tree_list(token, trees[i], n); });
}

// Ward's trees (engine/ward.h) of the rows of every double matrix of the
// list ys, made at the same time on the pool (one tree per task), as the
// list of list(merge = (n - 1) x 2 integer matrix, height, order); NULL in
// place of a tree that cannot be made, and for ys not a list.
SEXP ward_list(SEXP token, const engine::WardTree &tree) {
  return protected_call(token, [&]() -> SEXP {
    const char *names[] = {"merge", "height", "order", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    const int steps = static_cast<int>(tree.height.size());
    SEXP merge = SET_VECTOR_ELT(out, 0, Rf_allocMatrix(INTSXP, steps, 2));
    std::copy(tree.merge.begin(), tree.merge.end(), INTEGER(merge));
    SEXP height = SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, steps));
    std::copy(tree.height.begin(), tree.height.end(), REAL(height));
    SEXP order = SET_VECTOR_ELT(out, 2, Rf_allocVector(INTSXP, steps + 1));
    std::copy(tree.order.begin(), tree.order.end(), INTEGER(order));
    UNPROTECT(1);
    return out;
  });
}

SEXP ward(SEXP token, SEXP ys) {
  if (TYPEOF(ys) != VECSXP) return R_NilValue;
  const R_xlen_t k = Rf_xlength(ys);
  std::vector<engine::WardTree> trees(static_cast<std::size_t>(k));
  std::vector<char> made(static_cast<std::size_t>(k), 0);
  std::vector<const double *> data(static_cast<std::size_t>(k), nullptr);
  std::vector<index_t> rows(static_cast<std::size_t>(k), 0), cols(static_cast<std::size_t>(k), 0);
  for (R_xlen_t i = 0; i < k; ++i) {
    SEXP y = VECTOR_ELT(ys, i);
    if (!Rf_isReal(y) || !Rf_isMatrix(y)) continue;
    data[i] = REAL(y);
    rows[i] = Rf_nrows(y);
    cols[i] = Rf_ncols(y);
  }
  const auto make = [&](std::ptrdiff_t i, int) {
    if (data[i]) made[i] = engine::ward_tree(data[i], rows[i], cols[i], trees[i]);
  };
  parallel_for(k, make);  // one tree: serially on this thread
  return made_list(token, k, made, [&](R_xlen_t i) { return ward_list(token, trees[i]); });
}

}  // namespace

}  // namespace mvmix::entry

using mvmix::entry::run_entry;

extern "C" SEXP mvmix_engine_fit(SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP par,
                                 SEXP control) {
  return run_entry([&](SEXP token) {
    return mvmix::entry::fit(token, x, weights, family, covtype, par, control);
  });
}

// Takes no covtype: the NULL passed on makes model_from choose kUnrestricted.
extern "C" SEXP mvmix_engine_estep(SEXP x, SEXP weights, SEXP family, SEXP par) {
  return run_entry([&](SEXP token) {
    return mvmix::entry::estep(token, x, weights, family, par, false, R_NilValue);
  });
}

// Takes covtype, unlike the full E-step entry, because the structure decides which entries of the
// sums are formed.
extern "C" SEXP mvmix_engine_sums(SEXP x, SEXP weights, SEXP family, SEXP covtype, SEXP par) {
  return run_entry([&](SEXP token) {
    return mvmix::entry::estep(token, x, weights, family, par, true, covtype);
  });
}

extern "C" SEXP mvmix_engine_mstep(SEXP sums, SEXP family, SEXP covtype, SEXP par, SEXP control) {
  return run_entry([&](SEXP token) {
    return mvmix::entry::mstep(token, sums, family, covtype, par, control);
  });
}

extern "C" SEXP mvmix_engine_fit_map(SEXP step, SEXP family, SEXP covtype, SEXP par,
                                     SEXP control) {
  return run_entry([&](SEXP token) {
    return mvmix::entry::fit_map(token, step, family, covtype, par, control);
  });
}

extern "C" SEXP mvmix_engine_start_moments(SEXP z, SEXP weights, SEXP labels, SEXP g) {
  return run_entry([&](SEXP token) {
    return mvmix::entry::start_moments(token, z, weights, labels, g);
  });
}

extern "C" SEXP mvmix_engine_positive_definite(SEXP s) {
  return run_entry([&](SEXP token) { return mvmix::entry::positive_definite(token, s); });
}

extern "C" SEXP mvmix_engine_kmeans(SEXP z, SEXP centres, SEXP iter_max) {
  return run_entry([&](SEXP token) { return mvmix::entry::kmeans(token, z, centres, iter_max); });
}

extern "C" SEXP mvmix_engine_agglomerate(SEXP y, SEXP alpha, SEXP form, SEXP initial) {
  return run_entry([&](SEXP token) {
    return mvmix::entry::agglomerate(token, y, alpha, form, initial);
  });
}

extern "C" SEXP mvmix_engine_ward(SEXP ys) {
  return run_entry([&](SEXP token) { return mvmix::entry::ward(token, ys); });
}
