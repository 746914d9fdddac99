// The empty-component rule shared by every family: a component whose expected
// size sumtau is below 2 gets proportion 0 in the E-step and zero parameters
// in the M-step; with proportion 0 it receives no posterior weight afterwards.
#ifndef MVMIX_MIXTURE_EMPTY_COMPONENT_H
#define MVMIX_MIXTURE_EMPTY_COMPONENT_H

namespace mvmix {

constexpr double kEmptyBelow = 2.0;

inline bool is_empty(double sumtau) { return sumtau < kEmptyBelow; }

// The E-step's new proportion sumtau / n, or 0 for an empty component.
inline double new_proportion(double sumtau, double n) {
  return is_empty(sumtau) ? 0.0 : sumtau / n;
}

}  // namespace mvmix

#endif
