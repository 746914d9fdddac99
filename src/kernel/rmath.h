// R's mathematics library (lgamma, digamma, normal and t distributions,
// fmin2/fmax2/imin2) and its sort helper, as the library links them.
#ifndef MVMIX_KERNEL_RMATH_H
#define MVMIX_KERNEL_RMATH_H

#include <Rmath.h>
#include <R_ext/Utils.h>

#endif
