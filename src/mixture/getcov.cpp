// getcov_: imposes the covariance structure on the p x p x g scale matrices.
//   1 common full matrix    (sum_k sumtau_k sigma_k) / n in every component
//   2 common diagonal       the diagonal of that pooled matrix
//   3 unrestricted          no change (also any unknown code)
//   4 component diagonals   off-diagonal elements set to 0
//   5 component spherical   diagonal, each entry trace(sigma_k) / p
// The pooled sums read only upper triangles; component 0 receives the result
// and is then copied into the others.
#include <cstring>

#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mvmix.h"

using mvmix::at;
using mvmix::index_t;
using mvmix::slice;

namespace {

void pool(double *sigma, const double *sumtau, double n, index_t p, index_t g, bool diagonal) {
  for (index_t c = 0; c < p; ++c)
    for (index_t r = 0; r <= c; ++r) {
      double s = 0.0;
      for (index_t k = 0; k < g; ++k) s += sumtau[k] * slice(sigma, p, k)[at(r, c, p)];
      sigma[at(r, c, p)] = s / n;
      sigma[at(c, r, p)] = s / n;
    }
  if (diagonal)
    for (index_t c = 0; c < p; ++c)
      for (index_t r = 0; r < p; ++r)
        if (r != c) sigma[at(r, c, p)] = 0.0;
  const std::size_t bytes = static_cast<std::size_t>(p * p) * sizeof(double);
  for (index_t k = 1; k < g; ++k) std::memcpy(slice(sigma, p, k), sigma, bytes);
}

void diagonalise(double *sigma, index_t p, index_t g, bool spherical) {
  for (index_t k = 0; k < g; ++k) {
    double *s = slice(sigma, p, k);
    for (index_t c = 0; c < p; ++c)
      for (index_t r = 0; r < p; ++r)
        if (r != c) s[at(r, c, p)] = 0.0;
    if (spherical) {
      double trace = 0.0;
      for (index_t r = 0; r < p; ++r) trace += s[at(r, r, p)];
      const double m = trace / static_cast<double>(p);
      for (index_t r = 0; r < p; ++r) s[at(r, r, p)] = m;
    }
  }
}

}  // namespace

extern "C" void getcov_(double *sigma, const double *sumtau, const int *n, const int *p,
                        const int *g, const int *covtype) {
  if (*p <= 0 || *g <= 0) return;
  switch (*covtype) {
    case 1:
    case 2:
      pool(sigma, sumtau, static_cast<double>(*n), *p, *g, *covtype == 2);
      break;
    case 4:
    case 5:
      diagonalise(sigma, *p, *g, *covtype == 5);
      break;
    default:
      break;
  }
}
