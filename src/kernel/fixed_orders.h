// The orders p for which the row kernels have an instance with p fixed at
// compile time (their p-long sums then stay in registers): X(P) for every
// such P, to be expanded into the cases of a switch on p, whose default
// takes the instance for any p.
#ifndef MVMIX_KERNEL_FIXED_ORDERS_H
#define MVMIX_KERNEL_FIXED_ORDERS_H

// p = 1 .. 8: the M-step sums of the skew-normal.
#define MVMIX_FIXED_ORDERS(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)

// p = 1 .. 12: the fused distances and skew projections.
#define MVMIX_FIXED_ORDERS_12(X) MVMIX_FIXED_ORDERS(X) X(9) X(10) X(11) X(12)

#endif
