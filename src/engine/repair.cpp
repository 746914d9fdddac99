// repair_scales (see repair.h).
#include "engine/repair.h"

#include "kernel/cholesky_inverse.h"
#include "mvmix.h"

namespace mvmix::engine {

void repair_scales(const Model &model, double *theta, std::vector<int> &pairs) {
  const index_t p = model.p;
  if (p <= 0) return;
  const ParRef par = ref(model, theta);
  std::vector<double> linv(static_cast<std::size_t>(p * p));
  std::vector<int> singidx(static_cast<std::size_t>(p));
  for (index_t i = 0; i < model.g; ++i) {
    double *s = slice(par.sigma, p, i);
    double det = 0.0;
    int info = 0, nsing = 0, pi = model.p;
    inverse3_(s, linv.data(), &det, &pi, &info, &nsing, singidx.data());
    if (info != 0 || nsing <= 0) continue;
    if (p > 1) {
      // The variables' rows and columns zeroed and their variances set to
      // the repair's fill: the matrix the normal and t densities factorise.
      // It factorises without a repair (the rest of it did in the repair's
      // trial, and no variance is below the fill), so at the returned
      // parameters every density, the skew ones included (which form
      // Omega from it as it is), uses exactly this matrix.
      for (int t = 0; t < nsing; ++t) {
        const index_t k = singidx[t];
        for (index_t b = 0; b < p; ++b) s[at(k, b, p)] = s[at(b, k, p)] = 0.0;
        s[at(k, k, p)] = kRepairFill;
      }
    } else {
      s[0] = det;  // a single variance floored as the densities floor it
    }
    for (int t = 0; t < nsing; ++t) {
      pairs.push_back(static_cast<int>(i + 1));
      pairs.push_back(singidx[t] + 1);
    }
  }
}

}  // namespace mvmix::engine
