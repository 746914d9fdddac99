// exp and log of arrays, four values at a time. Inside the ranges below the
// values come from the kernels' own range reduction and polynomial (within
// one unit in the last place of the correctly rounded result, as the tests
// check against std::exp and std::log); outside them (very large or small
// arguments, 0, negative, infinite or NaN) each value is std::exp / std::log
// of it, with exp(x) = 0 taken directly for x <= -746 (where it underflows).
// A value depends only on its argument, never on where in the array it
// stands or which instruction set runs the kernel.
#ifndef MVMIX_KERNEL_VECTOR_MATH_H
#define MVMIX_KERNEL_VECTOR_MATH_H

#include "kernel/colmajor.h"

namespace mvmix {

// y[i] = exp(x[i]), i < m; the kernel handles -708 <= x <= 709. y may be x.
void exp_array(const double *x, double *y, index_t m);

// y[i] = log(x[i]), i < m; the kernel handles positive normal finite x.
// y may be x.
void log_array(const double *x, double *y, index_t m);

}  // namespace mvmix

#endif
