// Argument reading and parameter list conversion of the engine's entries.
#include "entry/engine_r.h"

#include <cmath>
#include <cstring>

namespace mvmix::entry {

namespace {

using engine::Model;

std::invalid_argument bad(const std::string &what) {
  return std::invalid_argument("mvmix engine: " + what);
}

// Doubles are cut towards zero by Rf_asInteger, so 2.9 reads as 2, and TRUE reads as 1. A double
// outside the int range becomes NA there and is refused with the rest.
int scalar_int(SEXP v, const char *what) {
  if ((!Rf_isInteger(v) && !Rf_isReal(v) && !Rf_isLogical(v)) || Rf_length(v) != 1)
    throw bad(std::string(what) + " must be a single number");
  const int k = Rf_asInteger(v);
  if (k == NA_INTEGER) throw bad(std::string(what) + " is NA");
  return k;
}

}  // namespace

// Returns the first element of that exact name. A missing name, an unnamed list and something that
// is not a list all give R_NilValue, as does an element that is itself NULL, so callers treat
// these cases alike.
SEXP list_element(SEXP list, const char *name) {
  if (TYPEOF(list) != VECSXP) return R_NilValue;
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  const R_xlen_t n = Rf_xlength(list);
  for (R_xlen_t k = 0; k < n; ++k)
    if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) return VECTOR_ELT(list, k);
  return R_NilValue;
}

int control_int(SEXP control, const char *name, int fallback) {
  SEXP v = list_element(control, name);
  return v == R_NilValue ? fallback : scalar_int(v, (std::string("control$") + name).c_str());
}

double control_double(SEXP control, const char *name, double fallback) {
  SEXP v = list_element(control, name);
  if (v == R_NilValue) return fallback;
  // Rf_asReal turns an integer NA into a NaN value, so the one isnan test covers NA of both types.
  // Infinite values pass and are left to the caller's range checks.
  if ((!Rf_isReal(v) && !Rf_isInteger(v)) || Rf_length(v) != 1 || std::isnan(Rf_asReal(v)))
    throw bad(std::string("control$") + name + " must be a single number");
  return Rf_asReal(v);
}

// Only a true logical is accepted: 1 or 0 in place of TRUE or FALSE is an error.
bool control_bool(SEXP control, const char *name, bool fallback) {
  SEXP v = list_element(control, name);
  if (v == R_NilValue) return fallback;
  if (!Rf_isLogical(v) || Rf_length(v) != 1 || LOGICAL(v)[0] == NA_LOGICAL)
    throw bad(std::string("control$") + name + " must be TRUE or FALSE");
  return LOGICAL(v)[0] != 0;
}

// All entries build their model here, so the ranges of family, covtype, p and g are checked in one
// place. A NULL covtype means kUnrestricted.
Model model_from(SEXP family, SEXP covtype, int p, int g) {
  Model m;
  m.family = scalar_int(family, "family");
  m.covtype = covtype == R_NilValue ? engine::kUnrestricted : scalar_int(covtype, "covtype");
  if (m.family < 1 || m.family > 4) throw bad("family must be 1, 2, 3 or 4");
  if (m.covtype < 1 || m.covtype > 5) throw bad("covtype must be 1 to 5");
  if (p < 1) throw bad("the data need at least one variable");
  if (g < 1) throw bad("par$prop must have at least one component");
  m.p = p;
  m.g = g;
  return m;
}

// The length may be 0; par_variables and model_from refuse that g later.
int par_components(SEXP par) {
  if (TYPEOF(par) != VECSXP) throw bad("par must be a list");
  SEXP prop = list_element(par, "prop");
  if (!Rf_isReal(prop)) throw bad("par$prop must be a double vector");
  return Rf_length(prop);
}

// Only the length of mu counts, not its dim: 6 values with g = 3 give p = 2. Testing g < 1 first
// keeps the remainder and the division from dividing by zero.
int par_variables(SEXP par, int g) {
  SEXP mu = list_element(par, "mu");
  if (!Rf_isReal(mu) || g < 1 || Rf_xlength(mu) % g != 0) throw bad("par$mu must be a p x g double matrix");
  return static_cast<int>(Rf_xlength(mu) / g);
}

// Copies the R list into the flat vector at the model's offsets. Returns nullptr on success, or
// the name of the first part missing or of wrong type or length; it does not throw, so it can also
// be used inside a protected R call, as fit_map does.
const char *fill_par(const Model &m, SEXP par, double *theta) {
  const index_t p = m.p, g = m.g;
  struct Part {
    const char *name;
    index_t at, length;
    bool wanted;
  };
  const Part parts[] = {{"prop", m.prop_at(), g, true},
                        {"mu", m.mu_at(), p * g, true},
                        {"sigma", m.sigma_at(), p * p * g, true},
                        {"delta", m.delta_at(), p * g, m.skew()},
                        {"dof", m.dof_at(), g, m.heavy()}};
  if (TYPEOF(par) != VECSXP) return "par";
  for (const Part &part : parts) {
    // delta and dof are looked at only for families that have them; for the others they may be
    // absent or of any shape.
    if (!part.wanted) continue;
    SEXP v = list_element(par, part.name);
    if (!Rf_isReal(v) || static_cast<index_t>(Rf_xlength(v)) != part.length) return part.name;
    const double *src = REAL(v);
    for (index_t e = 0; e < part.length; ++e) theta[part.at + e] = src[e];
  }
  return nullptr;
}

