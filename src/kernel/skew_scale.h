// The two scale matrices of the skew densities. After the singularity
// repair of S has named the variables it would replace, those variables get
// no covariance and the variance 9.999999747378752e-05 in the working copy
// of S (the single-precision nearest to 1e-4, widened: below the repair
// threshold 1e-4, so a replaced variable without skewness is repaired again
// in Omega), and Omega = S + delta delta^T is formed from that copy.
#ifndef MVMIX_KERNEL_SKEW_SCALE_H
#define MVMIX_KERNEL_SKEW_SCALE_H

#include "kernel/colmajor.h"

namespace mvmix {

// s: p x p, its upper triangle the working copy of S and its lower one 0;
// the rows and columns singidx[0 .. nsing-1] are replaced in place. omega
// (p x p) gets the upper triangle of S + delta delta^T and zeros below.
void skew_scale_matrices(int p, const int *singidx, int nsing, const double *delta, double *s,
                         double *omega);

}  // namespace mvmix

#endif
