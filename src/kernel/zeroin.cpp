// R_zeroin2: a zero of f in [ax, bx] by Brent's method (bisection, secant and
// inverse quadratic interpolation), given f(ax) and f(bx). a is the previous
// iterate, b the current estimate and c the point keeping the zero bracketed
// with b. On entry *ztol is the absolute tolerance and *zmaxit the iteration
// limit; on return they hold the final bracket width |c - b| and the number of
// iterations used (-1 when the limit ran out). The ends are not checked for
// opposite signs.
#include <cmath>

#include "mvmix.h"

extern "C" double R_zeroin2(double ax, double bx, double fa, double fb, mvmix_zero_fn f,
                            void *fdata, double *ztol, int *zmaxit) {
  if (fa == 0.0) {
    *ztol = 0.0;
    *zmaxit = 0;
    return ax;
  }
  if (fb == 0.0) {
    *ztol = 0.0;
    *zmaxit = 0;
    return bx;
  }

  double a = ax, b = bx, c = a, fc = fa;
  const double tol = *ztol;
  int remaining = *zmaxit + 1;

  while (remaining > 0) {
    --remaining;
    const double prev_step = b - a;
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    // 4.440892098500626e-16 is twice the double-precision machine epsilon.
    const double tol_act = 4.440892098500626e-16 * std::fabs(b) + tol / 2;
    double new_step = (c - b) / 2;

    if (std::fabs(new_step) <= tol_act || fb == 0.0) {
      *zmaxit -= remaining;
      *ztol = std::fabs(c - b);
      return b;
    }

    if (std::fabs(prev_step) >= tol_act && std::fabs(fa) > std::fabs(fb)) {
      const double cb = c - b;
      double p, q;
      if (a == c) {
        const double t1 = fb / fa;
        p = cb * t1;
        q = 1.0 - t1;
      } else {
        q = fa / fc;
        const double t1 = fb / fc;
        const double t2 = fb / fa;
        p = t2 * (cb * q * (q - t1) - (b - a) * (t1 - 1.0));
        q = (q - 1.0) * (t1 - 1.0) * (t2 - 1.0);
      }
      if (p > 0)
        q = -q;
      else
        p = -p;
      if (p < (0.75 * cb * q - std::fabs(tol_act * q) / 2) && p < std::fabs(prev_step * q / 2))
        new_step = p / q;
    }

    if (std::fabs(new_step) < tol_act) new_step = new_step > 0 ? tol_act : -tol_act;

    a = b;
    fa = fb;
    b += new_step;
    fb = f(b, fdata);
    if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
      c = a;
      fc = fa;
    }
  }
  *ztol = std::fabs(c - b);
  *zmaxit = -1;
  return b;
}

// R_zeroin: evaluates f at both ends (ax first), then runs R_zeroin2.
extern "C" double R_zeroin(double ax, double bx, mvmix_zero_fn f, void *fdata, double *ztol,
                           int *zmaxit) {
  const double fa = f(ax, fdata);
  const double fb = f(bx, fdata);
  return R_zeroin2(ax, bx, fa, fb, f, fdata, ztol, zmaxit);
}

// Zeroin_: R_zeroin with the interval ends and the root passed by address.
extern "C" void Zeroin_(const double *ax, const double *bx, mvmix_zero_fn f, void *fdata,
                        double *ztol, int *zmaxit, double *root) {
  *root = R_zeroin(*ax, *bx, f, fdata, ztol, zmaxit);
}
