// What R's start-up provides that the library relies on, for test processes
// in which R is not initialised.
//
// R sets its arithmetic constants (R_NaN, R_PosInf, R_NegInf, NA_real_) when
// it starts; until then they are 0, and R's mathematics library returns 0
// where an R session sees NaN or Inf. set_r_arithmetic() sets them as R does.
//
// The test binaries also define Rf_warning, Rf_error and xerbla_ (in
// r_host.cpp), which take the place of R's own: an R error
// (and a BLAS argument error, which R turns into one) would unwind through
// the library's frames in an R session, so it aborts the test with a
// message; an R warning is counted.
#ifndef MVMIX_TESTS_R_HOST_H
#define MVMIX_TESTS_R_HOST_H

#include <cstdint>
#include <cstring>
#include <limits>

#include <R_ext/Arith.h>

namespace mvmix_test {

inline void set_r_arithmetic() {
  R_NaN = std::numeric_limits<double>::quiet_NaN();
  R_PosInf = std::numeric_limits<double>::infinity();
  R_NegInf = -std::numeric_limits<double>::infinity();
  const std::uint64_t na_bits = 0x7FF00000000007A2ULL;  // NaN with low word 1954
  std::memcpy(&R_NaReal, &na_bits, sizeof na_bits);
  R_NaInt = std::numeric_limits<int>::min();
}

// Number of R warnings raised in this process so far.
unsigned long r_warnings();

}  // namespace mvmix_test

#endif
