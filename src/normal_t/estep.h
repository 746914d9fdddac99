// The normal and t E-steps in one pass over the rows: each block of rows
// gets its log-densities under every component, is converted to posteriors
// while it is in cache, and is added to the component sums.
#ifndef MVMIX_NORMAL_T_ESTEP_H
#define MVMIX_NORMAL_T_ESTEP_H

#include "kernel/scratch.h"
#include "mixture/posterior_block.h"
#include "normal_t/component_sums.h"
#include "normal_t/density.h"
#include "threads/row_tasks.h"

namespace mvmix {

// Scratch of one E-step for p variables and g components, obtained once (by
// the exported E-step, or by a loop for all its iterations); with_pass_sums
// adds room for the sums of the following M-step (below), with the scatter
// sums that its covariance structure keeps (pass_scatter).
struct EStepWork {
  EStepWork(int p, int g, SymmetricFamily family, bool with_pass_sums,
            ComponentSums::Scatter pass_scatter = ComponentSums::Scatter::none);
  bool ok() const;
  // The sums of the last E-step that returned true.
  const ComponentSums &pass_sums() const { return pass_sums_; }

  SymmetricDensity dens_;
  PosteriorWork post_;
  // Per component (g rounded up to a multiple of four, the lanes of the
  // sums): sum tau, sum tau wt, sum (log wt - wt) tau; log wt of four
  // components' block; every component's number and its location sums.
  Scratch<double> sums_, logw_;
  Scratch<index_t> all_;
  ComponentSums pass_sums_;
  bool with_pass_;
  ComponentSums::Scatter pass_scatter_;

  // The threaded pass (samples of threaded_rows): the block buffers of every
  // worker but the calling thread, and the partial sums of the tasks of one
  // round; obtained on the first threaded E-step.
  struct Worker {
    Worker(int p, int g, SymmetricFamily family);
    bool ok() const;
    SymmetricDensity dens;
    PosteriorWork post;
    Scratch<double> logw;
  };
  struct Slot {
    Slot(int p, int g, bool with_pass);
    bool ok() const;
    ComponentSums sums;
    Scratch<double> acc;  // as sums_
    double loglik = 0.0;
    bool failed = false;
  };
  int p_, g_;
  SymmetricFamily family_;
  Several<Worker> workers_;
  Several<Slot> slots_;
};

// The E-step of estepmvn_ (family normal; dof, wt, sumtauwt and dofterm
// unused) or estepmvt_ (family t), on scratch work (ok()) of that family.
// Gives the same arrays and statuses as the density routine followed by
// gettau_ and the sums: status 2 when an inversion fails (tau, wt hold the
// complete columns of the components before the failing one), 3 when a row
// fails in the posterior step (rows before it converted, the others
// log-densities, wt complete); prop and the sums are written only on
// success. With pass_sums set (and work made with_pass_sums), the pass also
// forms, for every component i and while each block is in cache, the sums
// of the following M-step (work.pass_sums(), component i at position i):
// with pass_scatter none the location sums sum_j x_jr * tau_ji (* wt_ji),
// otherwise the scatter and centred location sums about this E-step's
// location mu_i (see weighted_moments for their use). Returns whether it
// formed them (not when the E-step fails).
bool symmetric_estep(const double *x, int n, int p, int g, double *prop, const double *mu,
                     const double *sigma, const double *dof, double *tau, double *wt,
                     double *sumtau, double *sumtauwt, double *dofterm, double *loglik, int *status,
                     EStepWork &work, bool pass_sums = false);

}  // namespace mvmix

#endif
