// Location and scatter sums of normal or t components, several at a time.
//
// A group of four components keeps each sum as a four-lane vector, lane l
// for component l, so one vector operation adds the same row to the same
// element of four components. A single component keeps its scatter sums by
// columns, with the variables r = 0, 1, 2, ... in the lanes (rows of the
// packed columns beyond the diagonal are computed and never read). Rows are
// taken four at a time: each accumulator is loaded once, advanced by the four
// rows one after the other (a = a + t_j, then + t_j+1, ...: the same sums
// as row by row) and stored once. With only the diagonal asked for, the
// scatter sums are those of r = c alone, and every component is in a group.
#include "normal_t/component_sums.h"

#include <algorithm>

#include "kernel/simd.h"

namespace mvmix {

using simd::v4d;

namespace {

// Locations of a group: acc[4 r + l] += x_jr * tau_jl (* wt_jl).
MVMIX_KERNEL_CLONES void group_locations(const double *x, index_t n, index_t p, index_t j0,
                                         index_t j1, const double *const *tcol,
                                         const double *const *wcol, double *acc) {
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    v4d t[4], w[4];
    simd::rows4(tcol, j, t);
    if (wcol) simd::rows4(wcol, j, w);
    for (index_t r = 0; r < p; ++r) {
      const double *xr = x + j + n * r;
      v4d a = simd::load(acc + 4 * r);
      if (wcol) {
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) a = a + xr[u] * t[u] * w[u];
      } else {
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) a = a + xr[u] * t[u];
      }
      simd::store(acc + 4 * r, a);
    }
  }
  for (; j < j1; ++j) {
    const v4d t = simd::row<v4d>(tcol, j);
    const v4d w = wcol ? simd::row<v4d>(wcol, j) : t;
    for (index_t r = 0; r < p; ++r) {
      const v4d a = simd::load(acc + 4 * r);
      simd::store(acc + 4 * r, wcol ? a + x[j + n * r] * t * w : a + x[j + n * r] * t);
    }
  }
}

// The weights tau (* wt) of a group's four columns at row j, and at the
// rows j .. j+3 (one vector per row).
MVMIX_ALWAYS_INLINE v4d group_weight(const double *const *tcol, const double *const *wcol,
                                     index_t j) {
  const v4d t = simd::row<v4d>(tcol, j);
  return wcol ? t * simd::row<v4d>(wcol, j) : t;
}
MVMIX_ALWAYS_INLINE void group_weights4(const double *const *tcol, const double *const *wcol,
                                        index_t j, v4d w[4]) {
  simd::rows4(tcol, j, w);
  if (!wcol) return;
  v4d wt[4];
  simd::rows4(wcol, j, wt);
#pragma GCC unroll 4
  for (int u = 0; u < 4; ++u) w[u] = w[u] * wt[u];
}

// Scatter of a group about the lane locations m (4 p): packed upper triangle
// by columns, acc[4 e + l] += (y_r * y_c) * w; with cen not null also
// cen[4 r + l] += y_r * w. y: 16 p doubles.
MVMIX_KERNEL_CLONES void group_scatter(const double *x, index_t n, index_t p, index_t j0,
                                       index_t j1, const double *const *tcol,
                                       const double *const *wcol, const double *m, double *y,
                                       double *acc, double *cen) {
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    v4d w[4];
    group_weights4(tcol, wcol, j, w);
    for (index_t r = 0; r < p; ++r) {
      const v4d mr = simd::load(m + 4 * r);
#pragma GCC unroll 4
      for (int u = 0; u < 4; ++u) simd::store(y + 4 * (4 * r + u), x[j + u + n * r] - mr);
      if (!cen) continue;
      v4d b = simd::load(cen + 4 * r);
#pragma GCC unroll 4
      for (int u = 0; u < 4; ++u) b = b + simd::load(y + 4 * (4 * r + u)) * w[u];
      simd::store(cen + 4 * r, b);
    }
    double *a = acc;
    for (index_t c = 0; c < p; ++c) {
      v4d yc[4];
#pragma GCC unroll 4
      for (int u = 0; u < 4; ++u) yc[u] = simd::load(y + 4 * (4 * c + u));
      for (index_t r = 0; r <= c; ++r, a += 4) {
        v4d s = simd::load(a);
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) s = s + simd::load(y + 4 * (4 * r + u)) * yc[u] * w[u];
        simd::store(a, s);
      }
    }
  }
  for (; j < j1; ++j) {
    const v4d w = group_weight(tcol, wcol, j);
    for (index_t r = 0; r < p; ++r) {
      const v4d yr = x[j + n * r] - simd::load(m + 4 * r);
      simd::store(y + 4 * r, yr);
      if (cen) simd::store(cen + 4 * r, simd::load(cen + 4 * r) + yr * w);
    }
    double *a = acc;
    for (index_t c = 0; c < p; ++c) {
      const v4d yc = simd::load(y + 4 * c);
      for (index_t r = 0; r <= c; ++r, a += 4)
        simd::store(a, simd::load(a) + simd::load(y + 4 * r) * yc * w);
    }
  }
}

