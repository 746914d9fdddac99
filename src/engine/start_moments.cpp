// start_moments and eigen_positive_definite (see start_moments.h). Each
// step names the R expression whose arithmetic it repeats.
#include "engine/start_moments.h"

#include <cmath>

#include "kernel/blas.h"

namespace mvmix::engine {

namespace {

// Values whose products and sums R's matrix code passes to the BLAS: finite
// and far from overflow.
constexpr double kLarge = 1e300;

bool tame(const double *v, index_t len) {
  for (index_t e = 0; e < len; ++e)
    if (!(std::fabs(v[e]) <= kLarge)) return false;
  return true;
}

// (double) of a long double sum, as R's colSums() and sum() store it.
double stored(long double s) {
  if (s > static_cast<long double>(1.7976931348623157e308)) return HUGE_VAL;
  if (s < static_cast<long double>(-1.7976931348623157e308)) return -HUGE_VAL;
  return static_cast<double>(s);
}

// crossprod(a, b) for n x ka and n x kb matrices: dgemm("T", "N").
void crossprod(const double *a, int n, int ka, const double *b, int kb, double *out) {
  const double one = 1.0, zero = 0.0;
  F77_CALL(dgemm)("T", "N", &ka, &kb, &n, &one, a, &n, b, &n, &zero, out, &ka FCONE FCONE);
}

}  // namespace

bool start_moments(const double *z, index_t n, int p, const double *w, const int *labels, int g,
                   StartMoments &out) {
  if (n < 1 || p < 1 || g < 1 || n > 2147483647) return false;
  const index_t pp = p, gg = g;
  if (!tame(z, n * pp) || !tame(w, n)) return false;
  for (index_t j = 0; j < n; ++j)
    if (labels[j] < 1 || labels[j] > g) return false;
  // H <- matrix(0, n, g); H[cbind(seq_len(n), labels)] <- w
  std::vector<double> h(static_cast<std::size_t>(n * gg), 0.0);
  for (index_t j = 0; j < n; ++j) h[static_cast<std::size_t>(j + n * (labels[j] - 1))] = w[j];
  // size <- colSums(H)
  out.size.assign(static_cast<std::size_t>(gg), 0.0);
  for (index_t k = 0; k < gg; ++k) {
    long double s = 0.0;
    const double *hk = h.data() + n * k;
    for (index_t j = 0; j < n; ++j) s += hk[j];
    out.size[static_cast<std::size_t>(k)] = stored(s);
  }
  if (!tame(out.size.data(), gg)) return false;
  // mu <- crossprod(z, H); filled columns divided by their size, the others 0
  const int ni = static_cast<int>(n);
  out.mu.assign(static_cast<std::size_t>(pp * gg), 0.0);
  crossprod(z, ni, p, h.data(), g, out.mu.data());
  for (index_t k = 0; k < gg; ++k) {
    const double size = out.size[static_cast<std::size_t>(k)];
    double *mk = out.mu.data() + pp * k;
    for (index_t c = 0; c < pp; ++c) mk[c] = size > 0 ? mk[c] / size : 0.0;
  }
  if (!tame(out.mu.data(), pp * gg)) return false;
  out.scatter.assign(static_cast<std::size_t>(pp * pp * gg), 0.0);
  out.m3.assign(static_cast<std::size_t>(pp * gg), 0.0);
  std::vector<double> r(static_cast<std::size_t>(n * pp)), hr(r.size()),
      sk(static_cast<std::size_t>(pp * pp));
  for (index_t k = 0; k < gg; ++k) {
    const double size = out.size[static_cast<std::size_t>(k)];
    if (!(size > 0)) continue;
    const double *mk = out.mu.data() + pp * k, *hk = h.data() + n * k;
    // r <- z - rep(mu[, k], each = n); hr <- H[, k] * r
    for (index_t c = 0; c < pp; ++c)
      for (index_t j = 0; j < n; ++j) {
        const index_t e = j + n * c;
        r[static_cast<std::size_t>(e)] = z[e] - mk[c];
        hr[static_cast<std::size_t>(e)] = hk[j] * r[static_cast<std::size_t>(e)];
      }
    if (!tame(r.data(), n * pp) || !tame(hr.data(), n * pp)) return false;
    // S[, , k] <- (Sk + t(Sk)) / (2 * size[k]), Sk = crossprod(r, hr)
    crossprod(r.data(), ni, p, hr.data(), p, sk.data());
    double *sc = out.scatter.data() + pp * pp * k;
    const double div = 2 * size;
    for (index_t b = 0; b < pp; ++b)
      for (index_t a = 0; a < pp; ++a) sc[a + pp * b] = (sk[a + pp * b] + sk[b + pp * a]) / div;
    // m3[, k] <- colSums(hr * r * r) / size[k]
    for (index_t c = 0; c < pp; ++c) {
      long double s = 0.0;
      for (index_t j = 0; j < n; ++j) {
        const index_t e = j + n * c;
        s += hr[static_cast<std::size_t>(e)] * r[static_cast<std::size_t>(e)] *
             r[static_cast<std::size_t>(e)];
      }
      out.m3[static_cast<std::size_t>(c + pp * k)] = stored(s) / size;
    }
  }
  if (!tame(out.scatter.data(), pp * pp * gg)) return false;
  out.pooled = size_weighted_scatter(out.scatter, out.size, p, g);
  return true;
}

std::vector<double> size_weighted_scatter(const std::vector<double> &scatter,
                                          const std::vector<double> &size, int p, int g) {
  // total <- sum(size); pooled <- (matrix(S, p * p) %*% size) / total
  long double t = 0.0;
  for (int k = 0; k < g; ++k) t += size[static_cast<std::size_t>(k)];
  const double total = stored(t);
  const int p2 = p * p, inc = 1;
  const double one = 1.0, zero = 0.0;
  std::vector<double> pooled(static_cast<std::size_t>(p2), 0.0);
  F77_CALL(dgemv)("N", &p2, &g, &one, scatter.data(), &p2, size.data(), &inc, &zero,
                  pooled.data(), &inc FCONE);
  for (double &v : pooled) v = v / total;
  return pooled;
}

int eigen_positive_definite(const double *s, int p) {
  if (p < 1) return -1;
  const index_t pp = p;
  for (index_t e = 0; e < pp * pp; ++e)
    if (!std::isfinite(s[e])) return 0;
  // eigen(S, symmetric = TRUE, only.values = TRUE): dsyevr on a copy, the
  // work arrays of the size its query asks for
  std::vector<double> a(s, s + pp * pp), values(static_cast<std::size_t>(pp));
  std::vector<int> isuppz(static_cast<std::size_t>(2 * pp));
  double vl = 0.0, vu = 0.0, abstol = 0.0, wquery = 0.0, unused = 0.0;
  int il = 0, iu = 0, m = 0, info = 0, iquery = 0, lwork = -1, liwork = -1;
  F77_CALL(dsyevr)("N", "A", "L", &p, a.data(), &p, &vl, &vu, &il, &iu, &abstol, &m,
                   values.data(), &unused, &p, isuppz.data(), &wquery, &lwork, &iquery, &liwork,
                   &info FCONE FCONE FCONE);
  if (info != 0) return -1;
  lwork = static_cast<int>(wquery);
  liwork = iquery;
  std::vector<double> work(static_cast<std::size_t>(lwork > 1 ? lwork : 1));
  std::vector<int> iwork(static_cast<std::size_t>(liwork > 1 ? liwork : 1));
  F77_CALL(dsyevr)("N", "A", "L", &p, a.data(), &p, &vl, &vu, &il, &iu, &abstol, &m,
                   values.data(), &unused, &p, isuppz.data(), work.data(), &lwork, iwork.data(),
                   &liwork, &info FCONE FCONE FCONE);
  if (info != 0) return -1;
  // values ascending: e[length(e)] > 1e-14 * max(e[1], 0) of the decreasing e
  const double largest = values[static_cast<std::size_t>(pp - 1)];
  return values[0] > 1e-14 * (largest > 0 ? largest : 0.0) ? 1 : 0;
}

}  // namespace mvmix::engine
