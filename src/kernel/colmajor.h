// Index helpers for the library's column-major arrays. All offsets are
// computed in std::ptrdiff_t so that n * p or p * p * g never overflows int.
#ifndef MVMIX_KERNEL_COLMAJOR_H
#define MVMIX_KERNEL_COLMAJOR_H

#include <cstddef>

namespace mvmix {

using index_t = std::ptrdiff_t;

// Offset of element (r, c) in a matrix with leading dimension ld.
inline index_t at(index_t r, index_t c, index_t ld) { return r + ld * c; }

// Start of column i of a rows x cols matrix (mu, delta: rows = p; den: rows = n).
template <class T>
inline T *column(T *a, index_t rows, index_t i) { return a + rows * i; }

// Start of component i's p x p slice of a p x p x g array.
template <class T>
inline T *slice(T *a, index_t p, index_t i) { return a + p * p * i; }

// Copy row j of the n x p matrix x into y (length p).
inline void gather_row(const double *x, index_t n, index_t p, index_t j, double *y) {
  for (index_t k = 0; k < p; ++k) y[k] = x[j + n * k];
}

}  // namespace mvmix

#endif
