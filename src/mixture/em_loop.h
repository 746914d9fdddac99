// The EM iteration shared by all four families, and the fixed number of E/M
// rounds that refine a starting partition. Each family supplies its E-step
// (which writes *status and *loglik) and its M-step (the skew-t family adds
// its degrees-of-freedom update to the M-step it supplies).
#ifndef MVMIX_MIXTURE_EM_LOOP_H
#define MVMIX_MIXTURE_EM_LOOP_H

#include <cmath>

#include "kernel/rmath.h"

namespace mvmix {

// Runs up to maxit iterations, recording the E-step's log-likelihood in lk.
// Status: 0 converged (or maxit <= 0), 1 iteration limit, E-step status + 10
// on an E-step failure. From iteration min(19, maxit - 1) on, the loop stops
// when the log-likelihood has changed by less than tol relative to both the
// previous iteration and the one ten back. The limit test comes first, so the
// last permitted iteration always ends with status 1.
template <class EStep, class MStep>
void run_em(EStep estep, MStep mstep, const double *loglik, double *lk, int *status, int maxit,
            double tol) {
  for (int k = 0; k < maxit; ++k) lk[k] = 0.0;
  *status = 0;
  for (int i = 0; i < maxit; ++i) {
    estep();
    if (*status != 0) {
      *status += 10;
      return;
    }
    lk[i] = *loglik;
    mstep();
    if (i == maxit - 1) {
      *status = 1;
      return;
    }
    if (i >= Rf_imin2(19, maxit - 1)) {
      const bool vs_ten_back = std::fabs(lk[i - 10] - lk[i]) < std::fabs(tol * lk[i - 10]);
      const bool vs_previous = std::fabs(lk[i - 1] - lk[i]) < std::fabs(tol * lk[i - 1]);
      if (vs_ten_back && vs_previous) return;
    }
  }
}

// An EM loop that could not obtain its scratch ends as one whose first E-step
// reports a density failure (E-step status 2): status 12, lk cleared, the
// parameters untouched. The skew E-steps set loglik to 0 before they fail;
// `clears_loglik` keeps that.
inline void run_em_without_scratch(double *loglik, double *lk, int *status, int maxit, double tol,
                                   bool clears_loglik) {
  run_em(
      [&] {
        if (clears_loglik) *loglik = 0.0;
        *status = 2;
      },
      [] {}, loglik, lk, status, maxit, tol);
}

// status = 0, then maxit rounds of E-step and M-step; an E-step failure stops
// the rounds with the E-step's own status (no offset).
template <class EStep, class MStep>
void run_init_rounds(EStep estep, MStep mstep, int *status, int maxit) {
  *status = 0;
  for (int i = 0; i < maxit; ++i) {
    estep();
    if (*status != 0) return;
    mstep();
  }
}

}  // namespace mvmix

#endif
