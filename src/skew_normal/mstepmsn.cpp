// mstepmsn_: skew-normal M-step, in closed form from the E-step's tau, eu,
// eu2, sumtau and sumeu2; then the covariance structure (for every covtype).
//
// Per component and variable k, from the entry values of mu and delta (the
// two updates are simultaneous):
//   delta_k = sum_j ((x_jk - mu_k) eu_j) tau_j / sumeu2,
//   mu_k    = sum_j (x_jk - eu_j delta_k) tau_j / sumtau,
// both zero for an empty component (sumtau < 2). Then, with the new mu and
// delta, the scale matrix
//   sigma_rc = sum_j [(x_jr - mu_r)(x_jc - mu_c) - eu_j delta_r (x_jc - mu_c)
//              - eu_j delta_c (x_jr - mu_r) + eu2_j delta_r delta_c] tau_j / sumtau
// for sumtau strictly above 2, and zero otherwise: a component of size
// exactly 2 keeps new mu and delta but gets a zero scale matrix.
// A sample of threaded_rows rows has both passes made in row tasks on the
// pool, each task's sums added in task order (when their scratch is had).
#include "kernel/colmajor.h"
#include "kernel/mahalanobis_block.h"
#include "kernel/scratch.h"
#include "mixture/empty_component.h"
#include "mvmix.h"
#include "threads/row_tasks.h"

namespace {

using mvmix::index_t;

// Per component i the location sums A_k, B_k (out[k + p i], out[p g + k + p i])
// of rows j0 .. j1-1 at the entry mu and delta, each in row order.
void location_sums(const double *x, index_t nn, index_t pp, index_t gg, const double *tau,
                   const double *eu, const double *mu, const double *delta, index_t j0, index_t j1,
                   double *out) {
  for (index_t i = 0; i < gg; ++i) {
    const double *w = mvmix::column(tau, nn, i), *e = mvmix::column(eu, nn, i);
    for (index_t k = 0; k < pp; ++k) {
      const double *xk = mvmix::column(x, nn, k);
      const double m = mu[k + pp * i], d = delta[k + pp * i];
      double A = 0.0, B = 0.0;
      for (index_t j = j0; j < j1; ++j) {
        A += ((xk[j] - m) * e[j]) * w[j];
        B += (xk[j] - e[j] * d) * w[j];
      }
      out[k + pp * i] = A;
      out[pp * gg + k + pp * i] = B;
    }
  }
}

// Per component i the scatter sums V(r, c), r <= c (out[r + p c + p p i]),
// of rows j0 .. j1-1 about mu and delta, each in row order.
void scatter_sums(const double *x, index_t nn, index_t pp, index_t gg, const double *tau,
                  const double *eu, const double *eu2, const double *mu, const double *delta,
                  index_t j0, index_t j1, double *out) {
  for (index_t i = 0; i < gg; ++i) {
    const double *w = mvmix::column(tau, nn, i), *e = mvmix::column(eu, nn, i);
    const double *e2 = mvmix::column(eu2, nn, i);
    const double *mu_i = mvmix::column(mu, pp, i), *del = mvmix::column(delta, pp, i);
    double *o = out + pp * pp * i;
    for (index_t c = 0; c < pp; ++c) {
      const double *xc = mvmix::column(x, nn, c);
      for (index_t r = 0; r <= c; ++r) {
        const double *xr = mvmix::column(x, nn, r);
        double V = 0.0;
        for (index_t j = j0; j < j1; ++j) {
          const double dr = xr[j] - mu_i[r], dc = xc[j] - mu_i[c];
          V += ((((dr * dc - (e[j] * del[r]) * dc) - (e[j] * del[c]) * dr) +
                 e2[j] * (del[r] * del[c])) *
                w[j]);
        }
        o[r + pp * c] = V;
      }
    }
  }
}

// mstepmsn_ with both passes in row tasks on the pool (each task's sums
// added in task order); false, with nothing written, when their scratch
// cannot be had.
bool threaded_mstep(const double *x, const int *n, const int *p, const int *g, const int *covtype,
                    const double *tau, const double *eu, const double *eu2, const double *sumtau,
                    const double *sumeu2, double *mu, double *sigma, double *delta) {
  const index_t nn = *n, pp = *p, gg = *g > 0 ? *g : 0;
  const index_t block = mvmix::block_rows(*p);
  mvmix::Scratch<double> loc(static_cast<std::size_t>(2 * pp * gg));
  mvmix::Scratch<double> scat(static_cast<std::size_t>(pp * pp * gg));
  if (!loc.ok() || !scat.ok() ||
      !mvmix::sum_row_tasks(
          nn, block, static_cast<std::size_t>(2 * pp * gg),
          [&](index_t j0, index_t j1, double *out) {
            location_sums(x, nn, pp, gg, tau, eu, mu, delta, j0, j1, out);
          },
          loc.get()))
    return false;
  // The new values go to copies first, so that nothing is written before
  // the second pass has its scratch.
  mvmix::Scratch<double> mu1(static_cast<std::size_t>(pp * gg)),
      del1(static_cast<std::size_t>(pp * gg));
  if (!mu1.ok() || !del1.ok()) return false;
  for (index_t i = 0; i < gg; ++i) {
    const bool empty = mvmix::is_empty(sumtau[i]);
    for (index_t k = 0; k < pp; ++k) {
      const index_t e = k + pp * i;
      mu1[e] = empty ? 0.0 : loc[pp * gg + e] / sumtau[i];
      del1[e] = empty ? 0.0 : loc[e] / sumeu2[i];
    }
  }
  if (!mvmix::sum_row_tasks(
          nn, block, static_cast<std::size_t>(pp * pp * gg),
          [&](index_t j0, index_t j1, double *out) {
            scatter_sums(x, nn, pp, gg, tau, eu, eu2, mu1.get(), del1.get(), j0, j1, out);
          },
          scat.get()))
    return false;
  for (index_t e = 0; e < pp * gg; ++e) {
    mu[e] = mu1[e];
    delta[e] = del1[e];
  }
  for (index_t i = 0; i < gg; ++i) {
    double *sig = mvmix::slice(sigma, pp, i);
    const double *o = scat.get() + pp * pp * i;
    const bool estimated = sumtau[i] > mvmix::kEmptyBelow;
    for (index_t c = 0; c < pp; ++c)
      for (index_t r = 0; r <= c; ++r) {
        const double v = estimated ? o[r + pp * c] / sumtau[i] : 0.0;
        sig[mvmix::at(r, c, pp)] = v;
        sig[mvmix::at(c, r, pp)] = v;
      }
  }
  getcov_(sigma, sumtau, n, p, g, covtype);
  return true;
}

}  // namespace