// Diagonal scatter of a group: acc[4 r + l] += (y_r * y_r) * w; with cen
// not null also cen[4 r + l] += y_r * w.
MVMIX_KERNEL_CLONES void group_scatter_diagonal(const double *x, index_t n, index_t p, index_t j0,
                                                index_t j1, const double *const *tcol,
                                                const double *const *wcol, const double *m,
                                                double *acc, double *cen) {
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    v4d w[4];
    group_weights4(tcol, wcol, j, w);
    for (index_t r = 0; r < p; ++r) {
      const v4d mr = simd::load(m + 4 * r);
      v4d s = simd::load(acc + 4 * r);
      if (cen) {
        v4d b = simd::load(cen + 4 * r);
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) {
          const v4d y = x[j + u + n * r] - mr;
          s = s + y * y * w[u];
          b = b + y * w[u];
        }
        simd::store(cen + 4 * r, b);
      } else {
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) {
          const v4d y = x[j + u + n * r] - mr;
          s = s + y * y * w[u];
        }
      }
      simd::store(acc + 4 * r, s);
    }
  }
  for (; j < j1; ++j) {
    const v4d w = group_weight(tcol, wcol, j);
    for (index_t r = 0; r < p; ++r) {
      const v4d y = x[j + n * r] - simd::load(m + 4 * r);
      simd::store(acc + 4 * r, simd::load(acc + 4 * r) + y * y * w);
      if (cen) simd::store(cen + 4 * r, simd::load(cen + 4 * r) + y * w);
    }
  }
}

// Locations of one component: acc[r] += x_jr * tau_j (* wt_j).
MVMIX_KERNEL_CLONES void single_locations(const double *x, index_t n, index_t p, index_t j0,
                                          index_t j1, const double *tau, const double *wt,
                                          double *acc) {
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    const double t0 = tau[j], t1 = tau[j + 1], t2 = tau[j + 2], t3 = tau[j + 3];
    if (wt) {
      const double w0 = wt[j], w1 = wt[j + 1], w2 = wt[j + 2], w3 = wt[j + 3];
      for (index_t r = 0; r < p; ++r) {
        const double *xr = x + j + n * r;
        acc[r] =
            (((acc[r] + xr[0] * t0 * w0) + xr[1] * t1 * w1) + xr[2] * t2 * w2) + xr[3] * t3 * w3;
      }
    } else {
      for (index_t r = 0; r < p; ++r) {
        const double *xr = x + j + n * r;
        acc[r] = (((acc[r] + xr[0] * t0) + xr[1] * t1) + xr[2] * t2) + xr[3] * t3;
      }
    }
  }
  for (; j < j1; ++j)
    for (index_t r = 0; r < p; ++r)
      acc[r] = wt ? acc[r] + x[j + n * r] * tau[j] * wt[j] : acc[r] + x[j + n * r] * tau[j];
}

