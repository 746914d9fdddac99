// ward_tree (see ward.h).
#include "engine/ward.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

namespace mvmix::engine {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The live groups: their sizes and means (row-major, p per group), the
// node each stands for (-row - 1 for a single row, else the number of the
// merge that formed it, in the order merges are found) and that node's
// height.
struct Groups {
  index_t p = 0;
  std::vector<double> size, mean, height;
  std::vector<int> node;
  std::vector<int> live;  // numbers of the live groups, increasing

  const double *mean_of(int a) const { return mean.data() + static_cast<std::size_t>(p) * a; }
  double *mean_of(int a) { return mean.data() + static_cast<std::size_t>(p) * a; }
};

double squared_distance(const Groups &s, int a, int b) {
  const double *ma = s.mean_of(a), *mb = s.mean_of(b);
  double q = 0.0;
  for (index_t j = 0; j < s.p; ++j) {
    const double d = ma[j] - mb[j];
    q += d * d;
  }
  const double na = s.size[a], nb = s.size[b];
  return 2.0 * na * nb / (na + nb) * q;
}

// The nearest live group to a: `prev` (the group before it in the chain,
// or -1) unless another is strictly nearer, then the lowest-numbered of
// the nearest.
int nearest(const Groups &s, int a, int prev, double &d2) {
  int best = prev;
  d2 = prev >= 0 ? squared_distance(s, a, prev) : kInf;
  for (const int c : s.live) {
    if (c == a || c == prev) continue;
    const double v = squared_distance(s, a, c);
    if (v < d2) {
      d2 = v;
      best = c;
    }
  }
  return best;
}

// One merge as found: the two nodes and the height.
struct Found {
  int a, b;
  double height;
};

// Group a takes group b's rows (a < b): its mean, size and node.
void join(Groups &s, int a, int b, double height, int merge_number) {
  const double na = s.size[a], nb = s.size[b], n = na + nb;
  double *ma = s.mean_of(a);
  const double *mb = s.mean_of(b);
  for (index_t j = 0; j < s.p; ++j) ma[j] = (na * ma[j] + nb * mb[j]) / n;
  s.size[a] = n;
  s.node[a] = merge_number;
  s.height[a] = height;
  s.live.erase(std::lower_bound(s.live.begin(), s.live.end(), b));
}

// The merges found, in hclust's form: ordered by height (those of equal
// height in the order found, which puts every merge after the merges of
// its parts), each entry a row (-j) or an earlier stage (s, from 1); a row
// before a stage, and of two rows or two stages the smaller first.
void hclust_form(const std::vector<Found> &found, index_t n, WardTree &out) {
  const std::size_t m = found.size();
  std::vector<int> by_height(m);
  std::iota(by_height.begin(), by_height.end(), 0);
  std::stable_sort(by_height.begin(), by_height.end(),
                   [&](int x, int y) { return found[x].height < found[y].height; });
  std::vector<int> stage(m);
  for (std::size_t s = 0; s < m; ++s) stage[by_height[s]] = static_cast<int>(s) + 1;
  const auto entry = [&](int node) { return node < 0 ? node : stage[node]; };
  out.merge.assign(2 * m, 0);
  out.height.assign(m, 0.0);
  for (std::size_t s = 0; s < m; ++s) {
    const Found &f = found[by_height[s]];
    int first = entry(f.a), second = entry(f.b);
    const bool swap = (first > 0 && second < 0) || (first < 0 && second < 0 && first < second) ||
                      (first > 0 && second > 0 && first > second);
    if (swap) std::swap(first, second);
    out.merge[s] = first;
    out.merge[s + m] = second;
    out.height[s] = f.height;
  }
  // the leaves from the last stage down, the first part of each before the
  // second
  out.order.clear();
  out.order.reserve(static_cast<std::size_t>(n));
  std::vector<int> pending{static_cast<int>(m)};
  while (!pending.empty()) {
    const int e = pending.back();
    pending.pop_back();
    if (e < 0) {
      out.order.push_back(-e);
      continue;
    }
    pending.push_back(out.merge[static_cast<std::size_t>(e) - 1 + m]);
    pending.push_back(out.merge[static_cast<std::size_t>(e) - 1]);
  }
}

}  // namespace

bool ward_tree(const double *y, index_t n, index_t p, WardTree &out) {
  if (n < 2 || p < 1 || n > kMaxWardRows) return false;
  for (index_t e = 0; e < n * p; ++e)
    if (!std::isfinite(y[e])) return false;
  Groups s;
  s.p = p;
  s.size.assign(static_cast<std::size_t>(n), 1.0);
  s.height.assign(static_cast<std::size_t>(n), 0.0);
  s.mean.resize(static_cast<std::size_t>(n * p));
  for (index_t i = 0; i < n; ++i)
    for (index_t j = 0; j < p; ++j) s.mean[static_cast<std::size_t>(i * p + j)] = y[i + n * j];
  s.node.resize(static_cast<std::size_t>(n));
  s.live.resize(static_cast<std::size_t>(n));
  for (index_t i = 0; i < n; ++i) {
    s.node[i] = -static_cast<int>(i) - 1;
    s.live[i] = static_cast<int>(i);
  }

  std::vector<Found> found;
  found.reserve(static_cast<std::size_t>(n - 1));
  std::vector<int> chain;
  std::vector<char> in_chain(static_cast<std::size_t>(n), 0);
  // A chain step either grows the chain or closes it with a merge; in exact
  // arithmetic there are fewer than 3 n of them. Rounding could in principle
  // make a group's nearest one further down the chain (the chain is then
  // cut back to it); the bound stops a chain that never closes.
  const index_t max_steps = 8 * n + 100;
  index_t steps = 0;
  while (s.live.size() > 1) {
    if (++steps > max_steps) return false;
    if (chain.empty()) {
      chain.push_back(s.live.front());
      in_chain[chain.back()] = 1;
    }
    const int top = chain.back();
    const int prev = chain.size() >= 2 ? chain[chain.size() - 2] : -1;
    double d2 = kInf;
    const int next = nearest(s, top, prev, d2);
    if (next < 0 || !std::isfinite(d2)) return false;
    if (next == prev) {
      chain.pop_back();
      chain.pop_back();
      in_chain[top] = in_chain[prev] = 0;
      const int a = std::min(top, prev), b = std::max(top, prev);
      // a union is never below its parts (rounding aside)
      const double h = std::max({std::sqrt(d2), s.height[a], s.height[b]});
      found.push_back({s.node[a], s.node[b], h});
      join(s, a, b, h, static_cast<int>(found.size()) - 1);
    } else if (in_chain[next]) {
      while (chain.back() != next) {
        in_chain[chain.back()] = 0;
        chain.pop_back();
      }
    } else {
      chain.push_back(next);
      in_chain[next] = 1;
    }
  }
  hclust_form(found, n, out);
  return true;
}

}  // namespace mvmix::engine
