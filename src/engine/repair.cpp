// repair_scales (see repair.h).
#include "engine/repair.h"

#include <algorithm>

#include "kernel/cholesky_inverse.h"
#include "kernel/skew_scale.h"
#include "mvmix.h"

namespace mvmix::engine {

namespace {

// Gives the variables singidx[0 .. nsing-1] of s (p x p) no covariance and
// the variance `fill`, and their skewness 0 where delta is given.
void replace_variables(index_t p, const int *singidx, int nsing, double fill, double *s,
                       double *delta) {
  for (int t = 0; t < nsing; ++t) {
    const index_t k = singidx[t];
    for (index_t b = 0; b < p; ++b) s[at(k, b, p)] = s[at(b, k, p)] = 0.0;
    s[at(k, k, p)] = fill;
    if (delta) delta[k] = 0.0;
  }
}

void add_pairs(index_t component, const int *singidx, int nsing, std::vector<int> &pairs,
               std::size_t from) {
  for (int t = 0; t < nsing; ++t) {
    const int c = static_cast<int>(component + 1), v = singidx[t] + 1;
    bool known = false;
    for (std::size_t e = from; e + 1 < pairs.size(); e += 2)
      known = known || (pairs[e] == c && pairs[e + 1] == v);
    if (known) continue;
    pairs.push_back(c);
    pairs.push_back(v);
  }
}

// A variable's variance given all the others, as a share of its own
// variance or, where that is smaller, of the data's (1 on the engine's
// standardised data), below which a scale matrix is singular relative to
// its scale. A pooled or a component's scatter of too few observations is
// singular with every variance in range, and its factorisation may then
// succeed on the rounding error of the M-step's sums, which is of the
// data's scale: about 1e-15 of it on the data's, 1e-16 of the variance on
// a larger one. The threshold stands well above that and below the
// conditional variances of an Omega whose S is at kSkewScaleFloor, which
// the skew families keep. The smallest share is within a factor p of the
// smallest eigenvalue of the matrix taken on that scale, whatever the order
// of the variables.
constexpr double kSingularShare = 1.0e-12;

// The variable of a (p x p, p > 1) of smallest share, where that share is
// below kSingularShare (the first of equal ones); -1 where none is. With
// linv = U^-T, a^-1 = linv^T linv, so that variable k's variance given the
// others is 1 / (a^-1)_kk, with (a^-1)_kk the squared length of linv's
// column k.
int singular_variable(const double *a, const double *linv, index_t p) {
  int worst = -1;
  double least = kSingularShare;
  for (index_t k = 0; k < p; ++k) {
    double q = 0.0;
    for (index_t r = k; r < p; ++r) q += linv[at(r, k, p)] * linv[at(r, k, p)];
    const double share = 1.0 / (std::max(a[at(k, k, p)], 1.0) * q);
    if (share < least) {
      least = share;
      worst = static_cast<int>(k);
    }
  }
  return worst;
}

}  // namespace

void repair_scales(const Model &model, double *theta, std::vector<int> &pairs) {
  const index_t p = model.p;
  if (p <= 0) return;
  const ParRef par = ref(model, theta);
  std::vector<double> linv(static_cast<std::size_t>(p * p)), omega(linv.size());
  std::vector<int> singidx(static_cast<std::size_t>(p));
  InverseWork work(model.p);
  if (!work.ok()) return;
  for (index_t i = 0; i < model.g; ++i) {
    double *s = slice(par.sigma, p, i);
    double det = 0.0, logdet = 0.0;
    int info = 0, nsing = 0, pi = model.p;
    const std::size_t from = pairs.size();
    if (!model.skew()) {
      // One round for the densities' own repair, then one more for each
      // variable of a matrix that is singular relative to its scale (the
      // densities factorise it as it is): that variable is replaced as the
      // densities' repair replaces one, and the matrix factorised again.
      for (index_t round = 0; round < p; ++round) {
        inverse3_(s, linv.data(), &det, &pi, &info, &nsing, singidx.data());
        if (info != 0) break;
        if (nsing > 0) {
          // The variables' rows and columns zeroed and their variances set
          // to the repair's fill: the matrix the normal and t densities
          // factorise. It factorises without a repair (the rest of it did in
          // the repair's trial, and no variance is below the fill), so at
          // the returned parameters every density uses exactly this matrix;
          // linv is its factor's.
          if (p > 1)
            replace_variables(p, singidx.data(), nsing, kRepairFill, s, nullptr);
          else
            s[0] = det;  // a single variance floored as the densities floor it
          add_pairs(i, singidx.data(), nsing, pairs, from);
        }
        if (p == 1) break;
        const int k = singular_variable(s, linv.data(), p);
        if (k < 0) break;
        replace_variables(p, &k, 1, kRepairFill, s, nullptr);
        add_pairs(i, &k, 1, pairs, from);
      }
      continue;
    }
    // The skew families: S as the engine's densities repair it (below
    // kSkewScaleFloor), then Omega = S + delta delta^T as they repair it.
    // A variable Omega's repair replaces is a degenerate one: it is given
    // no covariance, the variance Omega's repair gives it, and no skewness,
    // so that Omega at the returned parameters needs no repair.
    double *delta = column(par.delta, p, i);
    cholesky_inverse_floor(s, linv.data(), &det, &logdet, pi, &info, &nsing, singidx.data(),
                           work, kSkewScaleFloor);
    if (info != 0) continue;
    if (nsing > 0) {
      replace_variables(p, singidx.data(), nsing, kSkewScaleFloor, s, nullptr);
      add_pairs(i, singidx.data(), nsing, pairs, from);
    }
    // Omega's rounds as the normal and t families' (a variable of an Omega
    // singular relative to its scale replaced as a degenerate one).
    for (index_t round = 0; round < p; ++round) {
      for (index_t c = 0; c < p; ++c)
        for (index_t r = 0; r < p; ++r) omega[at(r, c, p)] = s[at(r, c, p)] + delta[r] * delta[c];
      cholesky_inverse(omega.data(), linv.data(), &det, &logdet, pi, &info, &nsing, singidx.data(),
                       work, Replaced::keep_fill);
      if (info != 0) break;
      if (nsing > 0) {
        replace_variables(p, singidx.data(), nsing, p > 1 ? kRepairFill : det, s, delta);
        add_pairs(i, singidx.data(), nsing, pairs, from);
        // omega as the repair left it: the matrix whose factor is linv
        replace_variables(p, singidx.data(), nsing, p > 1 ? kRepairFill : det, omega.data(),
                          nullptr);
      }
      if (p == 1) break;
      const int k = singular_variable(omega.data(), linv.data(), p);
      if (k < 0) break;
      replace_variables(p, &k, 1, kRepairFill, s, delta);
      add_pairs(i, &k, 1, pairs, from);
    }
  }
}

}  // namespace mvmix::engine
