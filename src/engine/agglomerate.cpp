// agglomerate (see agglomerate.h).
#include "engine/agglomerate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

#include "kernel/blas.h"
#include "threads/pool.h"

namespace mvmix::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The groups' sizes, means, scatters about their means (p x p, full) and
// criterion terms. While merge costs are formed on the pool they are only
// read.
struct Groups {
  int p = 0;
  double alpha = 0.0;
  Ridge ridge = Ridge::kScatter;
  std::vector<double> size, mean, scatter, term;

  double *mean_of(index_t k) { return mean.data() + static_cast<std::size_t>(p) * k; }
  const double *mean_of(index_t k) const { return mean.data() + static_cast<std::size_t>(p) * k; }
  double *scatter_of(index_t k) { return scatter.data() + static_cast<std::size_t>(p) * p * k; }
  const double *scatter_of(index_t k) const {
    return scatter.data() + static_cast<std::size_t>(p) * p * k;
  }
};

// One thread's scratch: two p x p matrices, a p-vector, and the p x m
// differences of m single rows from a group's mean (with their numbers).
struct Scratch {
  explicit Scratch(int p)
      : work(static_cast<std::size_t>(p) * p),
        merged(static_cast<std::size_t>(p) * p),
        d(static_cast<std::size_t>(p)) {}
  std::vector<double> work, merged, d, rows;
  std::vector<std::size_t> row_groups;
};

// n log det(w / n + ridge I) for the p x p scatter w of n rows; +Inf when
// the factorisation fails (not for a positive alpha and a scatter matrix,
// barring overflow).
double criterion_term(const Groups &s, Scratch &t, const double *w, double n) {
  const int p = s.p;
  const index_t pp = static_cast<index_t>(p) * p;
  double *a = t.work.data();
  const double ridge = s.ridge == Ridge::kScatter ? s.alpha / n : s.alpha;
  if (s.ridge == Ridge::kSpherical) {
    // n p log(tr(w) / (n p) + alpha): one variance per group
    double trace = 0.0;
    for (index_t i = 0; i < p; ++i) trace += w[i + p * i];
    return n * p * std::log(trace / (n * p) + s.alpha);
  }
  for (index_t e = 0; e < pp; ++e) a[e] = w[e] / n;
  for (index_t i = 0; i < p; ++i) a[i + p * i] += ridge;
  if (blas::potf2_u(p, a) != 0) return kInf;
  double log_det = 0.0;
  for (index_t i = 0; i < p; ++i) log_det += std::log(a[i + p * i]);
  return n * 2.0 * log_det;
}

// The scatter of the union of groups a and b into t.merged:
// W_a + W_b + n_a n_b / (n_a + n_b) (m_a - m_b)(m_a - m_b)'.
void union_scatter(const Groups &s, Scratch &t, index_t a, index_t b) {
  const int p = s.p;
  const double *wa = s.scatter_of(a), *wb = s.scatter_of(b);
  const double *ma = s.mean_of(a), *mb = s.mean_of(b);
  const double f = s.size[a] * s.size[b] / (s.size[a] + s.size[b]);
  double *d = t.d.data();
  for (index_t i = 0; i < p; ++i) d[i] = ma[i] - mb[i];
  for (index_t c = 0; c < p; ++c)
    for (index_t r = 0; r < p; ++r) {
      const index_t e = r + p * c;
      t.merged[e] = wa[e] + wb[e] + f * d[r] * d[c];
    }
}

// The rise of the criterion when groups a and b are merged.
double merge_cost(const Groups &s, Scratch &t, index_t a, index_t b) {
  union_scatter(s, t, a, b);
  return criterion_term(s, t, t.merged.data(), s.size[a] + s.size[b]) - s.term[a] - s.term[b];
}

// The same for two single rows (no scatter), in closed form: the union's
// scatter is d d' / 2, and det(c d d' + r I) = r^p (1 + c |d|^2 / r).
double single_rows_cost(const Groups &s, index_t a, index_t b) {
  const int p = s.p;
  const double *ma = s.mean.data() + static_cast<std::size_t>(p) * a;
  const double *mb = s.mean.data() + static_cast<std::size_t>(p) * b;
  double d2 = 0.0;
  for (index_t i = 0; i < p; ++i) d2 += (ma[i] - mb[i]) * (ma[i] - mb[i]);
  if (s.ridge == Ridge::kCovariance) return 2.0 * std::log1p(d2 / (4.0 * s.alpha));
  if (s.ridge == Ridge::kSpherical) return 2.0 * p * std::log1p(d2 / (4.0 * p * s.alpha));
  return 2.0 * std::log1p(d2 / (2.0 * s.alpha)) - 2.0 * p * std::log(2.0);
}

