// libFuzzer harness over every exported routine that takes plain arrays.
//
// Each input picks one routine, then sizes (n, p, g from small negative to
// small positive values), codes (covtype, family, dofflag, maxit) inside and
// outside their ranges, and the contents of every argument: moderate values,
// NaN, +-Inf, huge and tiny magnitudes, duplicated rows, constant and
// collinear columns, singular and non-symmetric scale matrices. Every array
// is allocated on the heap with exactly the element count its argument list
// gives (one element for scalars), so AddressSanitizer reports any access past
// it. Input-only arrays are compared with copies after the call.
//
// R is not initialised in this process, so the arithmetic constants that R's
// mathematics library returns (NaN, +-Inf, NA) are set here as R sets them
// at start-up. An R error (including BLAS xerbla, which R turns into an error)
// would unwind through C++ frames in an R session, so it aborts here; an R
// warning is counted by message and reported at exit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <R_ext/Arith.h>

#include "mvmix.h"

// ---- the R functions this process must not reach, and R's constants ----

namespace {
std::map<std::string, unsigned long> *warnings = nullptr;
const char *current = "";

void report_warnings() {
  if (!warnings) return;
  for (const auto &w : *warnings)
    std::fprintf(stderr, "fuzz: R warning %lux: %s\n", w.second, w.first.c_str());
}
}  // namespace

extern "C" void Rf_warning(const char *fmt, ...) {
  if (!warnings) return;
  (*warnings)[std::string(current) + ": " + fmt] += 1;
}

extern "C" void Rf_error(const char *fmt, ...) {
  std::fprintf(stderr, "fuzz: R error from %s: %s\n", current, fmt);
  std::abort();
}

extern "C" void xerbla_(const char *name, const int *info, size_t len) {
  std::fprintf(stderr, "fuzz: BLAS/LAPACK xerbla from %s: %.*s argument %d\n", current,
               static_cast<int>(len), name, *info);
  std::abort();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  R_NaN = std::numeric_limits<double>::quiet_NaN();
  R_PosInf = std::numeric_limits<double>::infinity();
  R_NegInf = -std::numeric_limits<double>::infinity();
  std::uint64_t na_bits = 0x7FF00000000007A2ULL;  // R's NA_real_: a NaN with low word 1954
  std::memcpy(&R_NaReal, &na_bits, sizeof na_bits);
  R_NaInt = std::numeric_limits<int>::min();
  warnings = new std::map<std::string, unsigned long>;
  std::atexit(report_warnings);
  return 0;
}

namespace {

// ---- exactly sized heap arrays ----

template <class T>
class Arr {
 public:
  explicit Arr(long count) : n_(count > 0 ? static_cast<std::size_t>(count) : 0) {
    p_ = static_cast<T *>(std::malloc(n_ * sizeof(T)));  // malloc(0): no usable byte
  }
  ~Arr() { std::free(p_); }
  Arr(const Arr &) = delete;
  Arr &operator=(const Arr &) = delete;
  T *get() { return p_; }
  T &operator[](std::size_t i) { return p_[i]; }
  std::size_t size() const { return n_; }
  std::vector<T> copy() const { return std::vector<T>(p_, p_ + n_); }
  bool same(const std::vector<T> &v) const {
    return n_ == v.size() && (n_ == 0 || std::memcmp(p_, v.data(), n_ * sizeof(T)) == 0);
  }

 private:
  std::size_t n_;
  T *p_;
};

// Input-only arrays must come back bit for bit.
template <class T>
void expect_unchanged(const Arr<T> &a, const std::vector<T> &before, const char *what) {
  if (!a.same(before)) {
    std::fprintf(stderr, "fuzz: %s wrote its input-only argument %s\n", current, what);
    std::abort();
  }
}

// ---- values ----

class Source {
 public:
  Source(const std::uint8_t *data, std::size_t size) : f_(data, size) {
    static const double scales[] = {1.0, 1.0, 1.0, 1e-6, 1e6, 1e-150, 1e150, 1.0};
    scale_ = scales[f_.ConsumeIntegral<std::uint8_t>() % 8];
  }
  FuzzedDataProvider &f() { return f_; }

