// Log-densities of skew-normal components, shared by denmsn_, denmsn2_ and
// the E-step, which converts each block of rows to posteriors while it is in
// cache.
#ifndef MVMIX_SKEW_NORMAL_DENSITY_H
#define MVMIX_SKEW_NORMAL_DENSITY_H

#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "kernel/skew_scale.h"

namespace mvmix {

// The factors of every component (inverse factor F of Omega = S + delta
// delta^T, a = F delta, sqrt(1 - a.a) and the constant term), obtained once
// per call, and the buffers of one block of rows. Sized from p, g and the
// block length, never from n.
class SkewNormalDensity {
 public:
  // repair: how S is repaired (the engine's floor, or the density
  // routines' 1e-4; see skew_scale.h).
  SkewNormalDensity(int p, int g, SkewScaleRepair repair = SkewScaleRepair::library);
  bool ok() const;

  // Prepares components 0, 1, ... in turn; returns how many were done before
  // the first failure (g when none fails), with *status set to that
  // failure's code (11: the repaired scale matrix, 22: scale plus skewness
  // outer product would not factorise) or left alone.
  int prepare(const double *sigma, const double *delta, int *status);

  // Takes the factors and constants of the components `from` has prepared
  // (an object of the same p and g), so that several objects, one per worker
  // thread, share one preparation; their block buffers stay their own.
  void copy_prepared(const SkewNormalDensity &from);

  // Log-densities of rows j0 .. j0+rows-1 (rows <= block()) under component
  // i (prepared) into den[j0 + n i ...]; with eu not null also the latent
  // moments into eu and eu2 at the same places.
  void block_density(const double *x, index_t n, const double *mu, index_t i, index_t j0,
                     index_t rows, double *den, double *eu, double *eu2);

  index_t block() const { return block_; }

 private:
  // The p x p matrices are obtained first; when they cannot be had, nothing
  // else is asked for (room_ false: every other buffer is sized 0).
  std::size_t if_room(std::size_t k) const { return room_ ? k : 0; }
  int p_, g_;
  SkewScaleRepair repair_;
  index_t block_;
  int prepared_ = 0;
  Scratch<double> s_, omega_, linv_;  // linv: per component
  bool room_;
  InverseWork inv_;
  Scratch<double> a_, cst_, t_, sd_;  // per component: a, c, t, s
  Scratch<double> y_, z_, d_, m_, q_, r_, cdf_, pdf_;     // one block
  Scratch<unsigned char> diagonal_;
  Scratch<int> singidx_;
};

// Fills den (n x g) with component log-densities and, when eu and eu2 are not
// null, the first two conditional moments of the latent skewing variable
// (n x g each). Sets *status to 0, then on failure to 11 (inversion of the
// repaired scale matrix), 22 (inversion of scale plus skewness outer
// product) or MVMIX_STATUS_NOMEM, stopping at the failing component.
void skew_normal_density(const double *x, int n, int p, int g, const double *mu,
                         const double *sigma, const double *delta, double *den, double *eu,
                         double *eu2, int *status);

}  // namespace mvmix

#endif
