// The engine's M-step (see mstep.h).
#include "engine/mstep.h"

#include <cmath>
#include <vector>

#include "engine/dof_update.h"
#include "engine/sums.h"

namespace mvmix::engine {

namespace {

// M of one component (full p x p) from its sums and its m, delta.
void residual_scatter(const SumsLayout &l, const double *cs, const double *m, const double *delta,
                      double *out) {
  // Only the upper triangle (r <= s) is computed, as the packed XXa stores it, and each value is
  // written to both halves, so out is exactly symmetric.
  const index_t p = l.p;
  const double a = cs[SumsLayout::kA], b = cs[SumsLayout::kB], c = cs[SumsLayout::kC];
  const double *xa = cs + l.xa(), *xb = cs + l.xb(), *xx = cs + l.xx();
  for (index_t s = 0; s < p; ++s)
    for (index_t r = 0; r <= s; ++r) {
      // The sums are expanded about m without another pass over the data. For p = 1, A = 2, Xa =
      // 4, XXa = 10 and m = 2 this gives 10 - 8 - 8 + 8 = 2.
      double v = xx[SumsLayout::packed_at(r, s)] - xa[r] * m[s] - m[r] * xa[s] + a * m[r] * m[s];
      if (delta) {
        const double er = xb[r] - b * m[r], es = xb[s] - b * m[s];
        v += -er * delta[s] - delta[r] * es + c * delta[r] * delta[s];
      }
      out[at(r, s, p)] = v;
      out[at(s, r, p)] = v;
    }
}

// Writes the scale matrix of one structure into sigma (p x p) from the
// scatter mat with divisor div.
void scale_from(int covtype, index_t p, const double *mat, double div, double *sigma) {
  const bool diagonal_only = covtype == kCommonDiagonal || covtype == kDiagonal;
  double tr = 0.0;
  for (index_t r = 0; r < p; ++r) tr += mat[at(r, r, p)];
  for (index_t s = 0; s < p; ++s)
    for (index_t r = 0; r < p; ++r) {
      double v;
      // The trace is spread evenly over the p variances: diagonal entries 2 and 4 with div = 3
      // give 6 / (2 * 3) = 1 for both.
      if (covtype == kSpherical)
        v = r == s ? tr / (static_cast<double>(p) * div) : 0.0;
      else if (diagonal_only)
        v = r == s ? mat[at(r, s, p)] / div : 0.0;
      else
        v = mat[at(r, s, p)] / div;
      sigma[at(r, s, p)] = v;
    }
}

}  // namespace

// Component weights are checked before theta_out is touched; a failure found later leaves it
// partly written, so its contents count only when the status is kOk.
MStepResult mstep(const Model &model, const double *sums, const double *theta_in,
                  double *theta_out, const StepOptions &options) {
  MStepResult res;
  const SumsLayout l(model.p, model.g);
  const index_t p = model.p, g = model.g;
  const ParView in = view(model, theta_in);
  const ParRef out = ref(model, theta_out);
  const double total = sums[kSumsWeight];
  for (index_t i = 0; i < g; ++i) {
    const double s0 = sums[l.component(i) + SumsLayout::kS0];
    // The negated comparisons also catch NaN, which is then reported as kFailure, not kEmpty. The
    // second test keeps S0 usable as a divisor even when min_size is zero or negative.
    if (!(s0 >= options.min_size) || !(s0 > 0)) {
      res.status = std::isfinite(s0) ? kEmpty : kFailure;
      res.component = static_cast<int>(i + 1);
      return res;
    }
  }
  if (!(total > 0) || !std::isfinite(total)) {
    res.status = kFailure;
    return res;
  }

  std::vector<double> m(static_cast<std::size_t>(p)), scatter(static_cast<std::size_t>(p * p));
  std::vector<double> common(static_cast<std::size_t>(p * p), 0.0);
  const bool pooled = model.covtype == kCommon || model.covtype == kCommonDiagonal;
  for (index_t i = 0; i < g; ++i) {
    const double *cs = sums + l.component(i);
    const double s0 = cs[SumsLayout::kS0], a = cs[SumsLayout::kA];
    const double *xa = cs + l.xa(), *xb = cs + l.xb();
    double *delta = model.skew() ? column(out.delta, p, i) : nullptr;
    if (model.skew()) {
      const double b = cs[SumsLayout::kB], c = cs[SumsLayout::kC];
      // Determinant of the 2 x 2 system, solved by Cramer's rule. A = 2, B = 1, C = 3, Xa = Xb = 5
      // give det = 5, m = (15 - 5) / 5 = 2 and delta = (10 - 5) / 5 = 1.
      const double det = a * c - b * b;
      if (!(det > 0) || !std::isfinite(det)) {
        res.status = kFailure;
        return res;
      }
      for (index_t r = 0; r < p; ++r) {
        m[r] = (c * xa[r] - b * xb[r]) / det;
        delta[r] = (a * xb[r] - b * xa[r]) / det;
      }
    } else {
      if (!(a > 0)) {
        res.status = kFailure;
        return res;
      }
      for (index_t r = 0; r < p; ++r) m[r] = xa[r] / a;
    }
    const double *c_in = column(in.mu, p, i);
    double *mu = column(out.mu, p, i);
    for (index_t r = 0; r < p; ++r) mu[r] = c_in[r] + m[r];
    out.prop[i] = s0 / total;

    // Takes the offset m, not mu, because the sums are centred at the input location.
    residual_scatter(l, cs, m.data(), delta, scatter.data());
    if (pooled)
      for (index_t e = 0; e < p * p; ++e) common[e] += scatter[e];
    else
      scale_from(model.covtype, p, scatter.data(), s0, slice(out.sigma, p, i));

    if (model.heavy()) {
      const double nu = in.dof[i];
      out.dof[i] = options.fix_dof
                       ? nu
                       : dof_update(cs[SumsLayout::kDnu] / s0, options.dof_lower, options.dof_upper);
    }
  }
  // Pooled scales must wait until every component has added its scatter. Scatters 6 and 2 with
  // total weight 4 give each component the variance 2.
  if (pooled)
    for (index_t i = 0; i < g; ++i) scale_from(model.covtype, p, common.data(), total, slice(out.sigma, p, i));

  // Catches overflow or NaN from any step above, including the degrees of freedom.
  for (index_t e = 0; e < model.size(); ++e)
    if (!std::isfinite(theta_out[e])) {
      res.status = kFailure;
      return res;
    }
  return res;
}

}  // namespace mvmix::engine
