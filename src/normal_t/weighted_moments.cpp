// Weighted location and scatter of one normal or t component.
//
// Location: mu_r = sum_j x_jr * tau_j (* wt_j) / divisor, summed in order of j.
// Scatter: for each observation, (x_jr - mu_r)(x_jc - mu_c) * weight is added
// to the upper triangle (each element accumulates in order of j), then divided
// by the component size and mirrored. An empty component gets zeros.
#include "normal_t/weighted_moments.h"

#include "kernel/colmajor.h"
#include "mixture/empty_component.h"

namespace mvmix {

void weighted_location_scatter(const double *x, int n, int p, const double *tau,
                               const double *wt, double size, double divisor, double *mu,
                               double *sigma) {
  const index_t nn = n, pp = p;
  const bool empty = is_empty(size);
  for (index_t r = 0; r < pp; ++r) {
    const double *xr = column(x, nn, r);
    double acc = 0.0;
    if (wt)
      for (index_t j = 0; j < nn; ++j) acc += xr[j] * tau[j] * wt[j];
    else
      for (index_t j = 0; j < nn; ++j) acc += xr[j] * tau[j];
    mu[r] = empty ? 0.0 : acc / divisor;
  }

  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r <= c; ++r) sigma[at(r, c, pp)] = 0.0;
  for (index_t j = 0; j < nn; ++j) {
    const double w = wt ? tau[j] * wt[j] : tau[j];
    for (index_t c = 0; c < pp; ++c) {
      const double dc = x[j + nn * c] - mu[c];
      for (index_t r = 0; r <= c; ++r)
        sigma[at(r, c, pp)] += (x[j + nn * r] - mu[r]) * dc * w;
    }
  }
  for (index_t c = 0; c < pp; ++c)
    for (index_t r = 0; r <= c; ++r) {
      const double v = empty ? 0.0 : sigma[at(r, c, pp)] / size;
      sigma[at(r, c, pp)] = v;
      sigma[at(c, r, pp)] = v;
    }
}

}  // namespace mvmix