std::vector<double> par_vector(const Model &m, SEXP par) {
  std::vector<double> theta(static_cast<std::size_t>(m.size()));
  const char *wrong = fill_par(m, par, theta.data());
  if (wrong)
    throw bad(std::string("par$") + wrong + " is missing or not a double vector of the length the model needs");
  return theta;
}

namespace {

// dim(v) <- c(a, b) or c(a, b, c).
void set_dim(SEXP v, int a, int b, int c = -1) {
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, c < 0 ? 2 : 3));
  INTEGER(dim)[0] = a;
  INTEGER(dim)[1] = b;
  if (c >= 0) INTEGER(dim)[2] = c;
  Rf_setAttrib(v, R_DimSymbol, dim);
  UNPROTECT(1);
}

// The result is not protected, so the caller must store it in a protected object before anything
// else allocates.
SEXP doubles(const double *from, index_t length) {
  SEXP v = Rf_allocVector(REALSXP, length);
  if (length > 0) std::memcpy(REAL(v), from, static_cast<std::size_t>(length) * sizeof(double));
  return v;
}

}  // namespace

// The inverse of fill_par. delta and dof stay NULL in the list when the family has none, and
// fill_par in turn skips them for such a model.
SEXP par_list(const Model &m, const double *theta) {
  const index_t p = m.p, g = m.g;
  const char *names[] = {"prop", "mu", "sigma", "delta", "dof", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, doubles(theta + m.prop_at(), g));
  // Stored in the protected list first and given its dim afterwards, because set_dim allocates and
  // could otherwise have the vector collected.
  SEXP mu = SET_VECTOR_ELT(out, 1, doubles(theta + m.mu_at(), p * g));
  set_dim(mu, m.p, m.g);
  SEXP sigma = SET_VECTOR_ELT(out, 2, doubles(theta + m.sigma_at(), p * p * g));
  set_dim(sigma, m.p, m.p, m.g);
  if (m.skew()) {
    SEXP delta = SET_VECTOR_ELT(out, 3, doubles(theta + m.delta_at(), p * g));
    set_dim(delta, m.p, m.g);
  }
  if (m.heavy()) SET_VECTOR_ELT(out, 4, doubles(theta + m.dof_at(), g));
  UNPROTECT(1);
  return out;
}

int data_rows(SEXP x, int *p) {
  if (!Rf_isReal(x) || !Rf_isMatrix(x)) throw bad("x must be a double matrix");
  *p = Rf_ncols(x);
  return Rf_nrows(x);
}

const double *row_weights(SEXP weights, int n) {
  // NULL weights become a null pointer, which is passed on to the engine as it is. Otherwise the
  // result points into R's own vector and is valid only while that is kept alive.
  if (weights == R_NilValue) return nullptr;
  if (!Rf_isReal(weights) || Rf_xlength(weights) != n)
    throw bad("weights must be NULL or a double vector with one value per row");
  const double *w = REAL(weights);
  // Written as !(w >= 0) so that NaN fails too; infinity passes that test and is caught by
  // isfinite. Zero weights are allowed.
  for (int j = 0; j < n; ++j)
    if (!(w[j] >= 0) || !std::isfinite(w[j])) throw bad("weights must be finite and non-negative");
  return w;
}

// Turns flat (component, variable) pairs into a two-column matrix: {1, 2, 3, 1} gives rows (1, 2)
// and (3, 1), stored by columns as 1, 3, 2, 1. No pairs give a 0 x 2 matrix that still has its
// column names.
SEXP repaired_matrix(const std::vector<int> &pairs) {
  const int rows = static_cast<int>(pairs.size() / 2);
  SEXP out = PROTECT(Rf_allocMatrix(INTSXP, rows, 2));
  for (int k = 0; k < rows; ++k) {
    INTEGER(out)[k] = pairs[2 * k];
    INTEGER(out)[k + rows] = pairs[2 * k + 1];
  }
  SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP cols = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(cols, 0, Rf_mkChar("component"));
  SET_STRING_ELT(cols, 1, Rf_mkChar("variable"));
  SET_VECTOR_ELT(dimnames, 1, cols);
  Rf_setAttrib(out, R_DimNamesSymbol, dimnames);
  UNPROTECT(3);
  return out;
}

}  // namespace mvmix::entry
