// getdof_: per-component degrees-of-freedom update. Each component's equation
// Tequ with coefficients (sumtau/n, dofterm/n) is solved on [2.0001, dofmax]
// by the Brent zero finder (tolerance 0.001, at most 30 iterations). Fallbacks:
// 4 for a component with sumtau below 2 (or NaN); dofmax when the search did
// not converge to a bracket of at most 1e-4, or the root is not above 2.0001.
#include "kernel/colmajor.h"
#include "mvmix.h"

extern "C" void getdof_(const int *n, const int *g, const double *sumtau, const double *dofterm,
                        double *dof, const double *dofmax) {
  const double nn = static_cast<double>(*n);
  const double lower = 2.0001;
  for (mvmix::index_t i = 0; i < *g; ++i) {
    if (!(sumtau[i] >= 2)) {
      dof[i] = 4.0;
      continue;
    }
    double coef[2] = {sumtau[i] / nn, dofterm[i] / nn};
    double ztol = 0.001;
    int zmaxit = 30;
    double root = 0.0;
    Zeroin_(&lower, dofmax, Tequ, coef, &ztol, &zmaxit, &root);
    dof[i] = root;
    if ((zmaxit < 0 && ztol > 0.0001) || !(root > lower)) dof[i] = *dofmax;
  }
}