// Merge costs of group a with single rows: with n = n_a + 1 the union's
// matrix is B + (n_a / n^2) d d', d the row's difference from a's mean, and
// B = W_a / n + r I the same for every single row; so B is factorised once
// (B = U'U) and each row costs a triangular solve (those of all rows made
// by one call):
//   log det(B + k d d') = log det B + log(1 + k |U^-T d|^2).
struct OneRowUnion {
  bool ok = false;
  double n = 0.0, k = 0.0, log_det = 0.0;
  std::vector<double> factor;
};

void prepare_one_row_union(const Groups &s, index_t a, OneRowUnion &u) {
  const int p = s.p;
  const index_t pp = static_cast<index_t>(p) * p;
  u.n = s.size[a] + 1.0;
  u.k = s.size[a] / (u.n * u.n);
  u.factor.assign(s.scatter_of(a), s.scatter_of(a) + pp);
  const double ridge = s.ridge == Ridge::kScatter ? s.alpha / u.n : s.alpha;
  for (index_t e = 0; e < pp; ++e) u.factor[e] /= u.n;
  for (index_t i = 0; i < p; ++i) u.factor[i + p * i] += ridge;
  u.ok = blas::potf2_u(p, u.factor.data()) == 0;
  u.log_det = 0.0;
  for (index_t i = 0; u.ok && i < p; ++i) u.log_det += 2.0 * std::log(u.factor[i + p * i]);
}

// The merge costs of group a with every group of t.row_groups (single
// rows), their differences from a's mean solved at once; each cost goes to
// store(c, cost).
template <class Store>
void one_row_costs(const Groups &s, const OneRowUnion &u, Scratch &t, index_t a, Store store) {
  const int p = s.p;
  const std::size_t m = t.row_groups.size();
  if (m == 0) return;
  t.rows.resize(static_cast<std::size_t>(p) * m);
  const double *ma = s.mean_of(a);
  for (std::size_t i = 0; i < m; ++i) {
    const double *mc = s.mean_of(static_cast<index_t>(t.row_groups[i]));
    double *d = t.rows.data() + static_cast<std::size_t>(p) * i;
    for (index_t j = 0; j < p; ++j) d[j] = mc[j] - ma[j];
  }
  blas::trsm_lut(p, static_cast<int>(m), u.factor.data(), t.rows.data());
  for (std::size_t i = 0; i < m; ++i) {
    const double *d = t.rows.data() + static_cast<std::size_t>(p) * i;
    double q = 0.0;
    for (index_t j = 0; j < p; ++j) q += d[j] * d[j];
    const std::size_t c = t.row_groups[i];
    store(c, u.n * (u.log_det + std::log1p(u.k * q)) - s.term[a] - s.term[c]);
  }
}

// Merge costs are formed on the pool once a loop holds enough of them to
// outweigh handing out its tasks: about this many multiply-adds of the
// factorisations (p^3 / 3 each) and scatters (p^2) in all, per task.
constexpr double kWorkPerTask = 2e4;

// Tasks for `items` merge costs of p variables; 1 (serial) for little work.
std::ptrdiff_t cost_tasks(std::size_t items, int p, int workers) {
  if (workers <= 1) return 1;
  const double each = p * (p * p / 3.0 + 2.0 * p) + 20.0;
  const double tasks = std::floor(static_cast<double>(items) * each / kWorkPerTask);
  return static_cast<std::ptrdiff_t>(std::max(1.0, std::min(tasks, 4.0 * workers)));
}

// Runs body(t, scratch) for t in 0 .. tasks-1 on the pool (a single task
// serially on this thread), each task with the scratch of the worker that
// runs it. The costs a task forms do not depend on which worker forms them,
// so neither does any merge.
template <class Body>
void for_cost_tasks(std::ptrdiff_t tasks, std::vector<Scratch> &scratch, Body body) {
  parallel_for(
      tasks, [&](std::ptrdiff_t t, int w) { body(t, scratch[static_cast<std::size_t>(w)]); },
      nullptr, static_cast<int>(scratch.size()));
}

// Position of pair (i, j), i < j, in the packed upper triangle of K groups.
std::size_t pair_index(std::size_t i, std::size_t j, std::size_t k) {
  return i * (2 * k - i - 1) / 2 + (j - i - 1);
}

