// The two scale matrices of the skew densities. After the singularity
// repair of S has named the variables it would replace, those variables get
// no covariance and the variance 9.999999747378752e-05 in the working copy
// of S (the single-precision nearest to 1e-4, widened: below the repair
// threshold 1e-4, so a replaced variable without skewness is repaired again
// in Omega), and Omega = S + delta delta^T is formed from that copy.
//
// The engine repairs S of the skew families only below kSkewScaleFloor
// (threshold and fill alike). A component's density is bounded while
// Omega stays positive definite, and S goes singular along the skewness
// direction as the skewness goes to its boundary (a half-normal or half-t
// component), so there a variance of S near 0 is the maximum's, not a
// degenerate component; Omega keeps the repair at 1e-4, which guards
// against those.
#ifndef MVMIX_KERNEL_SKEW_SCALE_H
#define MVMIX_KERNEL_SKEW_SCALE_H

#include "kernel/cholesky_inverse.h"
#include "kernel/colmajor.h"

namespace mvmix {

// How a skew density repairs its S: as the density routines (below 1e-4)
// or as the engine (below kSkewScaleFloor).
enum class SkewScaleRepair { library, engine };
constexpr double kSkewScaleFloor = 1.0e-10;

// s: p x p, its upper triangle the working copy of S and its lower one 0;
// the rows and columns singidx[0 .. nsing-1] are replaced in place. omega
// (p x p) gets the upper triangle of S + delta delta^T and zeros below.
// The replaced variables get the variance `replaced` (the engine's floor)
// where it is given.
void skew_scale_matrices(int p, const int *singidx, int nsing, const double *delta, double *s,
                         double *omega, double replaced = 9.999999747378752e-05);

// Factorises S (the upper triangle of s) with the repair `repair` asks for,
// into linv, det, logdet, info, nsing and singidx as cholesky_inverse does;
// when it factorises, replaces the named variables in s and forms omega as
// skew_scale_matrices does.
void skew_scale_factor(SkewScaleRepair repair, int p, const double *delta, double *s,
                       double *omega, double *linv, double *det, double *logdet, int *info,
                       int *nsing, int *singidx, InverseWork &w);

}  // namespace mvmix

#endif
