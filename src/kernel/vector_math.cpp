// exp and log of arrays on four lanes at a time.
//
// exp: x = k ln2 + r with k = round(x / ln2) and ln2 split in two (the high
// part has trailing zero bits, so k * ln2_hi is exact), |r| <= ln2 / 2;
// exp(r) = 1 + (r + r^2 Q(r)) with Q from the Taylor series to degree 13
// (truncation below 5e-18); the result is scaled by 2^k built from its bits.
//
// log: x = 2^k m with m in [sqrt(2)/2, sqrt(2)), f = m - 1, s = f / (2 + f);
// log(1 + f) = f - (f^2/2 - s (f^2/2 + R(s^2))) with the minimax polynomial R
// of the classic fdlibm log, and k ln2 added in two parts.
//
// Lanes whose argument is outside the kernel's range take std::exp/std::log.
#include "kernel/vector_math.h"

#include <cmath>

#include "kernel/simd.h"

namespace mvmix {

namespace {

using simd::v4d;
using simd::v4i;
using simd::v4u;

// 1.5 * 2^52: adding it rounds a double of magnitude below 2^51 to an
// integer held in the low bits of the sum.
constexpr double kShifter = 6755399441055744.0;

MVMIX_ALWAYS_INLINE v4d exp4(const v4d &x) {
  const double log2e = 1.4426950408889634;
  const double ln2_hi = 6.93147180369123816490e-01;
  const double ln2_lo = 1.90821492927058770002e-10;
  const v4d shifted = x * log2e + kShifter;
  const v4d k = shifted - kShifter;
  const v4d r = (x - k * ln2_hi) - k * ln2_lo;
  // Q(r) = sum_i r^i / (i + 2)!, i = 0..11, by Estrin's scheme (short
  // dependency chains); exp(r) = 1 + (r + r^2 Q(r)).
  const v4d r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const v4d a0 = 1.0 / 2 + r * (1.0 / 6), a1 = 1.0 / 24 + r * (1.0 / 120),
            a2 = 1.0 / 720 + r * (1.0 / 5040), a3 = 1.0 / 40320 + r * (1.0 / 362880),
            a4 = 1.0 / 3628800 + r * (1.0 / 39916800),
            a5 = 1.0 / 479001600 + r * (1.0 / 6227020800.0);
  const v4d q = (a0 + r2 * a1) + r4 * (a2 + r2 * a3) + r8 * (a4 + r2 * a5);
  const v4d e = 1.0 + (r + r2 * q);
  // 2^k: the low bits of `shifted` hold k + 2^51 (two's complement).
  v4i kbits, sbits;
  std::memcpy(&kbits, &shifted, sizeof kbits);
  const v4d shifter = simd::splat(kShifter);
  std::memcpy(&sbits, &shifter, sizeof sbits);
  const v4i twok_bits = (kbits - sbits + 1023) << 52;
  v4d twok;
  std::memcpy(&twok, &twok_bits, sizeof twok);
  return e * twok;
}

MVMIX_ALWAYS_INLINE v4d log4(const v4d &x) {
  const double ln2_hi = 6.93147180369123816490e-01;
  const double ln2_lo = 1.90821492927058770002e-10;
  const double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
               lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
               lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
               lg7 = 1.479819860511658591e-01;
  v4u bits;
  std::memcpy(&bits, &x, sizeof bits);
  // High word: exponent and top 20 mantissa bits (x is positive).
  v4u hx = bits >> 32;
  v4i k = (v4i)(hx >> 20) - 1023;
  hx &= 0x000fffffu;
  // i = 0x100000 where the mantissa is at least sqrt(2): then m is halved.
  const v4u i = (hx + 0x95f64u) & 0x100000u;
  const v4u mbits = ((hx | (i ^ 0x3ff00000u)) << 32) | (bits & 0xffffffffu);
  k += (v4i)(i >> 20);
  v4d m;
  std::memcpy(&m, &mbits, sizeof m);
  // k as a double: k + 1.5 * 2^52 in the bits of 1.5 * 2^52, minus that.
  const v4d shifter = simd::splat(kShifter);
  v4i sbits;
  std::memcpy(&sbits, &shifter, sizeof sbits);
  const v4i kd_bits = sbits + k;
  v4d dk;
  std::memcpy(&dk, &kd_bits, sizeof dk);
  dk -= kShifter;

  const v4d f = m - 1.0;
  const v4d s = f / (2.0 + f);
  const v4d z = s * s;
  const v4d w = z * z;
  const v4d t1 = w * (lg2 + w * (lg4 + w * lg6));
  const v4d t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
  const v4d big_r = t2 + t1;
  const v4d hfsq = 0.5 * f * f;
  return dk * ln2_hi - ((hfsq - (s * (hfsq + big_r) + dk * ln2_lo)) - f);
}

constexpr double kExpLo = -708.0, kExpHi = 709.0;
constexpr double kLogLo = 2.2250738585072014e-308, kLogHi = 1.7976931348623157e308;
// exp(a) < 2^-1075 (half the smallest subnormal) for a <= -746: it rounds to
// 0, which is what std::exp returns there.
constexpr double kExpZero = -746.0;

// Lanes 0..3 all inside [lo, hi] (a NaN lane is not).
MVMIX_ALWAYS_INLINE bool all_within(const v4d &a, double lo, double hi) {
  const v4i inside = (a >= lo) & (a <= hi);
  return (inside[0] & inside[1] & inside[2] & inside[3]) != 0;
}

enum class Function { exp, log };

// y = f(x) for m values, four at a time; the kernel is called directly (not
// through a pointer) so that it is compiled for the caller's target.
template <Function F>
MVMIX_ALWAYS_INLINE v4d kernel(const v4d &a) {
  if constexpr (F == Function::exp)
    return exp4(a);
  else
    return log4(a);
}

template <Function F>
MVMIX_ALWAYS_INLINE double fallback(double a) {
  if constexpr (F == Function::exp)
    return a <= kExpZero ? 0.0 : std::exp(a);
  else
    return std::log(a);
}

template <Function F>
MVMIX_ALWAYS_INLINE void apply4(const double *x, double *y, index_t m) {
  constexpr double lo = F == Function::exp ? kExpLo : kLogLo;
  constexpr double hi = F == Function::exp ? kExpHi : kLogHi;
  constexpr double pad = F == Function::exp ? 0.0 : 1.0;
  index_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const v4d a = simd::load(x + i);
    v4d r = kernel<F>(a);
    if (!all_within(a, lo, hi)) {
      if constexpr (F == Function::exp) {
        // Far below the range the result is 0 in every lane that is.
        const v4i zero = a <= kExpZero;
        r = zero ? v4d{} : r;
        for (int l = 0; l < 4; ++l)
          if (!zero[l] && !(a[l] >= lo && a[l] <= hi)) r[l] = fallback<F>(a[l]);
      } else {
        for (int l = 0; l < 4; ++l)
          if (!(a[l] >= lo && a[l] <= hi)) r[l] = fallback<F>(a[l]);
      }
    }
    simd::store(y + i, r);
  }
  if (i < m) {
    v4d a = simd::splat(pad);
    for (index_t l = 0; i + l < m; ++l) a[l] = x[i + l];
    const v4d r = kernel<F>(a);
    for (index_t l = 0; i + l < m; ++l)
      y[i + l] = a[l] >= lo && a[l] <= hi ? r[l] : fallback<F>(a[l]);
  }
}

}  // namespace

MVMIX_KERNEL_CLONES void exp_array(const double *x, double *y, index_t m) {
  apply4<Function::exp>(x, y, m);
}

MVMIX_KERNEL_CLONES void log_array(const double *x, double *y, index_t m) {
  apply4<Function::log>(x, y, m);
}

}  // namespace mvmix
