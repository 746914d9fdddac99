// The .Call entry of many starting partitions at once: k-means runs
// (engine/kmeans.h), partitions by the nearest of some centre rows and cuts
// of trees (engine/partition_cuts.h), every piece a task of the pool, so
// that the default partitions of every number of components cost one call
// instead of an R call per partition.
//
// .Call("mvmix_engine_partitions", data, jobs): data is a list of double
// matrices of the same rows; jobs a list of jobs, each a list with `kind`:
//   "kmeans":  data (which matrix, from 1), rows (k x m integer matrix: each
//              column the rows, from 1, of one run's initial centres),
//              iter_max;
//   "nearest": data, rows (k x m: each column the centre rows of one
//              partition, every row joining its nearest);
//   "hclust":  merge (the (n - 1) x 2 merge matrix of an hclust tree), k;
//   "agglomeration": initial (each row's initial group), merges (2 x
//              (groups - 1)), g.
// Returns per job list(labels = n x m integer matrix, one partition per
// column; key and distinct = m strings each, the front end's
// partition_key() of each partition and its distinct_key() (the key of the
// partition renumbered by first appearance); ok = m
// logicals: a k-means run that gives a partition (not fault 1 or 3), a
// nearest-centre partition whose every group has a row, every cut; wss = m
// doubles: a k-means run's within-group sums of squares summed in long
// double, as sum() sums them (NA elsewhere); tied = m logicals: two of a
// k-means run's initial centres are the same point). Labels and keys of a
// partition not made are NA.
#include <R.h>
#include <Rinternals.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/kmeans.h"
#include "engine/partition_cuts.h"
#include "entry/engine_r.h"
#include "mvmix.h"
#include "threads/pool.h"

