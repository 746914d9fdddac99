// split_merge_partitions (see split_merge.h). Each step names the R
// expression whose arithmetic it repeats.
#include "engine/split_merge.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>

#include "kernel/blas.h"

namespace mvmix::engine {

namespace {

// max.col(tau, "first"): the first largest of each row, 1-based.
std::vector<int> most_probable(const double *tau, index_t n, int g) {
  std::vector<int> labels(static_cast<std::size_t>(n));
  for (index_t j = 0; j < n; ++j) {
    int m = 0;
    double a = tau[j];
    for (int c = 1; c < g; ++c) {
      const double b = tau[j + n * c];
      // The strict comparison keeps the earlier component on a tie: a row (0.4, 0.4, 0.2) gets
      // label 1.
      if (a < b) {
        a = b;
        m = c;
      }
    }
    labels[static_cast<std::size_t>(j)] = m + 1;
  }
  return labels;
}

// crossprod(tau) / outer(norm, norm), norm = sqrt(pmax(diag, double.xmin)):
// dsyrk as R calls it, the upper triangle read.
std::vector<double> normalised_overlap(const double *tau, index_t n, int g) {
  const index_t gg = g;
  std::vector<double> o(static_cast<std::size_t>(gg * gg), 0.0);
  const int ni = static_cast<int>(n);
  const double one = 1.0, zero = 0.0;
  // Only entries with a <= b are written; the lower triangle keeps the zeros it was created with,
  // so callers must index a + g * b with a <= b.
  F77_CALL(dsyrk)("U", "T", &g, &ni, &one, tau, &ni, &zero, o.data(), &g FCONE FCONE);
  std::vector<double> norm(static_cast<std::size_t>(gg));
  // The norms are read off the diagonal before the loop below overwrites it. The floor gives a
  // component whose column of tau is all zero an overlap of 0 instead of 0/0.
  for (index_t a = 0; a < gg; ++a)
    norm[static_cast<std::size_t>(a)] =
        std::sqrt(std::max(o[static_cast<std::size_t>(a + gg * a)], 2.2250738585072014e-308));
  // For g = 2 and rows (1, 0) and (0.5, 0.5), the cross product is 0.25 and the norms are
  // sqrt(1.25) and 0.5, so the overlap is about 0.447.
  for (index_t b = 0; b < gg; ++b)
    for (index_t a = 0; a <= b; ++a)
      o[static_cast<std::size_t>(a + gg * b)] /=
          norm[static_cast<std::size_t>(a)] * norm[static_cast<std::size_t>(b)];
  return o;
}

// split_side(z[rows, ]): which rows lie above their mean along their first
// principal axis; empty when the group cannot be split.
std::vector<char> split_side(const double *z, index_t n, int p, const std::vector<index_t> &rows) {
  const index_t nk = static_cast<index_t>(rows.size()), pp = p;
  // With fewer than four rows one side would hold at most one, and the caller drops groups of
  // fewer than two.
  if (nk < 4) return {};
  // r <- zk - rep(colMeans(zk), each = nrow(zk))
  std::vector<double> r(static_cast<std::size_t>(nk * pp));
  // Centring each column puts the group's mean at projection zero, which is the threshold used for
  // the sides below.
  for (index_t c = 0; c < pp; ++c) {
    long double s = 0.0;
    for (index_t i = 0; i < nk; ++i) s += z[rows[static_cast<std::size_t>(i)] + n * c];
    const double mean = static_cast<double>(s / static_cast<long double>(nk));
    for (index_t i = 0; i < nk; ++i)
      r[static_cast<std::size_t>(i + nk * c)] = z[rows[static_cast<std::size_t>(i)] + n * c] - mean;
  }
  // La.svd(r, nu = 0, nv = 1)$vt[1, ]: dgesdd("S") on a copy, as La.svd calls it
  const int ni = static_cast<int>(nk), np = std::min(ni, p);
  // dgesdd destroys its input, so it works on the copy a; r is still needed for the projection.
  std::vector<double> a(r), s(static_cast<std::size_t>(np)), u(static_cast<std::size_t>(nk * np)),
      vt(static_cast<std::size_t>(np * pp));
  std::vector<int> iwork(static_cast<std::size_t>(8 * np));
  int lwork = -1, info = 0;
  double query = 0.0;
  // With lwork = -1 this call only reports the best workspace size in query; the decomposition is
  // done by the second call.
  F77_CALL(dgesdd)
  ("S", &ni, &p, a.data(), &ni, s.data(), u.data(), &ni, vt.data(), &np, &query, &lwork,
   iwork.data(), &info FCONE);
  if (info != 0) return {};
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
  F77_CALL(dgesdd)
  ("S", &ni, &p, a.data(), &ni, s.data(), u.data(), &ni, vt.data(), &np, work.data(), &lwork,
   iwork.data(), &info FCONE);
  if (info != 0) return {};
  std::vector<double> v(static_cast<std::size_t>(pp));
  for (index_t c = 0; c < pp; ++c) {
    // vt has np rows stored by columns, so its first row is read with stride np. Singular values
    // come in descending order, which makes that row the axis of largest spread.
    v[static_cast<std::size_t>(c)] = vt[static_cast<std::size_t>(np * c)];
    if (!std::isfinite(v[static_cast<std::size_t>(c)])) return {};
  }
  // side <- drop(r %*% v) > 0
  std::vector<double> proj(static_cast<std::size_t>(nk));
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  F77_CALL(dgemv)
  ("N", &ni, &p, &one, r.data(), &ni, v.data(), &inc, &zero, proj.data(), &inc FCONE);
  std::vector<char> side(static_cast<std::size_t>(nk));
  index_t above = 0;
  for (index_t i = 0; i < nk; ++i) {
    side[static_cast<std::size_t>(i)] = proj[static_cast<std::size_t>(i)] > 0;
    above += side[static_cast<std::size_t>(i)];
  }
  // Rows that all coincide project to zero, so none lies above and the group is reported as not
  // splittable.
  if (above == 0 || above == nk) return {};
  return side;
}

// The groups renumbered by first appearance, as a string: equal for the
// same partition whatever the numbers of its groups.
std::string partition_key(const std::vector<int> &l, int g) {
  // Slot 0 is unused since labels start at 1; a stored 0 means the label has not been met yet.
  std::vector<int> seen(static_cast<std::size_t>(g) + 1, 0);
  int next = 0;
  std::string key;
  key.reserve(l.size() * sizeof(int));
  // Labels 3, 1, 3, 2 and 2, 3, 2, 1 both become 1, 2, 1, 3. Each number takes the same count of
  // bytes, so the key needs no separators.
  for (int v : l) {
    int &k = seen[static_cast<std::size_t>(v)];
    if (k == 0) k = ++next;
    key.append(reinterpret_cast<const char *>(&k), sizeof k);
  }
  return key;
}

}  // namespace

std::vector<std::vector<int>> split_merge_partitions(const double *z, index_t n, int p,
                                                     const double *tau, int g, int pairs) {
  std::vector<std::vector<int>> out;
  // Two components pass this test but still give no candidate, as no third one is left to split.
  if (n < 1 || p < 1 || g < 2) return out;
  const std::vector<int> labels = most_probable(tau, n, g);
  const std::vector<double> overlap = normalised_overlap(tau, n, g);
  // the pairs a < b in the order of their positions in the upper triangle
  struct Pair {
    int a, b;
    double value;
  };
  std::vector<Pair> at;
  for (int b = 1; b < g; ++b)
    for (int a = 0; a < b; ++a)
      at.push_back({a, b, overlap[static_cast<std::size_t>(a + static_cast<index_t>(g) * b)]});
  // Pairs were added column by column, so ties need the explicit order: at equal overlap (0, 3)
  // goes before (1, 2), although it was added later.
  std::stable_sort(at.begin(), at.end(), [](const Pair &x, const Pair &y) {
    if (x.value != y.value) return x.value > y.value;
    if (x.a != y.a) return x.a < y.a;
    return x.b < y.b;
  });
  // Truncating after the sort keeps the largest overlaps; a negative pairs counts as 0 and gives
  // no candidates.
  if (static_cast<int>(at.size()) > pairs) at.resize(static_cast<std::size_t>(std::max(pairs, 0)));
  std::vector<std::vector<index_t>> rows(static_cast<std::size_t>(g));
  // The rows are grouped by the labels before any merge. This stays valid for each k below,
  // because a merge changes only rows labelled j.
  for (index_t j = 0; j < n; ++j) rows[static_cast<std::size_t>(labels[j] - 1)].push_back(j);
  std::set<std::string> seen;
  for (const Pair &pr : at) {
    const int i = pr.a + 1, j = pr.b + 1;
    std::vector<int> merged = labels;
    for (int &v : merged)
      if (v == j) v = i;
    // Each pair yields at most g - 2 candidates, each starting from its own copy of merged.
    for (int k = 1; k <= g; ++k) {
      if (k == i || k == j) continue;
      const std::vector<index_t> &own = rows[static_cast<std::size_t>(k - 1)];
      const std::vector<char> side = split_side(z, n, p, own);
      if (side.empty()) continue;
      std::vector<int> l = merged;
      // side runs parallel to own, and the merge has freed label j, so g groups remain. With
      // labels 1, 1, 2, 2, 3, 3, 3, 3, i = 1, j = 2, k = 3 and the fifth and sixth rows above, the
      // result is 1, 1, 1, 1, 2, 2, 3, 3.
      for (std::size_t e = 0; e < own.size(); ++e)
        if (side[e]) l[static_cast<std::size_t>(own[e])] = j;
      std::vector<index_t> count(static_cast<std::size_t>(g), 0);
      for (int v : l) ++count[static_cast<std::size_t>(v - 1)];
      // The count covers every group, not just the two halves: five rows split one against four
      // are rejected, and so is a candidate in which an uninvolved component has fewer than two
      // rows.
      if (!std::all_of(count.begin(), count.end(), [](index_t c) { return c >= 2; })) continue;
      // The key is built before l is moved from, and a partition already reached through another
      // pair or split is skipped.
      if (seen.insert(partition_key(l, g)).second) out.push_back(std::move(l));
    }
  }
  return out;
}

}  // namespace mvmix::engine
