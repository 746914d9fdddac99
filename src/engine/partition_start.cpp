// partition_start (see partition_start.h). Each step names the R expression
// whose arithmetic it repeats: sums as R's sum(), mean() and rowSums() form
// them, in long double, and the structures' common scatter as start_moments
// forms the pooled one.
#include "engine/partition_start.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/start_moments.h"

namespace mvmix::engine {

namespace {

// The sum is rounded to double once, at the end; a running sum in double could differ from it in
// the last bits.
double long_sum(const double *v, index_t len) {
  long double s = 0.0;
  for (index_t e = 0; e < len; ++e) s += v[e];
  return static_cast<double>(s);
}

// mean(x): the long double mean, refined by the mean of the residuals.
double r_mean(const std::vector<double> &x) {
  const long double n = static_cast<long double>(x.size());
  long double s = 0.0;
  for (double v : x) s += v;
  s /= n;
  // A non-finite mean skips the refinement, as an infinite s would make v - s NaN and lose the
  // infinity.
  if (std::isfinite(static_cast<double>(s))) {
    long double t = 0.0;
    for (double v : x) t += v - s;
    s += t / n;
  }
  return static_cast<double>(s);
}

// The matrix is p x p by columns, so its diagonal lies p + 1 apart: for p = 3 at offsets 0, 4 and
// 8.
std::vector<double> diagonal(const double *s, index_t p) {
  std::vector<double> d(static_cast<std::size_t>(p));
  for (index_t a = 0; a < p; ++a) d[static_cast<std::size_t>(a)] = s[a + p * a];
  return d;
}

bool positive_definite(const double *s, int p) { return eigen_positive_definite(s, p) == 1; }

// The empty groups' location, scatter and size (see partition_start.h).
void fill_empty(const double *z, index_t n, const double *w, const int *labels, int p, int g,
                StartMoments &m) {
  const index_t pp = p;
  std::vector<int> empty;
  // Emptiness goes by size, not by labels, and is settled before any group is filled.
  for (int k = 0; k < g; ++k)
    if (m.size[static_cast<std::size_t>(k)] <= 0) empty.push_back(k);
  if (empty.empty()) return;
  const double total = long_sum(m.size.data(), g);
  // far <- order(rowSums((z - t(mu[, labels]))^2), decreasing = TRUE)
  std::vector<double> d2(static_cast<std::size_t>(n));
  // Each row's squared distance to its own group's mean. Labels count from 1, hence the - 1; z
  // holds its rows n apart by column, mu its p values per group together.
  for (index_t j = 0; j < n; ++j) {
    const double *own = m.mu.data() + pp * (labels[j] - 1);
    long double s = 0.0;
    for (index_t c = 0; c < pp; ++c) {
      const double d = z[j + n * c] - own[c];
      s += d * d;
    }
    d2[static_cast<std::size_t>(j)] = static_cast<double>(s);
  }
  std::vector<index_t> far(static_cast<std::size_t>(n));
  std::iota(far.begin(), far.end(), index_t{0});
  // Stable, so that rows at equal distance keep their row order, as in R's order().
  std::stable_sort(far.begin(), far.end(), [&d2](index_t a, index_t b) {
    return d2[static_cast<std::size_t>(a)] > d2[static_cast<std::size_t>(b)];
  });
  // The i-th empty group takes the i-th farthest row, so no two share one: with groups 1 and 3
  // (0-based) empty and far = 7, 2, ..., group 1 takes row 7 and group 3 row 2. Empty groups
  // beyond n rows stay as they were.
  for (std::size_t i = 0; i < empty.size() && i < far.size(); ++i) {
    const index_t k = empty[i], row = far[i];
    for (index_t c = 0; c < pp; ++c) m.mu[static_cast<std::size_t>(c + pp * k)] = z[row + n * c];
    std::copy(m.pooled.begin(), m.pooled.end(), m.scatter.begin() + pp * pp * k);
    // total was summed before the filling, so sizes given here do not raise the mean weight. With
    // total 10, n = 10 and a row of weight 0.5, the size is 1.
    m.size[static_cast<std::size_t>(k)] = std::max(w[row], total / static_cast<double>(n));
  }
}

// Scatters of small or singular groups drawn towards the pooled one.
void borrow_pooled(int p, int g, StartMoments &m) {
  const index_t pp = p;
  const double m0 = p + 1;
  for (int k = 0; k < g; ++k) {
    const double size = m.size[static_cast<std::size_t>(k)];
    double *s = m.scatter.data() + pp * pp * k;
    // Size is tested first, so a small group borrows even when its scatter is positive definite.
    // For p = 2 and size 3 the result is (3 S + 3 pooled) / 6, an even blend; a filled group,
    // whose scatter is the pooled one already, keeps it up to rounding.
    if (size > p + 1 && positive_definite(s, p)) continue;
    for (index_t e = 0; e < pp * pp; ++e)
      s[e] = (size * s[e] + m0 * m.pooled[static_cast<std::size_t>(e)]) / (size + m0);
    if (!positive_definite(s, p)) {
      // The 1e-300 keeps a zero or negative mean variance from making the ridge negative, and
      // 1e-12 is its least value. Variances 2 and 4 give 3e-6 + 1e-12.
      const double ridge = 1e-6 * std::max(1e-300, r_mean(diagonal(s, pp))) + 1e-12;
      for (index_t a = 0; a < pp; ++a) s[a + pp * a] = s[a + pp * a] + ridge;
    }
  }
}

// structure_sigma(S, size, covariance) into the model's sigma.
void structure_scales(const Model &model, const StartMoments &m, double *sigma) {
  const int p = model.p, g = model.g;
  const index_t pp = p, block = pp * pp;
  // The diagonal and spherical cases write only the diagonals, so the off-diagonal zeros come from
  // here.
  std::fill(sigma, sigma + block * g, 0.0);
  switch (model.covtype) {
    case kCommon: {
      // Formed anew from the scatters and sizes as filled and borrowed, which m.pooled does not
      // reflect.
      const std::vector<double> pooled = size_weighted_scatter(m.scatter, m.size, p, g);
      for (index_t k = 0; k < g; ++k) std::copy(pooled.begin(), pooled.end(), sigma + block * k);
      break;
    }
    case kCommonDiagonal: {
      const std::vector<double> pooled = size_weighted_scatter(m.scatter, m.size, p, g);
      for (index_t k = 0; k < g; ++k)
        for (index_t a = 0; a < pp; ++a)
          sigma[block * k + a + pp * a] = pooled[static_cast<std::size_t>(a + pp * a)];
      break;
    }
    case kDiagonal:
      for (index_t k = 0; k < g; ++k)
        for (index_t a = 0; a < pp; ++a)
          sigma[block * k + a + pp * a] =
              m.scatter[static_cast<std::size_t>(block * k + a + pp * a)];
      break;
    case kSpherical:
      for (index_t k = 0; k < g; ++k) {
        const double v = r_mean(diagonal(m.scatter.data() + block * k, pp));
        for (index_t a = 0; a < pp; ++a) sigma[block * k + a + pp * a] = v;
      }
      break;
    default:
      std::copy(m.scatter.begin(), m.scatter.end(), sigma);
  }
}

}  // namespace

bool partition_start(const double *z, index_t n, const double *w, const int *labels,
                     const Model &model, std::vector<double> &theta) {
  if (model.skew() || model.p < 1 || model.g < 1) return false;
  const int p = model.p, g = model.g;
  StartMoments m;
  if (!start_moments(z, n, p, w, labels, g, m)) return false;
  // Filling comes first: the size and scatter it gives an empty group enter the blend in
  // borrow_pooled, and both must be done before the proportions and scales are read.
  fill_empty(z, n, w, labels, p, g, m);
  borrow_pooled(p, g, m);
  // theta gets its full size before ref takes its address, since a later reallocation would leave
  // par's pointers dangling.
  theta.assign(static_cast<std::size_t>(model.size()), 0.0);
  const ParRef par = ref(model, theta.data());
  // prop <- size / sum(size)
  const double total = long_sum(m.size.data(), g);
  // total is summed again after the filling, so the proportions add up to 1 with the filled groups
  // included: sizes 6, 3 and 1 give 0.6, 0.3 and 0.1.
  for (int k = 0; k < g; ++k) par.prop[k] = m.size[static_cast<std::size_t>(k)] / total;
  std::copy(m.mu.begin(), m.mu.end(), par.mu);
  structure_scales(model, m, par.sigma);
  if (model.heavy()) std::fill(par.dof, par.dof + g, kStartDof);
  return true;
}

}  // namespace mvmix::engine