  int range(int lo, int hi) { return f_.ConsumeIntegralInRange<int>(lo, hi); }
  std::uint8_t byte() { return f_.ConsumeIntegral<std::uint8_t>(); }

  double special() {
    static const double s[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1e308,
                               -1e308,
                               1e-308,
                               5e-324,
                               0.0,
                               -0.0,
                               1e8,
                               -1e8,
                               1e-6,
                               1.0,
                               2.0,
                               2.0001,
                               200.0,
                               -1.0,
                               1e-4,
                               9.999999747378752e-05,
                               -37.0};
    return s[byte() % (sizeof s / sizeof s[0])];
  }
  // Mostly moderate values on the input's scale, sometimes a special one.
  double value() {
    const std::uint8_t mode = byte();
    if (mode < 200) return (static_cast<double>(f_.ConsumeIntegral<std::int16_t>()) / 4096.0) * scale_;
    return special();
  }
  double positive() {
    const std::uint8_t mode = byte();
    if (mode < 220) return (1.0 + f_.ConsumeIntegral<std::uint16_t>() / 1024.0) * scale_;
    return special();
  }
  double unit() {
    const std::uint8_t mode = byte();
    if (mode < 230) return f_.ConsumeIntegral<std::uint8_t>() / 255.0;
    return special();
  }

  void fill(Arr<double> &a) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = value();
  }

  // Data n x p: random, with duplicated rows, a constant column or a column
  // collinear with another, chosen per input.
  void data(Arr<double> &x, int n, int p) {
    fill(x);
    if (n <= 0 || p <= 0) return;
    const std::uint8_t mode = byte() % 5;
    const long nn = n;
    if (mode == 1)  // duplicated rows: each row copies an earlier one
      for (long j = 1; j < nn; ++j)
        if (byte() & 1)
          for (long k = 0; k < p; ++k) x[j + nn * k] = x[(j - 1) + nn * k];
    if (mode == 2) {  // a constant column
      const long k = byte() % p;
      for (long j = 0; j < nn; ++j) x[j + nn * k] = x[nn * k];
    }
    if (mode == 3 && p > 1) {  // two collinear columns
      const long a = byte() % p, b = (a + 1) % p;
      const double c = value();
      for (long j = 0; j < nn; ++j) x[j + nn * b] = c * x[j + nn * a];
    }
  }

  // g scale matrices p x p: random, positive definite, rank one, zero,
  // diagonal with tiny variances, or special values only.
  void scales(Arr<double> &sigma, int p, int g) {
    fill(sigma);
    if (p <= 0 || g <= 0) return;
    const long pp = p;
    for (long i = 0; i < g; ++i) {
      double *s = sigma.get() + pp * pp * i;
      const std::uint8_t mode = byte() % 6;
      std::vector<double> v(static_cast<std::size_t>(pp));
      for (auto &e : v) e = value();
      for (long c = 0; c < pp; ++c)
        for (long r = 0; r < pp; ++r) {
          double &e = s[r + pp * c];
          switch (mode) {
            case 1: e = v[r] * v[c] + (r == c ? positive() : 0.0); break;
            case 2: e = v[r] * v[c]; break;
            case 3: e = 0.0; break;
            case 4: e = r == c ? 1e-7 * positive() : 0.0; break;
            case 5: e = special(); break;
            default: break;
          }
        }
      if (mode == 1 || mode == 2)  // symmetric, as the M-steps leave them
        for (long c = 0; c < pp; ++c)
          for (long r = c + 1; r < pp; ++r) s[r + pp * c] = s[c + pp * r];
    }
  }

