// estepmvn_: normal E-step. Log-densities into tau, posteriors and loglik as
// gettau_ gives them with the incoming proportions, then the component sizes
// sumtau and the new proportions (0 for an empty component). Status 2:
// density failure, 3: posterior failure; the sums and prop are then
// untouched. One blocked pass over the rows (symmetric_estep).
#include "mvmix.h"
#include "normal_t/estep.h"

extern "C" void estepmvn_(const double *x, const int *n, const int *p, const int *g, double *prop,
                          const double *mu, const double *sigma, double *tau, double *sumtau,
                          double *loglik, int *status) {
  mvmix::EStepWork work(*p, *g, mvmix::SymmetricFamily::normal, false);
  if (!work.ok()) {
    *status = 2;  // the density routine's scratch
    return;
  }
  mvmix::symmetric_estep(x, *n, *p, *g, prop, mu, sigma, nullptr, tau, nullptr, sumtau, nullptr,
                         nullptr, loglik, status, work);
}
