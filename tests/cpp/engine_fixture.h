// Small fixtures of the engine tests: a two-group sample with skewed groups
// and starting parameter vectors of every family and scale structure.
#ifndef MVMIX_TESTS_ENGINE_FIXTURE_H
#define MVMIX_TESTS_ENGINE_FIXTURE_H

#include <cmath>
#include <random>
#include <vector>

#include "engine/model.h"

namespace mvmix_test {

struct EngineSample {
  int n, p;
  std::vector<double> x;  // n x p
  std::vector<int> group;
};

// Rows 0 .. n/2-1 around 0, the rest around 3, each variable skewed (an
// exponential part) in one direction.
inline EngineSample engine_sample(int n, int p, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z;
  std::exponential_distribution<double> e(1.0);
  EngineSample s{n, p, std::vector<double>(static_cast<std::size_t>(n) * p), std::vector<int>(n)};
  for (int j = 0; j < n; ++j) {
    const int k = j < n / 2 ? 0 : 1;
    s.group[j] = k;
    for (int r = 0; r < p; ++r)
      s.x[j + static_cast<std::size_t>(n) * r] = 3.0 * k + 0.6 * z(gen) + (k ? -1.0 : 1.0) * e(gen);
  }
  return s;
}

// Start from the two groups: proportions, means, covariances of the
// structure, skewness 0.5 in every variable (skew families, with the means
// moved back), dof 8.
inline std::vector<double> engine_start(const EngineSample &s, const mvmix::engine::Model &m) {
  using namespace mvmix::engine;
  std::vector<double> theta(static_cast<std::size_t>(m.size()), 0.0);
  const int n = s.n, p = s.p, g = m.g;
  std::vector<double> cnt(g, 0.0), mean(static_cast<std::size_t>(p) * g, 0.0);
  std::vector<double> cov(static_cast<std::size_t>(p) * p * g, 0.0);
  for (int j = 0; j < n; ++j) {
    const int k = s.group[j] % g;
    cnt[k] += 1;
    for (int r = 0; r < p; ++r) mean[r + p * k] += s.x[j + static_cast<std::size_t>(n) * r];
  }
  for (int k = 0; k < g; ++k)
    for (int r = 0; r < p; ++r) mean[r + p * k] /= cnt[k];
  for (int j = 0; j < n; ++j) {
    const int k = s.group[j] % g;
    for (int r = 0; r < p; ++r)
      for (int c = 0; c < p; ++c)
        cov[r + p * c + p * p * k] += (s.x[j + static_cast<std::size_t>(n) * r] - mean[r + p * k]) *
                                      (s.x[j + static_cast<std::size_t>(n) * c] - mean[c + p * k]) /
                                      (cnt[k] - 1);
  }
  const ParRef par = ref(m, theta.data());
  for (int k = 0; k < g; ++k) {
    par.prop[k] = cnt[k] / n;
    for (int r = 0; r < p; ++r) {
      const double d = m.skew() ? 0.5 : 0.0;
      par.mu[r + p * k] = mean[r + p * k] - d * std::sqrt(2 / M_PI);
      if (m.skew()) par.delta[r + p * k] = d;
    }
    for (int e = 0; e < p * p; ++e) {
      const int r = e % p, c = e / p;
      double v = cov[e + p * p * k];
      if (m.covtype == kCommon || m.covtype == kCommonDiagonal) {
        v = 0;
        for (int t = 0; t < g; ++t) v += cnt[t] / n * cov[e + p * p * t];
      }
      if (m.covtype == kCommonDiagonal || m.covtype == kDiagonal) v = r == c ? v : 0.0;
      if (m.covtype == kSpherical) {
        double tr = 0;
        for (int t = 0; t < p; ++t) tr += cov[t * (p + 1) + p * p * k];
        v = r == c ? tr / p : 0.0;
      }
      par.sigma[e + p * p * k] = v;
    }
    if (m.heavy()) par.dof[k] = 8.0;
  }
  return theta;
}

inline mvmix::engine::Model engine_model(int family, int covtype, int p, int g) {
  mvmix::engine::Model m;
  m.family = family;
  m.covtype = covtype;
  m.p = p;
  m.g = g;
  return m;
}

}  // namespace mvmix_test

#endif
