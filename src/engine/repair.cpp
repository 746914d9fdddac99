// repair_scales (see repair.h).
#include "engine/repair.h"

#include "kernel/cholesky_inverse.h"
#include "kernel/skew_scale.h"
#include "mvmix.h"

namespace mvmix::engine {

void repair_scales(const Model &model, double *theta, std::vector<int> &pairs) {
  const index_t p = model.p;
  if (p <= 0) return;
  const ParRef par = ref(model, theta);
  std::vector<double> linv(static_cast<std::size_t>(p * p)), work(static_cast<std::size_t>(p * p));
  std::vector<double> omega(static_cast<std::size_t>(p * p)), zero(static_cast<std::size_t>(p), 0.0);
  std::vector<int> singidx(static_cast<std::size_t>(p));
  for (index_t i = 0; i < model.g; ++i) {
    double *s = slice(par.sigma, p, i);
    double det = 0.0;
    int info = 0, nsing = 0, pi = model.p;
    inverse3_(s, linv.data(), &det, &pi, &info, &nsing, singidx.data());
    if (info != 0 || nsing <= 0) continue;
    if (model.skew() || p > 1) {
      // The working copy the densities use: upper triangle of s, zeros below.
      for (index_t c = 0; c < p; ++c)
        for (index_t r = 0; r < p; ++r) work[at(r, c, p)] = r <= c ? s[at(r, c, p)] : 0.0;
      if (model.skew()) {
        skew_scale_matrices(model.p, singidx.data(), nsing, zero.data(), work.data(), omega.data());
      } else {
        for (int t = 0; t < nsing; ++t) {
          const index_t k = singidx[t];
          for (index_t b = 0; b < p; ++b) work[at(k, b, p)] = work[at(b, k, p)] = 0.0;
          work[at(k, k, p)] = kRepairFill;
        }
      }
      for (index_t c = 0; c < p; ++c)
        for (index_t r = 0; r <= c; ++r) s[at(r, c, p)] = s[at(c, r, p)] = work[at(r, c, p)];
    } else {
      s[0] = det;  // a single variance floored as the normal and t densities floor it
    }
    for (int t = 0; t < nsing; ++t) {
      pairs.push_back(static_cast<int>(i + 1));
      pairs.push_back(singidx[t] + 1);
    }
  }
}

}  // namespace mvmix::engine
