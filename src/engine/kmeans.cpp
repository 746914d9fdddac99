// hartigan_wong (see kmeans.h).
//
// Each point has its closest centre ic1 and second closest ic2. The optimal
// transfer stage visits the points in turn and moves a point to the group
// that most lowers the within-group sum of squares (its own group's loss
// d = n1 / (n1 - 1) |x - c1|^2 against n2 / (n2 + 1) |x - c2|^2 of the
// others), looking only at groups in the live set (changed within the last
// n steps) unless its own group is live; the quick transfer stage then
// swaps points between their two closest groups until n steps pass
// without a move. The stages alternate until an optimal transfer stage
// moves nothing. Steps and live-set marks are numbered as in the original
// (points from 1), and the distance sums stop early where the original's
// do, so that every comparison is the same.
#include "engine/kmeans.h"

namespace mvmix::engine {

namespace {

// The single-precision constant the original gives a group of one point.
const double kBig = static_cast<double>(1.0e30f);

struct State {
  const double *a;
  index_t m, n, k;
  std::vector<double> c, an1, an2, d;
  std::vector<int> ic1, ic2, nc, ncp, itran, live;
  index_t indx = 0;

  double x(index_t i, index_t j) const { return a[(i - 1) + m * j]; }  // i from 1
  double &centre(index_t l, index_t j) { return c[(l - 1) + k * j]; }  // l from 1
  int &first(index_t i) { return ic1[i - 1]; }
  int &second(index_t i) { return ic2[i - 1]; }

  // Moves point i from group l1 to group l2 (centres, sizes and factors).
  void move(index_t i, index_t l1, index_t l2) {
    const double al1 = nc[l1 - 1], alw = al1 - 1.0, al2 = nc[l2 - 1], alt = al2 + 1.0;
    for (index_t j = 0; j < n; ++j) {
      centre(l1, j) = (centre(l1, j) * al1 - x(i, j)) / alw;
      centre(l2, j) = (centre(l2, j) * al2 + x(i, j)) / alt;
    }
    nc[l1 - 1] -= 1;
    nc[l2 - 1] += 1;
    an2[l1 - 1] = alw / al1;
    an1[l1 - 1] = kBig;
    if (alw > 1.0) an1[l1 - 1] = alw / (alw - 1.0);
    an1[l2 - 1] = alt / al2;
    an2[l2 - 1] = alt / (alt + 1.0);
    first(i) = static_cast<int>(l2);
    second(i) = static_cast<int>(l1);
  }

  // |x_i - c_l|^2 into sum, unless the sum reaches `bound` on the way
  // (the variables taken in order): false then.
  bool distance_below(index_t i, index_t l, double bound, double &sum) {
    double s = 0.0;
    for (index_t j = 0; j < n; ++j) {
      const double e = x(i, j) - centre(l, j);
      s = s + e * e;
      if (s >= bound) return false;
    }
    sum = s;
    return true;
  }

  double distance(index_t i, index_t l) {
    double s = 0.0;
    for (index_t j = 0; j < n; ++j) {
      const double e = x(i, j) - centre(l, j);
      s = s + e * e;
    }
    return s;
  }

  // The optimal transfer stage.
  void optimal_transfer() {
    for (index_t l = 1; l <= k; ++l)
      if (itran[l - 1] == 1) live[l - 1] = static_cast<int>(m + 1);
    for (index_t i = 1; i <= m; ++i) {
      ++indx;
      const index_t l1 = first(i);
      if (nc[l1 - 1] != 1) {
        if (ncp[l1 - 1] != 0) d[i - 1] = distance(i, l1) * an1[l1 - 1];
        index_t l2 = second(i);
        const index_t ll = l2;
        double r2 = distance(i, l2) * an2[l2 - 1];
        for (index_t l = 1; l <= k; ++l) {
          if ((i >= live[l1 - 1] && i >= live[l - 1]) || l == l1 || l == ll) continue;
          double dc;
          if (!distance_below(i, l, r2 / an2[l - 1], dc)) continue;
          r2 = dc * an2[l - 1];
          l2 = l;
        }
        if (r2 >= d[i - 1]) {
          second(i) = static_cast<int>(l2);
        } else {
          indx = 0;
          live[l1 - 1] = static_cast<int>(m + i);
          live[l2 - 1] = static_cast<int>(m + i);
          ncp[l1 - 1] = static_cast<int>(i);
          ncp[l2 - 1] = static_cast<int>(i);
          move(i, l1, l2);
        }
      }
      if (indx == m) return;
    }
    for (index_t l = 1; l <= k; ++l) {
      itran[l - 1] = 0;
      live[l - 1] -= static_cast<int>(m);
    }
  }

