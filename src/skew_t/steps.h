// The skew-t E- and M-steps on scratch obtained once (by the exported E-step,
// or by a loop for all its iterations). The E-step takes the rows in blocks:
// log-densities and conditional expectations under every component,
// posteriors while the block is in cache, then the component sums; with the
// M-step sums asked for it also adds each block to the sums of the next
// M-step (at the same mu and delta), which then makes no pass over the rows.
#ifndef MVMIX_SKEW_T_STEPS_H
#define MVMIX_SKEW_T_STEPS_H

#include "kernel/scratch.h"
#include "mixture/posterior_block.h"
#include "skew_t/density.h"
#include "skew_t/mstep_sums.h"
#include "threads/row_tasks.h"

namespace mvmix {

struct SkewTWork {
  SkewTWork(int p, int g);
  bool ok() const;
  SkewTDensity dens;
  PosteriorWork post;
  SkewTSums sums;
  Scratch<double> acc;  // 4 per component: sum tau, tau ew, tau ewu2, tau dofcontrib

  // The threaded pass (samples of threaded_rows): the density objects and
  // posterior scratch of every worker but the calling thread, and the
  // partial sums of the tasks of one round; obtained on first use.
  struct Worker {
    Worker(int p, int g);
    bool ok() const;
    SkewTDensity dens;
    PosteriorWork post;
  };
  struct Slot {
    Slot(int p, int g);
    bool ok() const;
    SkewTSums sums;
    Scratch<double> acc;  // as acc
    double loglik = 0.0;
    bool failed = false;
  };
  // Obtains them for the thread count in force and tasks; false when they
  // cannot be had.
  bool threaded(const RowTasks &tasks);
  int p, g;
  int workers_in_use = 1;
  index_t slots_in_use = 1;
  Several<Worker> workers;
  Several<Slot> slots;
};

// The E-step of estepmst_ on work (ok()): the same arrays and statuses as
// denmst2_ followed by gettau_ and the sums. Status 2 when a component's
// factorisation fails (tau and the expectations hold the complete columns of
// the components before it; loglik 0), 3 when a row fails in the posterior
// step (rows before it converted, the others log-densities; expectations
// complete); the sums and prop are written only on success. With mstep_sums
// set the pass also forms the next M-step's sums in work.sums; returns
// whether it did (not when the E-step fails).
bool skew_t_estep(const double *x, int n, int g, double *prop, const double *mu,
                  const double *sigma, const double *dof, const double *delta, double *tau,
                  double *ew, double *dofcontrib, double *ewu, double *ewu2, double *sumtau,
                  double *sumew, double *sumewu2, double *dofterm, double *loglik, int *status,
                  const int *dofflag, SkewTWork &work, bool mstep_sums);

// The M-step of mstepmst_ from work's sums; with have_sums they are those the
// E-step just formed, else they are formed here first (one pass over the
// rows per component). Same results as mstepmst_.
void skew_t_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                  const double *tau, const double *ew, const double *ewu, const double *ewu2,
                  const double *sumtau, const double *sumew, const double *sumewu2, double *mu,
                  double *sigma, double *delta, SkewTWork &work, bool have_sums);

}  // namespace mvmix

#endif
