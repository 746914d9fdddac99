// Log-densities of normal and t components, shared by denmvn_, denmvt,
// denmvt2_ and the E-steps, which convert each block of rows to posteriors
// while it is in cache.
#ifndef MVMIX_NORMAL_T_DENSITY_H
#define MVMIX_NORMAL_T_DENSITY_H

#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"
#include "kernel/scratch.h"

namespace mvmix {

enum class SymmetricFamily { normal, t };

// The factors of every component (inverse factor of the scale matrix and
// the constant term), obtained once per call, and the buffers of one block
// of rows. Sized from p, g and the block length, never from n.
class SymmetricDensity {
 public:
  SymmetricDensity(int p, int g, SymmetricFamily family);
  bool ok() const;

  // Inverts the scale matrices of components 0, 1, ... in turn and forms
  // their constants; returns how many were done before the first inversion
  // failure (g when none fails).
  int prepare(const double *sigma, const double *dof);

  // Takes the factors and constants of the components `from` has prepared
  // (an object of the same p, g and family), so that several objects, one
  // per worker thread, share one preparation; their block buffers stay their
  // own.
  void copy_prepared(const SymmetricDensity &from);

  // Log-densities of rows j0 .. j0+rows-1 (rows <= block()) under component
  // i (prepared), into den[j0 + n i ...]; for the t family with wt not null
  // also the weights (p + nu) / (d + nu) into wt[j0 + n i ...].
  void block_density(const double *x, index_t n, const double *mu, index_t i, index_t j0,
                     index_t rows, double *den, double *wt);

  index_t block() const { return block_; }
  SymmetricFamily family() const { return family_; }

 private:
  int p_, g_;
  SymmetricFamily family_;
  index_t block_;
  int prepared_ = 0;
  InverseWork inv_;
  Scratch<double> linv_, cst_, nu_, y_, d_, u_;
  Scratch<unsigned char> diagonal_;  // per component: linv is diagonal
  Scratch<int> singidx_;
};

// Fills den (n x g) with component log-densities; for the t family also wt
// (n x g) with the weights (p + nu) / (d + nu) when wt is not null. Writes
// *status only on failure: 5 when an inversion fails (the columns of the
// components before it are complete), MVMIX_STATUS_NOMEM when scratch
// cannot be obtained.
void symmetric_density(const double *x, int n, int p, int g, const double *mu, const double *sigma,
                       const double *dof, double *den, double *wt, SymmetricFamily family,
                       int *status);

}  // namespace mvmix

#endif
