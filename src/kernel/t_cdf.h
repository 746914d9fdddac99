// The logarithm of Student's t distribution function, the one place through
// which the fitting engine reaches R's t distribution function.
#ifndef MVMIX_KERNEL_T_CDF_H
#define MVMIX_KERNEL_T_CDF_H

namespace mvmix {

// log P(T <= x) for T with df degrees of freedom (lower tail, log scale).
double log_t_cdf(double x, double df);

}  // namespace mvmix

#endif
