// ddmix: n x g component log-densities of any family, by forwarding to the
// family's density routine. status is neither set nor translated: the normal
// and t densities write it only on failure (5), the skew densities always
// (0, 11 or 22). An unknown family code leaves den and status as they were.
#include "mvmix.h"

extern "C" void ddmix(const double *x, const int *n, const int *p, const int *g,
                      const int *family, const double *mu, const double *sigma,
                      const double *dof, const double *delta, double *den, int *status) {
  switch (*family) {
    case 1: denmvn_(x, n, p, g, mu, sigma, den, status); break;
    case 2: denmvt(x, n, p, g, mu, sigma, dof, den, status); break;
    case 3: denmsn_(x, n, p, g, mu, sigma, delta, den, status); break;
    case 4: denmst_(x, n, p, g, mu, sigma, dof, delta, den, status); break;
    default: break;
  }
}
