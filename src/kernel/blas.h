// Thin C++ wrappers over the reference BLAS and LAPACK routines the library
// uses, with the hidden Fortran character-length arguments passed properly.
// The matrix routines reject an order below 1 (leading dimension p < 1)
// through xerbla, which R turns into an error that would unwind through the
// caller's frames; with p <= 0 there is nothing to compute, so the wrappers
// return without calling them.
#ifndef MVMIX_KERNEL_BLAS_H
#define MVMIX_KERNEL_BLAS_H

#ifndef USE_FC_LEN_T
#define USE_FC_LEN_T
#endif
#include <Rconfig.h>
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#ifndef FCONE
#define FCONE
#endif

namespace mvmix::blas {

inline void copy(int m, const double *x, int incx, double *y, int incy) {
  F77_CALL(dcopy)(&m, x, &incx, y, &incy);
}
inline void axpy(int m, double alpha, const double *x, int incx, double *y, int incy) {
  F77_CALL(daxpy)(&m, &alpha, x, &incx, y, &incy);
}
inline double dot(int m, const double *x, int incx, const double *y, int incy) {
  return F77_CALL(ddot)(&m, x, &incx, y, &incy);
}
inline void scal(int m, double alpha, double *x, int incx) {
  F77_CALL(dscal)(&m, &alpha, x, &incx);
}
// y = a * x for a p x p matrix a (no transposition), beta = 0.
inline void gemv_n(int p, const double *a, const double *x, double *y) {
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  if (p <= 0) return;
  F77_CALL(dgemv)("N", &p, &p, &one, a, &p, x, &inc, &zero, y, &inc FCONE);
}
// Solve U^T y' = y in place, U upper triangular p x p.
inline void trsv_ut(int p, const double *u, double *y) {
  const int inc = 1;
  if (p <= 0) return;
  F77_CALL(dtrsv)("U", "T", "N", &p, u, &p, y, &inc FCONE FCONE FCONE);
}
// The same for the m columns of the p x m matrix b at once (dtrsm): column
// by column the operations of trsv_ut.
inline void trsm_lut(int p, int m, const double *u, double *b) {
  const double one = 1.0;
  if (p <= 0 || m <= 0) return;
  F77_CALL(dtrsm)("L", "U", "T", "N", &p, &m, &one, u, &p, b, &p FCONE FCONE FCONE FCONE);
}
// Upper Cholesky factorisation in place; returns LAPACK's info (0 for p <= 0).
inline int potrf_u(int p, double *a) {
  int info = 0;
  if (p <= 0) return 0;
  F77_CALL(dpotrf)("U", &p, a, &p, &info FCONE);
  return info;
}

// The same, unblocked (dpotf2): for the many small factorisations of one
// call, without the blocked routine's set-up.
inline int potf2_u(int p, double *a) {
  int info = 0;
  if (p <= 0) return 0;
  F77_CALL(dpotf2)("U", &p, a, &p, &info FCONE);
  return info;
}

}  // namespace mvmix::blas

#endif
