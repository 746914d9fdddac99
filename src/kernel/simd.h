// Short fixed-width vectors of doubles for the blocked loops, as GCC/Clang
// vector extensions: element-wise arithmetic on them is the same IEEE
// arithmetic as on scalars, lane by lane, so a loop written over lanes gives
// bit-for-bit the results of the scalar loop it replaces. The compiler maps
// them onto whatever SIMD registers the target has (two SSE2 registers for
// four lanes on baseline x86-64).
#ifndef MVMIX_KERNEL_SIMD_H
#define MVMIX_KERNEL_SIMD_H

#include <cmath>
#include <cstdint>
#include <cstring>

#if !defined(__GNUC__)
#error "mvmix needs GCC or Clang vector extensions (kernel/simd.h)"
#endif

// The hot kernels are built twice on x86-64 with GNU ifuncs: for AVX2 and for
// the baseline, picked once when the library is loaded. Neither build uses
// fused multiply-add (AVX2 does not imply FMA), so both round every
// operation alike and give identical results; AVX2 only does four lanes in
// one instruction. Helpers called from such a kernel are forced inline so
// that they are compiled for the kernel's target.
// ThreadSanitizer builds take the baseline only: the ifunc resolver runs
// while the library is relocated, before that runtime is up. Defining
// MVMIX_NO_SIMD builds the baseline only everywhere (the portable build, as
// on a processor or toolchain without the AVX2 clones).
// Vector arguments of the inline helpers never cross a library boundary, so
// GCC's -Wpsabi note that their passing convention differs between SSE and
// AVX builds does not apply to them.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(MVMIX_NO_SIMD)
#define MVMIX_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MVMIX_KERNEL_CLONES
#endif
#define MVMIX_ALWAYS_INLINE inline __attribute__((always_inline))

namespace mvmix::simd {

// Four lanes: rows of a block in the density kernels, components in the
// component sums.
typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4i __attribute__((vector_size(32)));
typedef std::uint64_t v4u __attribute__((vector_size(32)));

template <class V>
struct Lanes;
template <>
struct Lanes<v4d> {
  static constexpr int value = 4;
};

// Unaligned loads and stores (memcpy keeps them free of aliasing questions;
// the compiler turns each into one or two vector moves).
template <class V = v4d>
MVMIX_ALWAYS_INLINE V load(const double *p) {
  V v;
  std::memcpy(&v, p, sizeof(V));
  return v;
}
template <class V>
MVMIX_ALWAYS_INLINE void store(double *p, const V &v) {
  std::memcpy(p, &v, sizeof(V));
}
template <class V = v4d>
MVMIX_ALWAYS_INLINE V splat(double a) {
  V v;
  for (int l = 0; l < Lanes<V>::value; ++l) v[l] = a;
  return v;
}

// Square roots lane by lane (std::sqrt of each lane: the correctly rounded
// root, whichever instruction set the caller is built for).
MVMIX_ALWAYS_INLINE v4d sqrt(const v4d &a) {
  v4d r;
  for (int l = 0; l < 4; ++l) r[l] = std::sqrt(a[l]);
  return r;
}

#if defined(__clang__)
#define MVMIX_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define MVMIX_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, v4i{i0, i1, i2, i3})
#endif

// In place: r_u[l] <- r_l[u] (a 4 x 4 block of doubles, rows in, columns out).
MVMIX_ALWAYS_INLINE void transpose(v4d &r0, v4d &r1, v4d &r2, v4d &r3) {
  const v4d t0 = MVMIX_SHUFFLE4(r0, r1, 0, 4, 2, 6), t1 = MVMIX_SHUFFLE4(r0, r1, 1, 5, 3, 7);
  const v4d t2 = MVMIX_SHUFFLE4(r2, r3, 0, 4, 2, 6), t3 = MVMIX_SHUFFLE4(r2, r3, 1, 5, 3, 7);
  r0 = MVMIX_SHUFFLE4(t0, t2, 0, 1, 4, 5);
  r1 = MVMIX_SHUFFLE4(t1, t3, 0, 1, 4, 5);
  r2 = MVMIX_SHUFFLE4(t0, t2, 2, 3, 6, 7);
  r3 = MVMIX_SHUFFLE4(t1, t3, 2, 3, 6, 7);
}

// Rows j .. j+3 of the columns col[0..3] as four vectors, one per row:
// out[u][l] = col[l][j + u].
MVMIX_ALWAYS_INLINE void rows4(const double *const *col, std::ptrdiff_t j, v4d out[4]) {
  for (int l = 0; l < 4; ++l) out[l] = load<v4d>(col[l] + j);
  transpose(out[0], out[1], out[2], out[3]);
}
// Row j of the columns as one vector.
template <class V>
MVMIX_ALWAYS_INLINE V row(const double *const *col, std::ptrdiff_t j) {
  V v;
  for (int l = 0; l < Lanes<V>::value; ++l) v[l] = col[l][j];
  return v;
}

}  // namespace mvmix::simd

#endif
