// Location and scatter updates shared by the normal and t M-steps.
#ifndef MVMIX_NORMAL_T_WEIGHTED_MOMENTS_H
#define MVMIX_NORMAL_T_WEIGHTED_MOMENTS_H

namespace mvmix {

// Component i's location and scale matrix from observation weights w (n):
// mu[r] = (sum_j x_jr * tau_j * wt_j) / divisor, sigma = scatter about the new
// mu with weights tau_j * wt_j, divided by size; both zero when size < 2.
// With wt null the weight is tau_j alone. mu and sigma point at component i.
void weighted_location_scatter(const double *x, int n, int p, const double *tau,
                               const double *wt, double size, double divisor, double *mu,
                               double *sigma);

}  // namespace mvmix

#endif
