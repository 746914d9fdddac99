// What the engine's .Call entries share: R code run so that an R error or
// interrupt unwinds the C++ frames (R_UnwindProtect), reading the argument
// lists, and the parameter list <-> parameter vector conversion.
//
// An entry runs its body inside try; protected() longjmps back from R's
// unwinding into the frame that called it and throws RUnwind there, so every
// C++ object between the entry and that frame is destroyed; the entry then
// resumes R's unwinding with R_ContinueUnwind(token). The function given to
// protected() must hold no C++ object that needs destruction: R may leave it
// by a long jump at any allocation or evaluation.
#ifndef MVMIX_ENTRY_ENGINE_R_H
#define MVMIX_ENTRY_ENGINE_R_H

#include <csetjmp>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <Rinternals.h>

#include "engine/model.h"

namespace mvmix::entry {

// Thrown where R unwinds through a protected call.
struct RUnwind {};

template <class F>
SEXP protected_call(SEXP token, F &&f) {
  struct Data {
    F *f;
    std::jmp_buf jump;
  } data{&f, {}};
  if (setjmp(data.jump)) throw RUnwind();
  return R_UnwindProtect(
      [](void *d) -> SEXP { return (*static_cast<Data *>(d)->f)(); }, &data,
      [](void *d, Rboolean jump) {
        if (jump) std::longjmp(static_cast<Data *>(d)->jump, 1);
      },
      &data, token);
}

// Element `name` of the list (R_NilValue when absent).
SEXP list_element(SEXP list, const char *name);

// Control values with defaults.
int control_int(SEXP control, const char *name, int fallback);
double control_double(SEXP control, const char *name, double fallback);
bool control_bool(SEXP control, const char *name, bool fallback);

// The model from the family and covtype codes (covtype NULL: unrestricted,
// for entries where the structure plays no part); p from x or the par list.
engine::Model model_from(SEXP family, SEXP covtype, int p, int g);

// g from par$prop, p from par$mu (rows = length / g).
int par_components(SEXP par);
int par_variables(SEXP par, int g);

// par list -> theta (the model's size); returns null, or the name of the
// element that is missing or has the wrong type or length. Raises nothing,
// so it may run inside protected_call.
const char *fill_par(const engine::Model &model, SEXP par, double *theta);

// par list -> parameter vector (throws std::invalid_argument naming the
// element whose length or type is wrong).
std::vector<double> par_vector(const engine::Model &model, SEXP par);

// parameter vector -> par list (allocates: call inside protected_call).
SEXP par_list(const engine::Model &model, const double *theta);

// The data matrix: a double matrix with p columns; returns n.
int data_rows(SEXP x, int *p);
// NULL or n non-negative doubles.
const double *row_weights(SEXP weights, int n);

// An integer matrix with columns component, variable from the pairs.
SEXP repaired_matrix(const std::vector<int> &pairs);

// Runs body; maps RUnwind to R_ContinueUnwind and other exceptions to an R
// error, after body's C++ objects are gone. Used by every .Call entry.
template <class Body>
SEXP run_entry(Body &&body) {
  SEXP token = PROTECT(R_MakeUnwindCont());
  SEXP result = R_NilValue;
  bool unwind = false;
  char message[512] = "";
  try {
    result = body(token);
  } catch (const RUnwind &) {
    unwind = true;
  } catch (const std::bad_alloc &) {
    std::snprintf(message, sizeof message, "mvmix engine: out of memory");
  } catch (const std::exception &e) {
    std::snprintf(message, sizeof message, "%s", e.what());
  } catch (...) {
    std::snprintf(message, sizeof message, "mvmix engine: unknown failure");
  }
  if (unwind) R_ContinueUnwind(token);
  if (message[0]) Rf_error("%s", message);
  UNPROTECT(1);
  return result;
}

}  // namespace mvmix::entry

#endif
