// The skew-normal E- and M-steps on scratch obtained once (by the exported
// E-step, or by a loop for all its iterations). The E-step takes the rows in
// blocks: log-densities and latent moments under every component, posteriors
// while the block is in cache, then the component sums; with the location
// sums asked for it also adds each block to the sums the next M-step starts
// from (at the same mu and delta), so that step passes over the rows once
// per component, for the scatter.
#ifndef MVMIX_SKEW_NORMAL_STEPS_H
#define MVMIX_SKEW_NORMAL_STEPS_H

#include "kernel/scratch.h"
#include "mixture/posterior_block.h"
#include "skew_normal/density.h"
#include "skew_normal/mstep_sums.h"
#include "threads/row_tasks.h"

namespace mvmix {

struct SkewNormalWork {
  SkewNormalWork(int p, int g);
  bool ok() const;
  SkewNormalDensity dens;
  PosteriorWork post;
  SkewNormalSums sums;
  Scratch<double> acc;      // 2 per component: sum tau, sum tau eu2
  Scratch<double> scatter;  // every component's scatter sums (serial M-step)

  // The threaded passes (samples of threaded_rows): the density objects and
  // posterior scratch of every worker but the calling thread, and the
  // partial sums of the tasks of one round; obtained on first use
  // (threaded(), false when they cannot be had).
  struct Worker {
    Worker(int p, int g);
    bool ok() const;
    SkewNormalDensity dens;
    PosteriorWork post;
  };
  struct Slot {
    Slot(int p, int g);
    bool ok() const;
    SkewNormalSums sums;
    Scratch<double> acc;      // as acc
    Scratch<double> scatter;  // every component's scatter sums (M-step)
    double loglik = 0.0;
    bool failed = false;
  };
  bool threaded(const RowTasks &tasks);
  int p, g;
  int workers_in_use = 1;
  index_t slots_in_use = 1;
  Several<Worker> workers;
  Several<Slot> slots;
};

// The E-step of estepmsn_ on work (ok()): the same arrays and statuses as
// denmsn2_ followed by gettau_ and the sums. Status 2 when a component's
// factorisation fails (tau, eu, eu2 hold the complete columns of the
// components before it; loglik 0), 3 when a row fails in the posterior step
// (rows before it converted, the others log-densities; eu, eu2 complete);
// sumtau, sumeu2 and prop are written only on success. With locations set
// the pass also forms the next M-step's location sums in work.sums; returns
// whether it did (not when the E-step fails).
bool skew_normal_estep(const double *x, int n, int p, int g, double *prop, const double *mu,
                       const double *sigma, const double *delta, double *tau, double *eu,
                       double *eu2, double *sumtau, double *sumeu2, double *loglik, int *status,
                       SkewNormalWork &work, bool locations);

// The M-step of mstepmsn_ on work's sums, one pass over the rows per
// component for the scale matrix; with have_locations the location sums
// are those the E-step just formed, else they are formed here first (one
// more pass). Same results as mstepmsn_.
void skew_normal_mstep(const double *x, const int *n, const int *p, const int *g,
                       const int *covtype, const double *tau, const double *eu, const double *eu2,
                       const double *sumtau, const double *sumeu2, double *mu, double *sigma,
                       double *delta, SkewNormalWork &work, bool have_locations);

}  // namespace mvmix

#endif