// Scatter of one component about m (p4 values, zero past p): column c of
// acc (p4 values at acc[p4 c]) += (y * y_c) * w for the rows 0 .. c rounded
// up to four; with cen not null also cen[r] += y_r * w. y: 4 p4 doubles.
MVMIX_KERNEL_CLONES void single_scatter(const double *x, index_t n, index_t p, index_t p4,
                                        index_t j0, index_t j1, const double *tau, const double *wt,
                                        const double *m, double *y, double *acc, double *cen) {
  index_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    double w[4];
    for (int u = 0; u < 4; ++u) {
      w[u] = wt ? tau[j + u] * wt[j + u] : tau[j + u];
      double *yu = y + p4 * u;
      for (index_t r = 0; r < p; ++r) yu[r] = x[j + u + n * r] - m[r];
      for (index_t r = p; r < p4; ++r) yu[r] = 0.0;
    }
    if (cen)
      for (index_t r = 0; r < p; ++r)
        cen[r] = (((cen[r] + y[r] * w[0]) + y[p4 + r] * w[1]) + y[2 * p4 + r] * w[2]) +
                 y[3 * p4 + r] * w[3];
    for (index_t c = 0; c < p; ++c) {
      double *ac = acc + p4 * c;
      const double y0 = y[c], y1 = y[p4 + c], y2 = y[2 * p4 + c], y3 = y[3 * p4 + c];
      for (index_t r = 0; r <= c; r += 4) {
        v4d s = simd::load(ac + r);
        s = s + simd::load(y + r) * y0 * w[0];
        s = s + simd::load(y + p4 + r) * y1 * w[1];
        s = s + simd::load(y + 2 * p4 + r) * y2 * w[2];
        s = s + simd::load(y + 3 * p4 + r) * y3 * w[3];
        simd::store(ac + r, s);
      }
    }
  }
  for (; j < j1; ++j) {
    const double w = wt ? tau[j] * wt[j] : tau[j];
    for (index_t r = 0; r < p; ++r) y[r] = x[j + n * r] - m[r];
    for (index_t r = p; r < p4; ++r) y[r] = 0.0;
    if (cen)
      for (index_t r = 0; r < p; ++r) cen[r] += y[r] * w;
    for (index_t c = 0; c < p; ++c) {
      double *ac = acc + p4 * c;
      const double yc = y[c];
      for (index_t r = 0; r <= c; r += 4)
        simd::store(ac + r, simd::load(ac + r) + simd::load(y + r) * yc * w);
    }
  }
}

}  // namespace

ComponentSums::ComponentSums(int p, int capacity)
    : p_(p),
      p4_((count(p) + 3) / 4 * 4),
      groups_(count(capacity)),
      where_(count(capacity)),
      // Per component at most: 4 p location lanes, 4 p4 mean lanes and
      // max(4 packed, p4 p) scatter sums with packed = p (p + 1) / 2 (a group
      // of four shares 4 p, 4 p4 and 4 packed among at least three).
      loc_(4 * count(p) * count(capacity)),
      cen_(4 * count(p) * count(capacity)),
      mean_(4 * static_cast<std::size_t>(p4_) * count(capacity)),
      scat_(std::max(2 * count(p) * (count(p) + 1), static_cast<std::size_t>(p4_) * count(p)) *
            count(capacity)),
      y_(16 * static_cast<std::size_t>(p4_)) {}

void ComponentSums::assign(index_t n, const double *tau, const double *wt, const index_t *comp,
                           index_t m, Scatter scatter) {
  const bool diagonal = scatter != Scatter::full;
  const index_t p = p_;
  n_ = n;
  diagonal_ = diagonal;
  kind_ = scatter;
  centred_ = false;
  t_ = wt != nullptr;
  packed_ = diagonal ? p : p * (p + 1) / 2;
  ngroups_ = 0;
  index_t loc = 0, mean = 0, scat = 0;
  for (index_t k = 0; k < m;) {
    Group &gr = groups_[ngroups_];
    const index_t left = m - k;
    gr.first = k;
    // One or two components left over go one at a time, except when there
    // are no off-diagonal sums: then a group with idle lanes costs less.
    gr.single = left < 3 && !diagonal;
    gr.used = gr.single ? 1 : static_cast<int>(left < 4 ? left : 4);
    const int lanes = gr.single ? 1 : 4;
    for (int l = 0; l < 4; ++l) {
      const index_t i = comp[k + (l < gr.used ? l : gr.used - 1)];
      gr.comp[l] = i;
      gr.tcol[l] = column(tau, n, i);
      gr.wcol[l] = wt ? column(wt, n, i) : nullptr;
    }
    for (int l = 0; l < gr.used; ++l) where_[k + l] = 4 * ngroups_ + l;
    gr.loc_at = loc;
    gr.mean_at = mean;
    gr.scat_at = scat;
    loc += lanes * p;
    mean += lanes == 4 ? 4 * p : p4_;
    scat += lanes == 4 ? 4 * packed_ : p4_ * p;
    k += gr.used;
    ++ngroups_;
  }
  for (index_t e = 0; e < loc; ++e) loc_[e] = 0.0;
  loc_size_ = loc;
  scat_size_ = scat;
  scatter_ = false;
}