// Rows of y numbered by group of identical rows, groups in order of their
// first row.
int identical_rows(const double *y, index_t n, int p, std::vector<int> &group) {
  std::vector<index_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), index_t{0});
  auto less = [&](index_t a, index_t b) {
    for (index_t k = 0; k < p; ++k) {
      const double ya = y[a + n * k], yb = y[b + n * k];
      if (ya != yb) return ya < yb;
    }
    return a < b;
  };
  auto same = [&](index_t a, index_t b) {
    for (index_t k = 0; k < p; ++k)
      if (y[a + n * k] != y[b + n * k]) return false;
    return true;
  };
  std::sort(order.begin(), order.end(), less);
  // first row of each run of identical rows
  std::vector<index_t> first(static_cast<std::size_t>(n));
  for (index_t i = 0; i < n; ++i)
    first[order[i]] = (i > 0 && same(order[i - 1], order[i])) ? first[order[i - 1]] : order[i];
  group.assign(static_cast<std::size_t>(n), -1);
  int groups = 0;
  std::vector<int> number(static_cast<std::size_t>(n), -1);
  for (index_t j = 0; j < n; ++j) {
    const index_t f = first[j];
    if (number[f] < 0) number[f] = groups++;
    group[j] = number[f];
  }
  return groups;
}

}  // namespace