extern "C" void mstepmsn_(const double *x, const int *n, const int *p, const int *g,
                          const int *covtype, const double *tau, const double *eu,
                          const double *eu2, const double *sumtau, const double *sumeu2, double *mu,
                          double *sigma, double *delta) {
  const mvmix::index_t nn = *n, pp = *p;
  if (mvmix::threaded_rows(nn) &&
      threaded_mstep(x, n, p, g, covtype, tau, eu, eu2, sumtau, sumeu2, mu, sigma, delta))
    return;
  for (mvmix::index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *e = mvmix::column(eu, nn, i);
    double *mu_i = mvmix::column(mu, pp, i);
    double *del = mvmix::column(delta, pp, i);
    const bool empty = mvmix::is_empty(sumtau[i]);
    for (mvmix::index_t k = 0; k < pp; ++k) {
      const double *xk = mvmix::column(x, nn, k);
      const double m = mu_i[k], d = del[k];
      double A = 0.0, B = 0.0;
      for (mvmix::index_t j = 0; j < nn; ++j) {
        A += ((xk[j] - m) * e[j]) * w[j];
        B += (xk[j] - e[j] * d) * w[j];
      }
      if (empty) {
        mu_i[k] = 0.0;
        del[k] = 0.0;
      } else {
        del[k] = A / sumeu2[i];
        mu_i[k] = B / sumtau[i];
      }
    }
  }

  for (mvmix::index_t i = 0; i < *g; ++i) {
    const double *w = mvmix::column(tau, nn, i);
    const double *e = mvmix::column(eu, nn, i);
    const double *e2 = mvmix::column(eu2, nn, i);
    const double *mu_i = mvmix::column(mu, pp, i);
    const double *del = mvmix::column(delta, pp, i);
    double *sig = mvmix::slice(sigma, pp, i);
    // Strictly above the empty-component threshold, unlike the update above.
    const bool estimated = sumtau[i] > mvmix::kEmptyBelow;
    for (mvmix::index_t c = 0; c < pp; ++c) {
      const double *xc = mvmix::column(x, nn, c);
      for (mvmix::index_t r = 0; r <= c; ++r) {
        const double *xr = mvmix::column(x, nn, r);
        double V = 0.0;
        for (mvmix::index_t j = 0; j < nn; ++j) {
          const double dr = xr[j] - mu_i[r], dc = xc[j] - mu_i[c];
          V += ((((dr * dc - (e[j] * del[r]) * dc) - (e[j] * del[c]) * dr) +
                 e2[j] * (del[r] * del[c])) *
                w[j]);
        }
        const double v = estimated ? V / sumtau[i] : 0.0;
        sig[mvmix::at(r, c, pp)] = v;
        sig[mvmix::at(c, r, pp)] = v;
      }
    }
  }
  getcov_(sigma, sumtau, n, p, g, covtype);
}
