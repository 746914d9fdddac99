// What the C++ benchmarks share: a wall clock, the fastest of repeated runs,
// and the simulated data (g well separated skewed clusters of n rows and p
// variables, with a starting partition that has 30% of the true labels
// redrawn).
#ifndef MVMIX_BENCH_DATA_H
#define MVMIX_BENCH_DATA_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace bench {

using Vec = std::vector<double>;

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The shortest of `reps` timings of f().
template <class F>
double fastest(int reps, F f) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const double t0 = now();
    f();
    best = std::min(best, now() - t0);
  }
  return best;
}

struct Data {
  int n, p, g;
  Vec x;
  std::vector<int> start;
};

// Cluster centres drawn with standard deviation `spread`.
inline Data make_data(int n, int p, int g, unsigned seed, double spread = 4.0) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Data d{n, p, g, Vec(static_cast<std::size_t>(n) * p), std::vector<int>(n)};
  Vec centre(static_cast<std::size_t>(p) * g);
  for (auto &c : centre) c = spread * z(rng);
  for (int j = 0; j < n; ++j) {
    const int k = static_cast<int>(u(rng) * g) % g;
    const double skew = std::fabs(z(rng));
    for (int r = 0; r < p; ++r)
      d.x[j + static_cast<std::size_t>(n) * r] =
          centre[r + static_cast<std::size_t>(p) * k] + z(rng) + (r % 2 ? 1.5 : -1.0) * skew;
    d.start[j] = u(rng) < 0.3 ? 1 + static_cast<int>(u(rng) * g) % g : 1 + k;
  }
  return d;
}

}  // namespace bench

#endif
