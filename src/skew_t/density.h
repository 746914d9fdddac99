// Skew-t log-densities and conditional moments, shared by denmst_, denmst2_
// and denmst3_.
#ifndef MVMIX_SKEW_T_DENSITY_H
#define MVMIX_SKEW_T_DENSITY_H

#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"
#include "kernel/scratch.h"
#include "kernel/skew_scale.h"

namespace mvmix {

// The conditional expectations the EM iteration needs besides the
// log-densities (all n x g). ew, dofcontrib, ewu and ewu2 go together; eu is
// written only when it is not null. dofflag[i] = 3 stores column i of
// dofcontrib as 0 without computing it.
struct SkewTMoments {
  double *ew;
  double *dofcontrib;
  double *ewu;
  double *ewu2;
  double *eu;
  const int *dofflag;
};

// The factors of every component (inverse factors of S and of Omega, their
// products with delta and the per-component constants), obtained once per
// call, and the buffers of one block of rows. Sized from p, g and the block
// length, never from n.
class SkewTDensity {
 public:
  // repair: how S is repaired (the engine's floor, or the density
  // routines' 1e-4; see skew_scale.h).
  SkewTDensity(int p, int g, bool moments,
               SkewScaleRepair repair = SkewScaleRepair::library);
  bool ok() const;

  // Prepares components 0, 1, ... in turn; returns how many were done before
  // the first failure (g when none fails), with *status set to its code (11
  // or 22) or left alone.
  int prepare(const double *sigma, const double *dof, const double *delta, int *status);

  // Takes the factors and constants of the components `from` has prepared
  // (an object of the same p, g and moments), so that several objects, one
  // per worker thread, share one preparation; their block buffers stay their
  // own.
  void copy_prepared(const SkewTDensity &from);

  // Log-densities of rows j0 .. j0+rows-1 (rows <= block()) under component
  // i (prepared) into den[j0 + n i ...]; with moments (the object made with
  // moments) the conditional expectations at the same places.
  void block_density(const double *x, index_t n, const double *mu, index_t i, index_t j0,
                     index_t rows, double *den, const SkewTMoments *moments);

  index_t block() const { return block_; }

  // After block_density, for the rows of that block: dO = y^T Omega^-1 y and
  // the t distribution function's argument s = q sqrt(K m / (nu + dO)).
  const double *block_omega_distance() const { return d_o_.get(); }
  const double *block_t_argument() const { return q_.get(); }

  // What one component contributes to every observation's terms.
  struct Component {
    double nu, m, c, k, sqrt_k, s2_factor;
    double g1, g2, digamma_half_m;  // used by the moments only
  };

 private:
  // The p x p matrices are obtained first; when they cannot be had, nothing
  // else is asked for (room_ false: every other buffer is sized 0).
  std::size_t if_room(std::size_t k) const { return room_ ? k : 0; }
  int p_, g_;
  SkewScaleRepair repair_;
  index_t block_;
  int prepared_ = 0;
  Scratch<double> s_, omega_, linv_s_, linv_o_;  // p x p (the factors per component)
  bool room_;
  InverseWork inv_;
  Scratch<double> o_delta_, s_delta_;  // per component
  Scratch<Component> comp_;
  Scratch<unsigned char> diag_s_, diag_o_;
  Scratch<double> y_, z_, d_o_, q_, d_s_, r_, t_, t2_, lt_, lu_, l2t_;  // one block
  Scratch<int> singidx_;
};

// Sets *status to 0 and fills den (n x g) with the skew-t component
// log-densities and, when moments is not null, the conditional expectations.
// Stops at the failing component with status 11 (the repaired scale matrix
// would not factorise), 22 (the scale matrix plus the skewness outer product
// would not factorise) or MVMIX_STATUS_NOMEM (no scratch memory); earlier
// columns are then complete and later ones untouched. g <= 0 writes nothing
// but the status.
void skew_t_density(const double *x, int n, int p, int g, const double *mu,
                    const double *sigma, const double *dof, const double *delta, double *den,
                    const SkewTMoments *moments, int *status);

}  // namespace mvmix

#endif