  // n x g posterior-like matrix: rows of random shares, hard 0/1 rows, or
  // anything.
  void posteriors(Arr<double> &tau, int n, int g) {
    const std::uint8_t mode = byte() % 3;
    const long nn = n > 0 ? n : 0, gg = g > 0 ? g : 0;
    for (long j = 0; j < nn; ++j) {
      double total = 0.0;
      for (long k = 0; k < gg; ++k) total += (tau[j + nn * k] = mode == 2 ? value() : unit());
      if (mode == 0 && total > 0)
        for (long k = 0; k < gg; ++k) tau[j + nn * k] /= total;
      if (mode == 1 && gg > 0) {
        const long hit = byte() % gg;
        for (long k = 0; k < gg; ++k) tau[j + nn * k] = k == hit ? 1.0 : 0.0;
      }
    }
  }

  void proportions(Arr<double> &prop) {
    double total = 0.0;
    for (std::size_t i = 0; i < prop.size(); ++i) total += (prop[i] = unit());
    if ((byte() & 3) && total > 0)
      for (std::size_t i = 0; i < prop.size(); ++i) prop[i] /= total;
  }

  void dofs(Arr<double> &dof) {
    for (std::size_t i = 0; i < dof.size(); ++i)
      dof[i] = (byte() & 3) ? 0.5 + f_.ConsumeIntegral<std::uint8_t>() : special();
  }

  void labels(Arr<int> &clust, int g) {
    for (std::size_t j = 0; j < clust.size(); ++j)
      clust[j] = (byte() & 7) ? 1 + range(0, g > 0 ? g - 1 : 0) : range(-1, g + 2);
  }

  void ints(Arr<int> &a, int lo, int hi) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = range(lo, hi);
  }

 private:
  FuzzedDataProvider f_;
  double scale_ = 1.0;
};

// Sizes and codes of one call; the arrays of every shape the routines take.
struct Call {
  explicit Call(Source &s)
      : n(s.range(-1, 12)),
        p(s.range(-1, 5)),
        g(s.range(-1, 4)),
        nn(std::max(n, 0)),
        pp(std::max(p, 0)),
        gg(std::max(g, 0)),
        x(nn * pp),
        mu(pp * gg),
        delta(pp * gg),
        sigma(pp * pp * gg),
        prop(gg),
        dof(gg),
        tau(nn * gg),
        w1(nn * gg),
        w2(nn * gg),
        w3(nn * gg),
        w4(nn * gg),
        w5(nn * gg),
        sumtau(gg),
        s1(gg),
        s2(gg),
        s3(gg),
        clust(nn),
        dofflag(gg),
        loglik(1),
        aic(1),
        bic(1),
        status(1),
        spare(1),
        n_(1),
        p_(1),
        g_(1),
        covtype(1),
        family(1),
        maxit(1),
        initmaxit(1),
        tol(1) {
    n_[0] = n;
    p_[0] = p;
    g_[0] = g;
    covtype[0] = s.range(-1, 7);
    family[0] = s.range(0, 5);
    maxit[0] = s.range(-1, 30);
    initmaxit[0] = s.range(-1, 6);
    static const double tols[] = {1e-6, 1e-10, 0.0, -1e-3, 1.0};
    tol[0] = tols[s.byte() % 5];
    lk_size = std::max(maxit[0], 0);
    lk = new Arr<double>(lk_size);
    s.data(x, n, p);
    s.fill(mu);
    s.fill(delta);
    s.scales(sigma, p, g);
    s.proportions(prop);
    s.dofs(dof);
    s.posteriors(tau, n, g);
    s.posteriors(w1, n, g);
    for (Arr<double> *w : {&w2, &w3, &w4, &w5}) s.fill(*w);
    for (Arr<double> *v : {&sumtau, &s1, &s2, &s3}) s.fill(*v);
    if (s.byte() & 1)  // consistent sizes: the column sums of tau
      for (long k = 0; k < gg; ++k) {
        double t = 0.0;
        for (long j = 0; j < nn; ++j) t += tau[j + nn * k];
        sumtau[k] = t;
      }
    s.labels(clust, g);
    s.ints(dofflag, 0, 4);
    loglik[0] = s.value();
    status[0] = s.range(-1, 14);
    spare[0] = 0.0;
  }
  ~Call() { delete lk; }