  // The quick transfer stage; false when it took imaxqtr steps.
  bool quick_transfer(index_t imaxqtr) {
    index_t icoun = 0, istep = 0;
    for (;;) {
      for (index_t i = 1; i <= m; ++i) {
        ++icoun;
        ++istep;
        if (istep >= imaxqtr) return false;
        const index_t l1 = first(i), l2 = second(i);
        if (nc[l1 - 1] != 1) {
          if (istep <= ncp[l1 - 1]) d[i - 1] = distance(i, l1) * an1[l1 - 1];
          if (!(istep >= ncp[l1 - 1] && istep >= ncp[l2 - 1])) {
            double dd;
            if (distance_below(i, l2, d[i - 1] / an2[l2 - 1], dd)) {
              icoun = 0;
              indx = 0;
              itran[l1 - 1] = 1;
              itran[l2 - 1] = 1;
              ncp[l1 - 1] = static_cast<int>(istep + m);
              ncp[l2 - 1] = static_cast<int>(istep + m);
              move(i, l1, l2);
            }
          }
        }
        if (icoun == m) return true;
      }
    }
  }
};

}  // namespace

KmeansRun hartigan_wong(const double *a, index_t m, index_t n, const double *centres, index_t k,
                        int iter_max) {
  KmeansRun out;
  if (k <= 1 || k >= m) {
    out.fault = 3;
    return out;
  }
  State s;
  s.a = a;
  s.m = m;
  s.n = n;
  s.k = k;
  s.c.assign(centres, centres + k * n);
  s.an1.assign(static_cast<std::size_t>(k), 0.0);
  s.an2.assign(static_cast<std::size_t>(k), 0.0);
  s.d.assign(static_cast<std::size_t>(m), 0.0);
  s.ic1.assign(static_cast<std::size_t>(m), 0);
  s.ic2.assign(static_cast<std::size_t>(m), 0);
  s.nc.assign(static_cast<std::size_t>(k), 0);
  s.ncp.assign(static_cast<std::size_t>(k), 0);
  s.itran.assign(static_cast<std::size_t>(k), 0);
  s.live.assign(static_cast<std::size_t>(k), 0);

  // Each point's two closest centres; it joins the closest.
  for (index_t i = 1; i <= m; ++i) {
    s.first(i) = 1;
    s.second(i) = 2;
    double dt[2];
    for (index_t il = 1; il <= 2; ++il) dt[il - 1] = s.distance(i, il);
    if (dt[0] > dt[1]) {
      s.first(i) = 2;
      s.second(i) = 1;
      const double t = dt[0];
      dt[0] = dt[1];
      dt[1] = t;
    }
    for (index_t l = 3; l <= k; ++l) {
      double db;
      if (!s.distance_below(i, l, dt[1], db)) continue;
      if (db < dt[0]) {
        dt[1] = dt[0];
        s.second(i) = s.first(i);
        dt[0] = db;
        s.first(i) = static_cast<int>(l);
      } else {
        dt[1] = db;
        s.second(i) = static_cast<int>(l);
      }
    }
  }

  // The centres become the means of their groups.
  for (index_t l = 1; l <= k; ++l)
    for (index_t j = 0; j < n; ++j) s.centre(l, j) = 0.0;
  for (index_t i = 1; i <= m; ++i) {
    const index_t l = s.first(i);
    s.nc[l - 1] += 1;
    for (index_t j = 0; j < n; ++j) s.centre(l, j) = s.centre(l, j) + s.x(i, j);
  }
  for (index_t l = 1; l <= k; ++l) {
    if (s.nc[l - 1] == 0) {
      out.fault = 1;
      return out;
    }
    const double aa = s.nc[l - 1];
    for (index_t j = 0; j < n; ++j) s.centre(l, j) = s.centre(l, j) / aa;
    s.an2[l - 1] = aa / (aa + 1.0);
    s.an1[l - 1] = kBig;
    if (aa > 1.0) s.an1[l - 1] = aa / (aa - 1.0);
    s.itran[l - 1] = 1;
    s.ncp[l - 1] = -1;
  }

  const index_t imaxqtr = 50 * m;
  out.fault = 2;
  for (int round = 1; round <= iter_max; ++round) {
    s.optimal_transfer();
    if (s.indx == m) {
      out.fault = 0;
      break;
    }
    if (!s.quick_transfer(imaxqtr)) {
      out.fault = 4;
      break;
    }
    if (k == 2) {
      out.fault = 0;
      break;
    }
    for (index_t l = 1; l <= k; ++l) s.ncp[l - 1] = 0;
  }

  // The within-group sums of squares about the final means.
  out.wss.assign(static_cast<std::size_t>(k), 0.0);
  for (index_t l = 1; l <= k; ++l)
    for (index_t j = 0; j < n; ++j) s.centre(l, j) = 0.0;
  for (index_t i = 1; i <= m; ++i) {
    const index_t l = s.first(i);
    for (index_t j = 0; j < n; ++j) s.centre(l, j) = s.centre(l, j) + s.x(i, j);
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t l = 1; l <= k; ++l) s.centre(l, j) = s.centre(l, j) / s.nc[l - 1];
    for (index_t i = 1; i <= m; ++i) {
      const index_t l = s.first(i);
      const double da = s.x(i, j) - s.centre(l, j);
      out.wss[l - 1] = out.wss[l - 1] + da * da;
    }
  }
  out.labels = s.ic1;
  return out;
}

KmeansRun hartigan_wong_from_rows(const double *a, index_t n, index_t p, const int *rows,
                                  index_t k, int iter_max) {
  std::vector<double> c(static_cast<std::size_t>(k * p));
  for (index_t j = 0; j < p; ++j)
    for (index_t l = 0; l < k; ++l) c[l + k * j] = a[(rows[l] - 1) + n * j];
  return hartigan_wong(a, n, p, c.data(), k, iter_max);
}

bool same_rows_among(const double *a, index_t n, index_t p, const int *rows, index_t k) {
  for (index_t l = 0; l < k; ++l)
    for (index_t m = l + 1; m < k; ++m) {
      const double *x = a + (rows[l] - 1), *y = a + (rows[m] - 1);
      index_t j = 0;
      while (j < p && x[n * j] == y[n * j]) ++j;
      if (j == p) return true;
    }
  return false;
}

}  // namespace mvmix::engine
