// mstepmvn_: normal M-step. Each component's location is its tau-weighted
// mean and its scale matrix the tau-weighted scatter about that mean divided
// by sumtau (zeros for an empty component); then the covariance structure.
#include "mvmix.h"
#include "normal_t/steps.h"
#include "normal_t/weighted_moments.h"

namespace mvmix {

void normal_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                  const double *tau, const double *sumtau, double *mu, double *sigma,
                  MStepWork *work, const ComponentSums *pass) {
  const bool diagonal = kept_scatter(*covtype) == ComponentSums::Scatter::diagonal;
  weighted_moments(x, *n, *p, *g, tau, nullptr, sumtau, sumtau, mu, sigma, work, pass, diagonal);
  getcov_(sigma, sumtau, n, p, g, covtype);
}

}  // namespace mvmix

extern "C" void mstepmvn_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *sumtau, double *mu,
                          double *sigma) {
  mvmix::normal_mstep(x, n, p, g, covtype, tau, sumtau, mu, sigma, nullptr, nullptr);
}