namespace mvmix::entry {

namespace {

enum class Kind { kKmeans, kNearest, kHclust, kAgglomeration };

struct Job {
  Kind kind = Kind::kKmeans;
  const double *x = nullptr;  // kmeans, nearest: the data
  int p = 0;
  const int *ints = nullptr;  // rows; merge; merges
  const int *initial = nullptr;
  index_t k = 0, m = 1;  // centres (or groups) and partitions
  index_t groups = 0;    // agglomeration: initial groups
  int iter_max = 0;
};

struct Made {
  std::vector<int> labels;  // empty: not made
  std::string key;          // partition_key() of the labels
  std::string distinct;     // their distinct_key()
  double wss = NA_REAL;
  bool tied = false;
};

// The integer matrix `name` of the job, of the given dimensions.
const int *int_matrix(SEXP job, const char *name, int rows, int cols) {
  SEXP v = list_element(job, name);
  if (TYPEOF(v) != INTSXP || !Rf_isMatrix(v) || Rf_nrows(v) != rows || Rf_ncols(v) != cols)
    throw std::invalid_argument(std::string("mvmix engine: a job's ") + name +
                                " must be an integer matrix of the stated size");
  return INTEGER(v);
}

void check_range(const int *v, R_xlen_t len, int lo, int hi, const char *name) {
  for (R_xlen_t e = 0; e < len; ++e)
    if (v[e] == NA_INTEGER || v[e] < lo || v[e] > hi)
      throw std::invalid_argument(std::string("mvmix engine: a job's ") + name +
                                  " holds a value out of range");
}

Job job_of(SEXP item, SEXP data, int n) {
  if (TYPEOF(item) != VECSXP) throw std::invalid_argument("mvmix engine: every job must be a list");
  SEXP kind = list_element(item, "kind");
  if (TYPEOF(kind) != STRSXP || Rf_xlength(kind) != 1)
    throw std::invalid_argument("mvmix engine: every job needs a kind");
  const char *name = CHAR(STRING_ELT(kind, 0));
  Job job;
  if (!std::strcmp(name, "kmeans") || !std::strcmp(name, "nearest")) {
    job.kind = name[0] == 'k' ? Kind::kKmeans : Kind::kNearest;
    const int which = control_int(item, "data", 0);
    if (which < 1 || which > Rf_xlength(data))
      throw std::invalid_argument("mvmix engine: a job's data must name one of the matrices");
    SEXP x = VECTOR_ELT(data, which - 1);
    data_rows(x, &job.p);
    SEXP rows = list_element(item, "rows");
    if (TYPEOF(rows) != INTSXP || !Rf_isMatrix(rows) || Rf_nrows(rows) < 1)
      throw std::invalid_argument("mvmix engine: a job's rows must be an integer matrix");
    job.x = REAL(x);
    job.k = Rf_nrows(rows);
    job.m = Rf_ncols(rows);
    job.ints = INTEGER(rows);
    check_range(job.ints, Rf_xlength(rows), 1, n, "rows");
    if (job.kind == Kind::kKmeans) {
      job.iter_max = control_int(item, "iter_max", 0);
      if (job.iter_max < 1) throw std::invalid_argument("mvmix engine: iter_max must be >= 1");
    }
  } else if (!std::strcmp(name, "hclust")) {
    job.kind = Kind::kHclust;
    job.k = control_int(item, "k", 0);
    if (n < 2 || job.k < 1 || job.k > n)
      throw std::invalid_argument("mvmix engine: an hclust cut needs 1 <= k <= rows");
    job.ints = int_matrix(item, "merge", n - 1, 2);
    // each merge joins rows or the groups of earlier merges
    for (index_t s = 0; s < n - 1; ++s)
      for (int side = 0; side < 2; ++side) {
        const int e = job.ints[s + (n - 1) * side];
        if (e == NA_INTEGER || e == 0 || e < -n || e > s)
          throw std::invalid_argument("mvmix engine: a job's merge is not an hclust merge matrix");
      }
  } else if (!std::strcmp(name, "agglomeration")) {
    job.kind = Kind::kAgglomeration;
    SEXP initial = list_element(item, "initial");
    if (TYPEOF(initial) != INTSXP || Rf_xlength(initial) != n)
      throw std::invalid_argument(
          "mvmix engine: a job's initial must be an integer vector of the rows");
    SEXP merges = list_element(item, "merges");
    if (TYPEOF(merges) != INTSXP || !Rf_isMatrix(merges) || Rf_nrows(merges) != 2)
      throw std::invalid_argument("mvmix engine: a job's merges must be a 2-row integer matrix");
    job.groups = static_cast<index_t>(Rf_ncols(merges)) + 1;
    job.k = control_int(item, "g", 0);
    if (job.k < 1 || job.k > job.groups)
      throw std::invalid_argument("mvmix engine: an agglomeration cut needs 1 <= g <= groups");
    job.initial = INTEGER(initial);
    job.ints = INTEGER(merges);
    check_range(job.initial, n, 1, static_cast<int>(job.groups), "initial");
    check_range(job.ints, Rf_xlength(merges), 1, static_cast<int>(job.groups), "merges");
  } else {
    throw std::invalid_argument("mvmix engine: unknown kind of job");
  }
  return job;
}

// Partition j of the job.
Made make(const Job &job, index_t n, index_t j) {
  Made out;
  switch (job.kind) {
    case Kind::kKmeans: {
      const int *rows = job.ints + job.k * j;
      out.tied = engine::same_rows_among(job.x, n, job.p, rows, job.k);
      engine::KmeansRun run =
          engine::hartigan_wong_from_rows(job.x, n, job.p, rows, job.k, job.iter_max);
      if (run.fault == 1 || run.fault == 3 || run.labels.size() != static_cast<std::size_t>(n))
        return out;
      long double sum = 0.0L;
      for (double v : run.wss) sum += v;
      out.wss = static_cast<double>(sum);
      out.labels = std::move(run.labels);
      return out;
    }
    case Kind::kNearest: {
      out.labels = engine::nearest_centre_labels(job.x, n, job.p, job.ints + job.k * j, job.k);
      std::vector<char> seen(static_cast<std::size_t>(job.k), 0);
      index_t filled = 0;
      for (int l : out.labels)
        if (!seen[l - 1]) {
          seen[l - 1] = 1;
          ++filled;
        }
      if (filled < job.k) out.labels.clear();
      return out;
    }
    case Kind::kHclust:
      out.labels = engine::cut_hclust(job.ints, n, job.k);
      return out;
    case Kind::kAgglomeration:
      out.labels = engine::cut_agglomeration(job.initial, n, job.ints, job.groups, job.k);
      return out;
  }
  return out;
}

// The front end's partition_key() of the labels: a byte per label up to
// 255 groups, else the numbers joined by commas.
std::string partition_key(const std::vector<int> &labels) {
  int most = 0;
  for (int l : labels) most = l > most ? l : most;
  std::string key;
  if (most <= 255) {
    key.reserve(labels.size());
    for (int l : labels) key.push_back(static_cast<char>(static_cast<unsigned char>(l)));
  } else {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i) key.push_back(',');
      key += std::to_string(labels[i]);
    }
  }
  return key;
}

