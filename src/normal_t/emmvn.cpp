// emmvn_: EM iteration for a normal mixture from the given starting values,
// with the log-likelihood trace in lk (see run_em for the stopping rule).
// Each iteration is estepmvn_ then mstepmvn_; the E-step's pass over the
// rows also forms the M-step's location sums (the same sums, formed once).
#include "kernel/scratch.h"
#include "mixture/em_loop.h"
#include "mvmix.h"
#include "normal_t/estep.h"
#include "normal_t/steps.h"

extern "C" void emmvn_(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, double *prop, double *mu, double *sigma, double *tau,
                       double *sumtau, double *loglik, double *lk, int *status, const int *maxit,
                       const double *tol) {
  mvmix::Scratch<double> location(mvmix::count(*p) * mvmix::count(*g));
  bool have = false;
  mvmix::run_em(
      [&] {
        have = mvmix::symmetric_estep(
            x, *n, *p, *g, prop, mu, sigma, nullptr, tau, nullptr, sumtau, nullptr, nullptr, loglik,
            status, mvmix::SymmetricFamily::normal, location.ok() ? location.get() : nullptr);
      },
      [&] {
        mvmix::normal_mstep(x, n, p, g, covtype, tau, sumtau, mu, sigma,
                            have ? location.get() : nullptr);
      },
      loglik, lk, status, *maxit, *tol);
}