bool agglomerate(const double *y, index_t n, int p, double alpha, Ridge ridge, const int *initial,
                 Agglomeration &out) {
  if (n < 2 || p < 1 || !(alpha > 0.0) || !std::isfinite(alpha)) return false;
  for (index_t e = 0; e < n * p; ++e)
    if (!std::isfinite(y[e])) return false;
  int k_groups = 0;
  if (initial) {
    out.initial.assign(initial, initial + n);
    for (index_t j = 0; j < n; ++j) {
      if (initial[j] < 1 || initial[j] > n) return false;
      out.initial[j] = initial[j] - 1;
      k_groups = std::max(k_groups, initial[j]);
    }
  } else {
    k_groups = identical_rows(y, n, p, out.initial);
  }
  if (k_groups < 2 || k_groups > kMaxGroups) return false;
  const std::size_t kk = static_cast<std::size_t>(k_groups), pp = static_cast<std::size_t>(p);

  Groups s;
  s.p = p;
  s.alpha = alpha;
  s.ridge = ridge;
  s.size.assign(kk, 0.0);
  s.mean.assign(kk * pp, 0.0);
  s.scatter.assign(kk * pp * pp, 0.0);
  s.term.assign(kk, 0.0);
  // scratch for every thread a loop started here may use (one inside a
  // task of the pool, as for each tree of several made at once)
  const int workers = std::max(1, loop_threads());
  std::vector<Scratch> scratch(static_cast<std::size_t>(workers), Scratch(p));
  Scratch &own = scratch[0];
  for (index_t j = 0; j < n; ++j) {
    const int k = out.initial[j];
    s.size[k] += 1.0;
    double *m = s.mean_of(k);
    for (index_t i = 0; i < p; ++i) m[i] += y[j + n * i];
  }
  for (index_t k = 0; k < k_groups; ++k) {
    if (s.size[k] == 0.0) return false;
    double *m = s.mean_of(k);
    for (index_t i = 0; i < p; ++i) m[i] /= s.size[k];
  }
  for (index_t j = 0; j < n; ++j) {
    const int k = out.initial[j];
    const double *m = s.mean_of(k);
    double *w = s.scatter_of(k);
    for (index_t c = 0; c < p; ++c)
      for (index_t r = 0; r < p; ++r) w[r + p * c] += (y[j + n * r] - m[r]) * (y[j + n * c] - m[c]);
  }
  for (index_t k = 0; k < k_groups; ++k)
    s.term[k] = criterion_term(s, own, s.scatter_of(k), s.size[k]);

  // Every pair's cost; a task takes every tasks-th first group, which
  // spreads the pairs evenly (group i has K - 1 - i partners after it).
  std::vector<double> cost(kk * (kk - 1) / 2);
  const std::ptrdiff_t pair_tasks = cost_tasks(cost.size(), p, workers);
  for_cost_tasks(pair_tasks, scratch, [&](std::ptrdiff_t t, Scratch &mine) {
    for (std::size_t i = static_cast<std::size_t>(t); i < kk;
         i += static_cast<std::size_t>(pair_tasks))
      for (std::size_t j = i + 1; j < kk; ++j)
        cost[pair_index(i, j, kk)] = (s.size[i] == 1.0 && s.size[j] == 1.0)
                                         ? single_rows_cost(s, i, j)
                                         : merge_cost(s, mine, i, j);
  });
  auto cost_of = [&](std::size_t i, std::size_t j) {
    return i < j ? cost[pair_index(i, j, kk)] : cost[pair_index(j, i, kk)];
  };

  // each live group's cheapest partner (the lowest number among equals)
  std::vector<char> alive(kk, 1);
  std::vector<int> best(kk, -1);
  std::vector<double> best_cost(kk, kInf);
  // (the groups before c are read down c's column of the triangle, those
  // after it along c's row, which is contiguous)
  auto rescan = [&](std::size_t c) {
    best[c] = -1;
    best_cost[c] = kInf;
    const auto consider = [&](std::size_t d, double v) {
      if (best[c] < 0 || v < best_cost[c]) {
        best[c] = static_cast<int>(d);
        best_cost[c] = v;
      }
    };
    for (std::size_t d = 0; d < c; ++d)
      if (alive[d]) consider(d, cost[pair_index(d, c, kk)]);
    if (c + 1 < kk) {
      const double *row = cost.data() + pair_index(c, c + 1, kk) - (c + 1);
      for (std::size_t d = c + 1; d < kk; ++d)
        if (alive[d]) consider(d, row[d]);
    }
  };
  for (std::size_t c = 0; c < kk; ++c) rescan(c);

  out.groups = k_groups;
  out.merges.assign(2 * (kk - 1), 0);
  OneRowUnion with_row;             // made again at every merge (not for the spherical criterion)
  std::vector<std::size_t> others;  // the live groups other than the merged one
  others.reserve(kk);
  for (std::size_t stage = 0; stage + 1 < kk; ++stage) {
    std::ptrdiff_t chosen = -1;
    for (std::size_t c = 0; c < kk; ++c)
      if (alive[c] && best[c] >= 0 && (chosen < 0 || best_cost[c] < best_cost[chosen]))
        chosen = static_cast<std::ptrdiff_t>(c);
    const std::size_t a = std::min<std::size_t>(chosen, best[chosen]);
    const std::size_t b = std::max<std::size_t>(chosen, best[chosen]);
    out.merges[2 * stage] = static_cast<int>(a);
    out.merges[2 * stage + 1] = static_cast<int>(b);

    // a takes b's rows
    union_scatter(s, own, a, b);
    const double na = s.size[a], nb = s.size[b], nab = na + nb;
    double *ma = s.mean_of(a);
    const double *mb = s.mean_of(b);
    for (std::size_t i = 0; i < pp; ++i) ma[i] = (na * ma[i] + nb * mb[i]) / nab;
    std::copy(own.merged.begin(), own.merged.end(), s.scatter_of(a));
    s.size[a] = nab;
    s.term[a] = criterion_term(s, own, s.scatter_of(a), nab);
    alive[b] = 0;

    if (s.ridge != Ridge::kSpherical) prepare_one_row_union(s, a, with_row);
    others.clear();
    for (std::size_t c = 0; c < kk; ++c)
      if (alive[c] && c != a) others.push_back(c);
    // the new group's cost with every other, in contiguous shares
    const std::ptrdiff_t tasks = cost_tasks(others.size(), p, workers);
    for_cost_tasks(tasks, scratch, [&](std::ptrdiff_t t, Scratch &mine) {
      const std::size_t m = others.size(), k = static_cast<std::size_t>(tasks);
      const std::size_t from = m * static_cast<std::size_t>(t) / k;
      const std::size_t to = m * (static_cast<std::size_t>(t) + 1) / k;
      const auto store = [&](std::size_t c, double v) {
        cost[a < c ? pair_index(a, c, kk) : pair_index(c, a, kk)] = v;
      };
      mine.row_groups.clear();
      for (std::size_t i = from; i < to; ++i) {
        const std::size_t c = others[i];
        if (with_row.ok && s.size[c] == 1.0)
          mine.row_groups.push_back(c);
        else
          store(c, merge_cost(s, mine, a, c));
      }
      one_row_costs(s, with_row, mine, a, store);
    });
    for (std::size_t c = 0; c < kk; ++c) {
      if (!alive[c] || c == a) continue;
      if (best[c] == static_cast<int>(a) || best[c] == static_cast<int>(b)) {
        rescan(c);
      } else {
        const double v = cost_of(a, c);
        if (v < best_cost[c] || (v == best_cost[c] && static_cast<int>(a) < best[c])) {
          best[c] = static_cast<int>(a);
          best_cost[c] = v;
        }
      }
    }
    rescan(a);
  }
  return true;
}

}  // namespace mvmix::engine