// Its distinct_key(): the key of the labels renumbered by first appearance.
std::string distinct_key(std::vector<int> labels) {
  engine::first_appearance(labels);
  return partition_key(labels);
}

SEXP partitions(SEXP token, SEXP data, SEXP jobs) {
  if (TYPEOF(data) != VECSXP || Rf_xlength(data) < 1 || TYPEOF(jobs) != VECSXP)
    throw std::invalid_argument(
        "mvmix engine: data must be a non-empty list of matrices, jobs a list");
  int p = 0;
  const int n = data_rows(VECTOR_ELT(data, 0), &p);
  for (R_xlen_t d = 1; d < Rf_xlength(data); ++d)
    if (data_rows(VECTOR_ELT(data, d), &p) != n)
      throw std::invalid_argument("mvmix engine: every data matrix must have the same rows");
  std::vector<Job> all;
  for (R_xlen_t k = 0; k < Rf_xlength(jobs); ++k)
    all.push_back(job_of(VECTOR_ELT(jobs, k), data, n));
  // every partition of every job a task
  std::vector<std::pair<std::size_t, index_t>> tasks;
  for (std::size_t k = 0; k < all.size(); ++k)
    for (index_t j = 0; j < all[k].m; ++j) tasks.emplace_back(k, j);
  std::vector<Made> made(tasks.size());
  parallel_for(static_cast<std::ptrdiff_t>(tasks.size()), [&](std::ptrdiff_t t, int) {
    made[t] = make(all[tasks[t].first], n, tasks[t].second);
    if (!made[t].labels.empty()) {
      made[t].key = partition_key(made[t].labels);
      made[t].distinct = distinct_key(made[t].labels);
    }
  });
  return protected_call(token, [&]() -> SEXP {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(all.size())));
    const char *names[] = {"labels", "key", "distinct", "ok", "wss", "tied", ""};
    const auto chars = [](const std::string &v) {
      return Rf_mkCharLenCE(v.data(), static_cast<int>(v.size()), CE_NATIVE);
    };
    std::size_t t = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
      const index_t m = all[k].m;
      SEXP one = SET_VECTOR_ELT(out, static_cast<R_xlen_t>(k), Rf_mkNamed(VECSXP, names));
      SEXP labels = SET_VECTOR_ELT(one, 0, Rf_allocMatrix(INTSXP, n, static_cast<int>(m)));
      SEXP key = SET_VECTOR_ELT(one, 1, Rf_allocVector(STRSXP, m));
      SEXP distinct = SET_VECTOR_ELT(one, 2, Rf_allocVector(STRSXP, m));
      SEXP ok = SET_VECTOR_ELT(one, 3, Rf_allocVector(LGLSXP, m));
      SEXP wss = SET_VECTOR_ELT(one, 4, Rf_allocVector(REALSXP, m));
      SEXP tied = SET_VECTOR_ELT(one, 5, Rf_allocVector(LGLSXP, m));
      for (index_t j = 0; j < m; ++j, ++t) {
        const Made &r = made[t];
        const bool has = !r.labels.empty();
        int *col = INTEGER(labels) + static_cast<index_t>(n) * j;
        for (index_t i = 0; i < n; ++i) col[i] = has ? r.labels[i] : NA_INTEGER;
        SET_STRING_ELT(key, j, has ? chars(r.key) : NA_STRING);
        SET_STRING_ELT(distinct, j, has ? chars(r.distinct) : NA_STRING);
        LOGICAL(ok)[j] = has;
        REAL(wss)[j] = r.wss;
        LOGICAL(tied)[j] = r.tied;
      }
    }
    UNPROTECT(1);
    return out;
  });
}

}  // namespace

}  // namespace mvmix::entry

extern "C" SEXP mvmix_engine_partitions(SEXP data, SEXP jobs) {
  return mvmix::entry::run_entry(
      [&](SEXP token) { return mvmix::entry::partitions(token, data, jobs); });
}