bool ComponentSums::ok() const {
  return groups_.ok() && where_.ok() && loc_.ok() && cen_.ok() && mean_.ok() && scat_.ok() &&
         y_.ok();
}

void ComponentSums::add_locations(const double *x, index_t j0, index_t j1) {
  for (index_t q = 0; q < ngroups_; ++q) {
    const Group &gr = groups_[q];
    if (gr.single)
      single_locations(x, n_, p_, j0, j1, gr.tcol[0], gr.wcol[0], loc_.get() + gr.loc_at);
    else
      group_locations(x, n_, p_, j0, j1, gr.tcol, t_ ? gr.wcol : nullptr, loc_.get() + gr.loc_at);
  }
}

double ComponentSums::location(index_t k, index_t r) const {
  const Group &gr = groups_[where_[k] / 4];
  const index_t l = where_[k] % 4;
  return gr.single ? loc_[gr.loc_at + r] : loc_[gr.loc_at + 4 * r + l];
}

void ComponentSums::start_scatter(const double *mu, bool centred) {
  const index_t pp = p_;
  centred_ = centred;
  scatter_ = true;
  for (index_t q = 0; q < ngroups_; ++q) {
    const Group &gr = groups_[q];
    if (centred)
      for (index_t e = 0; e < (gr.single ? pp : 4 * pp); ++e) cen_[gr.loc_at + e] = 0.0;
    double *m = mean_.get() + gr.mean_at;
    double *s = scat_.get() + gr.scat_at;
    if (gr.single) {
      const double *mi = column(mu, pp, gr.comp[0]);
      for (index_t r = 0; r < p4_; ++r) m[r] = r < pp ? mi[r] : 0.0;
      for (index_t e = 0; e < p4_ * pp; ++e) s[e] = 0.0;
      continue;
    }
    for (index_t r = 0; r < pp; ++r)
      for (int l = 0; l < 4; ++l) m[4 * r + l] = l < gr.used ? column(mu, pp, gr.comp[l])[r] : 0.0;
    for (index_t e = 0; e < 4 * packed_; ++e) s[e] = 0.0;
  }
}

void ComponentSums::add_scatter(const double *x, index_t j0, index_t j1) {
  if (p_ <= 0) return;
  if (p_ <= 0) return;  // no variables: nothing to sum
  for (index_t q = 0; q < ngroups_; ++q) {
    const Group &gr = groups_[q];
    const double *m = mean_.get() + gr.mean_at;
    double *s = scat_.get() + gr.scat_at;
    double *cen = centred_ ? cen_.get() + gr.loc_at : nullptr;
    if (diagonal_)
      group_scatter_diagonal(x, n_, p_, j0, j1, gr.tcol, t_ ? gr.wcol : nullptr, m, s, cen);
    else if (gr.single)
      single_scatter(x, n_, p_, p4_, j0, j1, gr.tcol[0], gr.wcol[0], m, y_.get(), s, cen);
    else
      group_scatter(x, n_, p_, j0, j1, gr.tcol, t_ ? gr.wcol : nullptr, m, y_.get(), s, cen);
  }
}

void ComponentSums::add(const ComponentSums &o) {
  for (index_t e = 0; e < loc_size_; ++e) loc_[e] += o.loc_[e];
  if (!scatter_) return;
  if (centred_)
    for (index_t e = 0; e < loc_size_; ++e) cen_[e] += o.cen_[e];
  for (index_t e = 0; e < scat_size_; ++e) scat_[e] += o.scat_[e];
}

double ComponentSums::scatter(index_t k, index_t r, index_t c) const {
  const Group &gr = groups_[where_[k] / 4];
  const index_t l = where_[k] % 4;
  if (diagonal_) return scat_[gr.scat_at + 4 * r + l];
  if (gr.single) return scat_[gr.scat_at + p4_ * c + r];
  return scat_[gr.scat_at + 4 * (c * (c + 1) / 2 + r) + l];
}

double ComponentSums::centred(index_t k, index_t r) const {
  const Group &gr = groups_[where_[k] / 4];
  const index_t l = where_[k] % 4;
  return gr.single ? cen_[gr.loc_at + r] : cen_[gr.loc_at + 4 * r + l];
}

double ComponentSums::centre(index_t k, index_t r) const {
  const Group &gr = groups_[where_[k] / 4];
  const index_t l = where_[k] % 4;
  return gr.single ? mean_[gr.mean_at + r] : mean_[gr.mean_at + 4 * r + l];
}

}  // namespace mvmix
