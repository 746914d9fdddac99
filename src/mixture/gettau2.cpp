// gettau2_: gettau_ that blanks instead of failing. A row with no usable
// component becomes a zero row (loglik unchanged for it); with g > 1, a row
// whose largest posterior is below 0.8 is also set to zero after it has been
// added to loglik. Status 7 as in gettau_; status 6 is never set.
#include <cmath>

#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "mixture/posterior_row.h"
#include "mvmix.h"

namespace {

void zero_row(double *den, mvmix::index_t n, mvmix::index_t g, mvmix::index_t j) {
  for (mvmix::index_t k = 0; k < g; ++k) den[j + n * k] = 0.0;
}

}  // namespace

extern "C" void gettau2_(double *den, const double *prop, double *loglik, const int *n,
                         const int *g, int *status) {
  *status = 0;
  *loglik = 0.0;
  if (*n <= 0) return;
  mvmix::Scratch<double> b(mvmix::count(*g));
  if (!b.ok()) {
    *status = MVMIX_STATUS_NOMEM;
    return;
  }
  const mvmix::index_t nn = *n, gg = *g;
  for (mvmix::index_t j = 0; j < nn; ++j) {
    double s = 0.0, sum = 0.0;
    if (mvmix::posterior_row(den, prop, *n, *g, j, b.get(), &s, &sum)) {
      *loglik = (std::log(sum) + s) + *loglik;
      if (sum < 1.0) {
        *status = 7;
        return;
      }
      mvmix::store_posterior_row(den, *n, *g, j, b.get(), sum);
    } else {
      zero_row(den, nn, gg, j);
    }
    if (gg > 1) {
      double best = den[j];
      for (mvmix::index_t k = 1; k < gg; ++k)
        if (den[j + nn * k] > best) best = den[j + nn * k];
      if (best < 0.8) zero_row(den, nn, gg, j);
    }
  }
}
