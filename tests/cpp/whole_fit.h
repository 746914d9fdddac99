// A whole fit through vardofit1 on arrays owned by one object, for tests that
// run many fits (concurrency, degenerate data): every general slot sized for
// (n, p, g) as the argument list gives it, and a small data generator.
#ifndef MVMIX_TESTS_WHOLE_FIT_H
#define MVMIX_TESTS_WHOLE_FIT_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "mvmix.h"

namespace mvmix_test {

// Deterministic normal deviates (xorshift and Box-Muller), so that every run
// and every thread sees the same data.
class Deviates {
 public:
  explicit Deviates(std::uint64_t seed) : s_(seed * 2654435761u + 1) {}
  double uniform() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return (static_cast<double>(s_ >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::uint64_t s_;
};

// n x p data from g well separated groups (group k centred at 4k in every
// variable, with a right skew), observation j in group j % g; the matching
// starting partition.
struct Sample {
  int n, p, g;
  std::vector<double> x;
  std::vector<int> clust;
};

inline Sample grouped_sample(int n, int p, int g, std::uint64_t seed) {
  Deviates d(seed);
  Sample s{n, p, g, std::vector<double>(static_cast<std::size_t>(n) * p),
           std::vector<int>(static_cast<std::size_t>(n))};
  for (int j = 0; j < n; ++j) {
    const int k = j % g;
    s.clust[j] = k + 1;
    const double skew = std::fabs(d.normal());
    for (int v = 0; v < p; ++v) s.x[j + static_cast<std::size_t>(n) * v] = 4.0 * k + d.normal() + skew;
  }
  return s;
}

// The arrays of one vardofit1 call and its outcome.
struct WholeFit {
  WholeFit(int n_, int p_, int g_, int family_, int covtype_, int maxit_ = 200)
      : n(n_), p(p_), g(g_), family(family_), covtype(covtype_), maxit(maxit_),
        prop(g), mu(static_cast<std::size_t>(p) * g), sigma(static_cast<std::size_t>(p) * p * g),
        dof(g), delta(static_cast<std::size_t>(p) * g), tau(static_cast<std::size_t>(n) * g),
        ework1(tau.size()), ework2(tau.size()), ework3(tau.size()), ework4(tau.size()),
        sumtau(g), esum1(g), esum2(g), esum3(g), lk(maxit_ > 0 ? maxit_ : 0), clust(n) {}

  void run(const std::vector<double> &x, const std::vector<int> &start) {
    clust = start;
    double spare = 0.0;
    vardofit1(x.data(), &n, &p, &g, &covtype, &family, prop.data(), mu.data(), sigma.data(),
              dof.data(), delta.data(), tau.data(), ework1.data(), ework2.data(), ework3.data(),
              ework4.data(), sumtau.data(), esum1.data(), esum2.data(), esum3.data(), &spare,
              &spare, &spare, &loglik, lk.data(), &aic, &bic, clust.data(), &status, &maxit, &tol,
              &initmaxit);
  }

  // The fitted parameters of the family (the arrays the family writes).
  std::vector<double> parameters() const {
    std::vector<double> v(prop);
    v.insert(v.end(), mu.begin(), mu.end());
    v.insert(v.end(), sigma.begin(), sigma.end());
    if (family == 2 || family == 4) v.insert(v.end(), dof.begin(), dof.end());
    if (family == 3 || family == 4) v.insert(v.end(), delta.begin(), delta.end());
    return v;
  }

  int n, p, g, family, covtype, maxit;
  int initmaxit = 5;
  double tol = 1e-8;
  std::vector<double> prop, mu, sigma, dof, delta, tau, ework1, ework2, ework3, ework4;
  std::vector<double> sumtau, esum1, esum2, esum3, lk;
  std::vector<int> clust;
  double loglik = 0.0, aic = 0.0, bic = 0.0;
  int status = -1;
};

}  // namespace mvmix_test

#endif