  int n, p, g;
  long nn, pp, gg;
  Arr<double> x, mu, delta, sigma, prop, dof, tau, w1, w2, w3, w4, w5, sumtau, s1, s2, s3;
  Arr<int> clust, dofflag;
  Arr<double> loglik, aic, bic;
  Arr<int> status;
  Arr<double> spare;
  Arr<int> n_, p_, g_, covtype, family, maxit, initmaxit;
  Arr<double> tol;
  long lk_size = 0;
  Arr<double> *lk = nullptr;
};

using Routine = void (*)(Source &);

#define ROUTINE(name) {#name, [](Source &s)

struct Entry {
  const char *name;
  Routine run;
};

// Scalar special functions: one value (two for mvphit_).
double scalar(Source &s) { return (s.byte() & 1) ? s.special() : s.value() * 64; }

const Entry routines[] = {
    ROUTINE(mygammln_) { Arr<double> z(1); z[0] = scalar(s); (void)mygammln_(z.get()); }},
    ROUTINE(mydigamma_) { Arr<double> z(1); z[0] = scalar(s); (void)mydigamma_(z.get()); }},
    ROUTINE(mydnorm_) { Arr<double> z(1); z[0] = scalar(s); (void)mydnorm_(z.get()); }},
    ROUTINE(mvphin_) { Arr<double> z(1); z[0] = scalar(s); (void)mvphin_(z.get()); }},
    ROUTINE(mvphit_) {
      Arr<double> z(1), df(1);
      z[0] = scalar(s);
      df[0] = scalar(s);
      (void)mvphit_(z.get(), df.get());
    }},
    ROUTINE(dnbypn_) { Arr<double> z(1); z[0] = scalar(s); (void)dnbypn_(z.get()); }},
    ROUTINE(absrng_) {
      // The first element is read whatever m is: the caller passes m >= 1.
      const int m = s.range(1, 6);
      Arr<double> a(static_cast<long>(m) * m), amin(1), amax(1);
      Arr<int> m_(1);
      m_[0] = m;
      s.fill(a);
      absrng_(a.get(), m_.get(), amin.get(), amax.get());
    }},
    ROUTINE(nonzeromax_) {
      const int m = s.range(-1, 8);
      Arr<double> v(m), vmax(1);
      Arr<int> m_(1);
      m_[0] = m;
      s.fill(v);
      const auto before = v.copy();
      nonzeromax_(v.get(), m_.get(), vmax.get());
      expect_unchanged(v, before, "v");
    }},
    ROUTINE(myrevsort_) {
      const int m = s.range(-1, 8);
      Arr<double> v(m);
      Arr<int> idx(m), m_(1);
      m_[0] = m;
      s.fill(v);
      s.ints(idx, -3, 10);
      myrevsort_(v.get(), idx.get(), m_.get());
    }},
    ROUTINE(oldmyrevsort_) {
      const int m = s.range(-1, 8);
      Arr<double> v(m);
      Arr<int> idx(m), m_(1);
      m_[0] = m;
      s.fill(v);
      s.ints(idx, -3, 10);
      oldmyrevsort_(v.get(), idx.get(), m_.get());
    }},
    ROUTINE(inverse3_) {
      const int p = s.range(-1, 6);
      const long pp = std::max(p, 0);
      Arr<double> a(pp * pp), linv(pp * pp), det(1);
      Arr<int> p_(1), info(1), nsing(1), singidx(pp);
      p_[0] = p;
      s.scales(a, p, 1);
      const auto before = a.copy();
      inverse3_(a.get(), linv.get(), det.get(), p_.get(), info.get(), nsing.get(), singidx.get());
      expect_unchanged(a, before, "a");
    }},
    ROUTINE(inverse4_) {
      const int p = s.range(-1, 6);
      const long pp = std::max(p, 0);
      Arr<double> a(pp * pp), linv(pp * pp);
      Arr<int> p_(1), nsing(1), singidx(pp);
      p_[0] = p;
      s.scales(a, p, 1);
      const auto before = a.copy();
      inverse4_(a.get(), linv.get(), p_.get(), nsing.get(), singidx.get());
      expect_unchanged(a, before, "a");
    }},
    ROUTINE(SingularityHandler) {
      const int p = s.range(-1, 6);
      const long pp = std::max(p, 0);
      Arr<double> a(pp * pp), work(pp * pp), scratch(pp * pp);
      Arr<int> p_(1), nsing(1), singidx(pp);
      p_[0] = p;
      s.scales(a, p, 1);
      s.fill(work);
      const auto before = a.copy();
      SingularityHandler(a.get(), work.get(), scratch.get(), p_.get(), nsing.get(),
                         singidx.get(), s.special());
      expect_unchanged(a, before, "a");
    }},
    ROUTINE(R_zeroin2) {
      double coef[2] = {s.value(), s.value()};
      Arr<double> ztol(1);
      Arr<int> zmaxit(1);
      ztol[0] = s.special();
      zmaxit[0] = s.range(-2, 40);
      const double ax = s.special(), bx = s.value() * 64;
      (void)R_zeroin2(ax, bx, Tequ(ax, coef), Tequ(bx, coef), Tequ, coef, ztol.get(),
                      zmaxit.get());
    }},
    ROUTINE(R_zeroin) {
      double coef[2] = {s.value(), s.value()};
      Arr<double> ztol(1);
      Arr<int> zmaxit(1);
      ztol[0] = s.special();
      zmaxit[0] = s.range(-2, 40);
      (void)R_zeroin(s.special(), s.value() * 64, Tequ, coef, ztol.get(), zmaxit.get());
    }},
    ROUTINE(Zeroin_) {
      double coef[2] = {s.value(), s.value()};
      Arr<double> ax(1), bx(1), ztol(1), root(1);
      Arr<int> zmaxit(1);
      ax[0] = s.special();
      bx[0] = s.value() * 64;
      ztol[0] = s.special();
      zmaxit[0] = s.range(-2, 40);
      Zeroin_(ax.get(), bx.get(), Tequ, coef, ztol.get(), zmaxit.get(), root.get());
    }},
    ROUTINE(Tequ) {
      double coef[2] = {s.value(), s.value()};
      (void)Tequ(scalar(s), coef);
    }},
    ROUTINE(getdof_) {
      Call c(s);
      Arr<double> dofmax(1);
      dofmax[0] = (s.byte() & 1) ? 200.0 : s.special();
      getdof_(c.n_.get(), c.g_.get(), c.sumtau.get(), c.s3.get(), c.dof.get(), dofmax.get());
    }},
    ROUTINE(gettau_) {
      Call c(s);
      gettau_(c.tau.get(), c.prop.get(), c.loglik.get(), c.n_.get(), c.g_.get(), c.status.get());
    }},
    ROUTINE(gettau2_) {
      Call c(s);
      gettau2_(c.tau.get(), c.prop.get(), c.loglik.get(), c.n_.get(), c.g_.get(), c.status.get());
    }},
    ROUTINE(tau2clust_) {
      Call c(s);
      tau2clust_(c.tau.get(), c.n_.get(), c.g_.get(), c.clust.get());
    }},
    ROUTINE(tau2clust2_) {
      Call c(s);
      tau2clust2_(c.tau.get(), c.n_.get(), c.g_.get(), c.clust.get());
    }},
    ROUTINE(getcov_) {
      Call c(s);
      getcov_(c.sigma.get(), c.sumtau.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get());
    }},
    ROUTINE(denmvn_) {
      Call c(s);
      const auto x = c.x.copy(), sg = c.sigma.copy();
      denmvn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.mu.get(), c.sigma.get(),
              c.tau.get(), c.status.get());
      expect_unchanged(c.x, x, "x");
      expect_unchanged(c.sigma, sg, "sigma");
    }},
    ROUTINE(denmvt) {
      Call c(s);
      denmvt(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.mu.get(), c.sigma.get(),
             c.dof.get(), c.tau.get(), c.status.get());
    }},
    ROUTINE(denmvt2_) {
      Call c(s);
      denmvt2_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.mu.get(), c.sigma.get(),
               c.dof.get(), c.tau.get(), c.w1.get(), c.status.get());
    }},
    ROUTINE(estepmvn_) {
      Call c(s);
      estepmvn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.prop.get(), c.mu.get(),
                c.sigma.get(), c.tau.get(), c.sumtau.get(), c.loglik.get(), c.status.get());
    }},
    ROUTINE(estepmvt_) {
      Call c(s);
      estepmvt_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.prop.get(), c.mu.get(),
                c.sigma.get(), c.dof.get(), c.tau.get(), c.w1.get(), c.sumtau.get(), c.s1.get(),
                c.s3.get(), c.loglik.get(), c.status.get());
    }},
    ROUTINE(mstepmvn_) {
      Call c(s);
      const auto x = c.x.copy(), tau = c.tau.copy();
      mstepmvn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.tau.get(),
                c.sumtau.get(), c.mu.get(), c.sigma.get());
      expect_unchanged(c.x, x, "x");
      expect_unchanged(c.tau, tau, "tau");
    }},
    ROUTINE(mstepmvt_) {
      Call c(s);
      mstepmvt_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.tau.get(),
                c.w1.get(), c.sumtau.get(), c.s1.get(), c.s3.get(), c.mu.get(), c.sigma.get(),
                c.dof.get());
    }},
    ROUTINE(emmvn_) {
      Call c(s);
      emmvn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
             c.mu.get(), c.sigma.get(), c.tau.get(), c.sumtau.get(), c.loglik.get(), c.lk->get(),
             c.status.get(), c.maxit.get(), c.tol.get());
    }},
    ROUTINE(emmvt_) {
      Call c(s);
      emmvt_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
             c.mu.get(), c.sigma.get(), c.dof.get(), c.tau.get(), c.w1.get(), c.sumtau.get(),
             c.s1.get(), c.s3.get(), c.loglik.get(), c.lk->get(), c.status.get(), c.maxit.get(),
             c.tol.get());
    }},
    ROUTINE(initmvn_) {
      Call c(s);
      const auto clust = c.clust.copy();
      initmvn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
               c.mu.get(), c.sigma.get(), c.tau.get(), c.sumtau.get(), c.spare.get(),
               c.spare.get(), c.spare.get(), c.loglik.get(), c.clust.get(), c.status.get(),
               c.initmaxit.get());
      expect_unchanged(c.clust, clust, "clust");
    }},
    ROUTINE(initmvt_) {
      Call c(s);
      initmvt_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
               c.mu.get(), c.sigma.get(), c.dof.get(), c.tau.get(), c.w1.get(), c.sumtau.get(),
               c.s1.get(), c.s3.get(), c.spare.get(), c.spare.get(), c.spare.get(),
               c.loglik.get(), c.clust.get(), c.status.get(), c.initmaxit.get());
    }},
    ROUTINE(denmsn_) {
      Call c(s);
      const auto x = c.x.copy(), sg = c.sigma.copy(), dl = c.delta.copy();
      denmsn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.mu.get(), c.sigma.get(),
              c.delta.get(), c.tau.get(), c.status.get());
      expect_unchanged(c.x, x, "x");
      expect_unchanged(c.sigma, sg, "sigma");
      expect_unchanged(c.delta, dl, "delta");
    }},
    ROUTINE(denmsn2_) {
      Call c(s);
      denmsn2_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.mu.get(), c.sigma.get(),
               c.delta.get(), c.tau.get(), c.w1.get(), c.w2.get(), c.status.get());
    }},
    ROUTINE(estepmsn_) {
      Call c(s);
      estepmsn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.prop.get(), c.mu.get(),
                c.sigma.get(), c.delta.get(), c.tau.get(), c.w1.get(), c.w2.get(),
                c.sumtau.get(), c.s1.get(), c.loglik.get(), c.status.get());
    }},
    ROUTINE(mstepmsn_) {
      Call c(s);
      mstepmsn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.tau.get(),
                c.w1.get(), c.w2.get(), c.sumtau.get(), c.s1.get(), c.mu.get(), c.sigma.get(),
                c.delta.get());
    }},
    ROUTINE(emmsn_) {
      Call c(s);
      emmsn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
             c.mu.get(), c.sigma.get(), c.delta.get(), c.tau.get(), c.w1.get(), c.w2.get(),
             c.sumtau.get(), c.s1.get(), c.loglik.get(), c.lk->get(), c.status.get(),
             c.maxit.get(), c.tol.get());
    }},
    ROUTINE(initmsn_) {
      Call c(s);
      initmsn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
               c.mu.get(), c.sigma.get(), c.delta.get(), c.tau.get(), c.w1.get(), c.w2.get(),
               c.sumtau.get(), c.s1.get(), c.spare.get(), c.spare.get(), c.spare.get(),
               c.loglik.get(), c.clust.get(), c.status.get(), c.initmaxit.get());
    }},
    ROUTINE(skew_) {
      Call c(s);
      skew_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.tau.get(), c.sumtau.get(),
            c.mu.get(), c.sigma.get(), c.delta.get());
    }},
    ROUTINE(denmst_) {
      Call c(s);
      const auto x = c.x.copy(), sg = c.sigma.copy(), dl = c.delta.copy();
      denmst_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.mu.get(), c.sigma.get(),
              c.dof.get(), c.delta.get(), c.tau.get(), c.status.get());
      expect_unchanged(c.x, x, "x");
      expect_unchanged(c.sigma, sg, "sigma");
      expect_unchanged(c.delta, dl, "delta");
    }},
    ROUTINE(denmst2_) {
      Call c(s);
      denmst2_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.mu.get(), c.sigma.get(),
               c.dof.get(), c.delta.get(), c.tau.get(), c.w1.get(), c.w2.get(), c.w3.get(),
               c.w4.get(), c.status.get(), c.dofflag.get());
    }},
    ROUTINE(denmst3_) {
      Call c(s);
      denmst3_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.prop.get(), c.mu.get(),
               c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(), c.w1.get(), c.w2.get(),
               c.w3.get(), c.w4.get(), c.w5.get(), c.loglik.get(), c.status.get(),
               c.dofflag.get());
    }},
    ROUTINE(estepmst_) {
      Call c(s);
      estepmst_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.prop.get(), c.mu.get(),
                c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(), c.w1.get(), c.w2.get(),
                c.w3.get(), c.w4.get(), c.sumtau.get(), c.s1.get(), c.s2.get(), c.s3.get(),
                c.loglik.get(), c.status.get(), c.dofflag.get());
    }},
    ROUTINE(mstepmst_) {
      Call c(s);
      mstepmst_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.tau.get(),
                c.w1.get(), c.w3.get(), c.w4.get(), c.sumtau.get(), c.s1.get(), c.s2.get(),
                c.mu.get(), c.sigma.get(), c.delta.get());
    }},
    ROUTINE(emmst_) {
      Call c(s);
      emmst_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
             c.mu.get(), c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(), c.w1.get(),
             c.w2.get(), c.w3.get(), c.w4.get(), c.sumtau.get(), c.s1.get(), c.s2.get(),
             c.s3.get(), c.loglik.get(), c.lk->get(), c.status.get(), c.maxit.get(),
             c.tol.get());
    }},
    ROUTINE(initmst_) {
      Call c(s);
      initmst_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.prop.get(),
               c.mu.get(), c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(), c.w1.get(),
               c.w2.get(), c.w3.get(), c.w4.get(), c.sumtau.get(), c.s1.get(), c.s2.get(),
               c.s3.get(), c.spare.get(), c.spare.get(), c.spare.get(), c.loglik.get(),
               c.clust.get(), c.status.get(), c.initmaxit.get());
    }},
    ROUTINE(scaestepmvn_) {
      Call c(s);
      scaestepmvn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.tau.get(), c.mu.get(),
                   c.delta.get(), c.sigma.get());
    }},
    ROUTINE(scaestepmvt_) {
      Call c(s);
      scaestepmvt_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.tau.get(), c.w1.get(),
                   c.mu.get(), c.delta.get(), c.sigma.get());
    }},
    ROUTINE(scaestepmsn_) {
      Call c(s);
      Arr<double> summu(c.pp * c.gg), sumdelta(c.pp * c.gg);
      scaestepmsn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.tau.get(), c.w1.get(),
                   c.w2.get(), c.mu.get(), c.delta.get(), summu.get(), sumdelta.get(),
                   c.sigma.get());
    }},
    ROUTINE(scaestepmst_) {
      Call c(s);
      Arr<double> summu(c.pp * c.gg), sumdelta(c.pp * c.gg);
      scaestepmst_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.tau.get(), c.w1.get(),
                   c.w3.get(), c.w4.get(), c.mu.get(), c.delta.get(), summu.get(),
                   sumdelta.get(), c.sigma.get());
    }},
    ROUTINE(initfit_) {
      Call c(s);
      initfit_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.family.get(),
               c.prop.get(), c.mu.get(), c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(),
               c.w1.get(), c.w2.get(), c.w3.get(), c.w4.get(), c.sumtau.get(), c.s1.get(),
               c.s2.get(), c.s3.get(), c.spare.get(), c.spare.get(), c.spare.get(),
               c.loglik.get(), c.clust.get(), c.status.get(), c.initmaxit.get());
    }},
    ROUTINE(vardofit2) {
      Call c(s);
      vardofit2(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.family.get(),
                c.prop.get(), c.mu.get(), c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(),
                c.w1.get(), c.w2.get(), c.w3.get(), c.w4.get(), c.sumtau.get(), c.s1.get(),
                c.s2.get(), c.s3.get(), c.loglik.get(), c.lk->get(), c.aic.get(), c.bic.get(),
                c.clust.get(), c.status.get(), c.maxit.get(), c.tol.get());
    }},
    ROUTINE(vardofit1) {
      Call c(s);
      const auto x = c.x.copy();
      vardofit1(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.covtype.get(), c.family.get(),
                c.prop.get(), c.mu.get(), c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(),
                c.w1.get(), c.w2.get(), c.w3.get(), c.w4.get(), c.sumtau.get(), c.s1.get(),
                c.s2.get(), c.s3.get(), c.spare.get(), c.spare.get(), c.spare.get(),
                c.loglik.get(), c.lk->get(), c.aic.get(), c.bic.get(), c.clust.get(),
                c.status.get(), c.maxit.get(), c.tol.get(), c.initmaxit.get());
      expect_unchanged(c.x, x, "x");
    }},
    ROUTINE(ddmix) {
      Call c(s);
      ddmix(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.family.get(), c.mu.get(),
            c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(), c.status.get());
    }},
    ROUTINE(predmixdamsn_) {
      Call c(s);
      predmixdamsn_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.prop.get(), c.mu.get(),
                    c.sigma.get(), c.delta.get(), c.tau.get(), c.status.get());
    }},
    ROUTINE(predmixdamst_) {
      Call c(s);
      predmixdamst_(c.x.get(), c.n_.get(), c.p_.get(), c.g_.get(), c.prop.get(), c.mu.get(),
                    c.sigma.get(), c.dof.get(), c.delta.get(), c.tau.get(), c.status.get());
    }},
};

#undef ROUTINE

constexpr std::size_t kRoutines = sizeof routines / sizeof routines[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const Entry &e = routines[data[0] % kRoutines];
  current = e.name;
  Source s(data + 1, size - 1);
  e.run(s);
  current = "";
  return 0;
}
