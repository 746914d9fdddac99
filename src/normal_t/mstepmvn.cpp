// mstepmvn_: normal M-step. Each component's location is its tau-weighted
// mean and its scale matrix the tau-weighted scatter about that mean divided
// by sumtau (zeros for an empty component); then the covariance structure.
#include "kernel/colmajor.h"
#include "mvmix.h"
#include "normal_t/weighted_moments.h"

extern "C" void mstepmvn_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *sumtau,
                          double *mu, double *sigma) {
  const mvmix::index_t nn = *n, pp = *p;
  for (mvmix::index_t i = 0; i < *g; ++i)
    mvmix::weighted_location_scatter(x, *n, *p, mvmix::column(tau, nn, i), nullptr, sumtau[i],
                                     sumtau[i], mvmix::column(mu, pp, i),
                                     mvmix::slice(sigma, pp, i));
  getcov_(sigma, sumtau, n, p, g, covtype);
}
