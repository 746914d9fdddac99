// The engine's E-step (see estep.h).
//
// Per task, the rows are taken in blocks of the density objects' length: the
// log-densities (and latent moments) of every component, the block turned
// into posteriors by posterior_block, each row's log f = log S + shift from
// its scratch, then the block's contributions to the task's sums, every sum
// formed in order of the rows.
#include "engine/estep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/skew_t_log_weight.h"
#include "kernel/mahalanobis_block.h"
#include "kernel/rmath.h"
#include "kernel/simd.h"
#include "kernel/vector_math.h"
#include "mixture/posterior_block.h"
#include "normal_t/density.h"
#include "skew_normal/density.h"
#include "skew_t/density.h"
#include "threads/pool.h"

namespace mvmix::engine {

namespace {

// Latent-moment arrays each family fills.
bool needs_a(const Model &m) { return m.heavy(); }
bool needs_bc(const Model &m) { return m.skew(); }
bool needs_d(const Model &m) { return m.family == kSkewT; }

std::size_t cells(index_t n, int g, bool wanted) {
  return wanted ? static_cast<std::size_t>(n) * count(g) : 0;
}

using simd::v4d;

// sum_j u_j v_j over j < ld (a multiple of 4; rows past the block's are 0):
// lane l of four partial sums takes the rows j = l mod 4, added at the end as
// (l0 + l1) + (l2 + l3), a fixed order whatever the caller or the
// instruction set.
MVMIX_ALWAYS_INLINE double dot_rows(const double *u, const double *v, index_t ld) {
  v4d acc = simd::splat(0.0);
  for (index_t j = 0; j < ld; j += 4) acc = acc + simd::load(u + j) * simd::load(v + j);
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

MVMIX_ALWAYS_INLINE double sum_rows(const double *u, index_t ld) {
  v4d acc = simd::splat(0.0);
  for (index_t j = 0; j < ld; j += 4) acc = acc + simd::load(u + j);
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// Adds one block's centred rows y (ld x p, rows past the block's 0) to a
// component's sums: the scalars from vs, va, vb, vc, vd (see run_task; 0
// past the block's rows), Xa, Xb and the packed XXa (its diagonal alone
// when full is false); z is scratch of y's size.
MVMIX_KERNEL_CLONES void add_block(const SumsLayout &l, const double *y, double *z, index_t ld,
                                   const double *vs, const double *va, const double *vb,
                                   const double *vc, const double *vd, bool skew, bool dof,
                                   bool full, double *cs) {
  const index_t p = l.p;
  cs[SumsLayout::kS0] += sum_rows(vs, ld);
  cs[SumsLayout::kA] += sum_rows(va, ld);
  if (skew) {
    cs[SumsLayout::kB] += sum_rows(vb, ld);
    cs[SumsLayout::kC] += sum_rows(vc, ld);
  }
  if (dof) cs[SumsLayout::kDnu] += sum_rows(vd, ld);
  double *xa = cs + l.xa(), *xb = cs + l.xb(), *xx = cs + l.xx();
  for (index_t c = 0; c < p; ++c) {
    const double *yc = y + ld * c;
    double *zc = z + ld * c;
    for (index_t j = 0; j < ld; j += 4) simd::store(zc + j, simd::load(va + j) * simd::load(yc + j));
    xa[c] += sum_rows(zc, ld);
    if (skew) xb[c] += dot_rows(vb, yc, ld);
    for (index_t r = full ? 0 : c; r <= c; ++r)
      xx[SumsLayout::packed_at(r, c)] += dot_rows(y + ld * r, zc, ld);
  }
}

}  // namespace

// One worker's density object, posterior scratch and block buffers.
struct EStep::Worker {
  explicit Worker(const Model &m)
      : sym(m.skew() ? nullptr
                     : new (std::nothrow) SymmetricDensity(
                           m.p, m.g, m.family == kT ? SymmetricFamily::t : SymmetricFamily::normal)),
        sn(m.family == kSkewNormal
               ? new (std::nothrow) SkewNormalDensity(m.p, m.g, SkewScaleRepair::engine)
               : nullptr),
        st(m.family == kSkewT
               ? new (std::nothrow) SkewTDensity(m.p, m.g, true, SkewScaleRepair::engine)
               : nullptr),
        block(block_rows(m.p)),
        ld((block + 7) / 8 * 8),
        post(block, m.g),
        y(static_cast<std::size_t>(ld) * count(m.p)),
        z(static_cast<std::size_t>(ld) * count(m.p)),
        va(static_cast<std::size_t>(ld)),
        vb(static_cast<std::size_t>(ld)),
        vc(static_cast<std::size_t>(ld)),
        vs(static_cast<std::size_t>(ld)),
        vd(static_cast<std::size_t>(ld)) {}

  bool ok() const {
    const bool dens = (sym && sym->ok()) || (sn && sn->ok()) || (st && st->ok());
    return dens && post.ok() && y.ok() && z.ok() && va.ok() && vb.ok() && vc.ok() && vs.ok() &&
           vd.ok();
  }

  // Factorises every component; false when one cannot be.
  bool prepare(const Model &m, const ParView &par) {
    int status = 0;
    int done = 0;
    if (sym) done = sym->prepare(par.sigma, par.dof);
    if (sn) done = sn->prepare(par.sigma, par.delta, &status);
    if (st) done = st->prepare(par.sigma, par.dof, par.delta, &status);
    post.set_proportions(par.prop);
    return done == m.g;
  }

  std::unique_ptr<SymmetricDensity> sym;
  std::unique_ptr<SkewNormalDensity> sn;
  std::unique_ptr<SkewTDensity> st;
  index_t block, ld;
  PosteriorWork post;
  Scratch<double> y, z, va, vb, vc, vs, vd;
};

EStep::EStep(const double *x, index_t n, const double *weights, const Model &model,
             bool dof_terms)
    : x_(x),
      n_(n),
      w_(weights),
      model_(model),
      layout_(model.p, model.g),
      dof_terms_(dof_terms && model.heavy()),
      task_rows_(task_rows(n)),
      ntasks_((n + task_rows_ - 1) / task_rows_),
      den_(cells(n, model.g, true)),
      ma_(cells(n, model.g, needs_a(model))),
      mb_(cells(n, model.g, needs_bc(model))),
      mc_(cells(n, model.g, needs_bc(model))),
      md_(cells(n, model.g, needs_d(model))),
      task_sums_(static_cast<std::size_t>(ntasks_) * static_cast<std::size_t>(layout_.size())),
      task_status_(static_cast<std::size_t>(ntasks_)),
      dofflag_(count(model.g)),
      dof_const_(count(model.g), 0.0) {
  for (int i = 0; dofflag_.ok() && i < model.g; ++i) dofflag_[i] = dof_terms_ ? 0 : 3;
}

EStep::~EStep() = default;

bool EStep::ok() const {
  return den_.ok() && ma_.ok() && mb_.ok() && mc_.ok() && md_.ok() && task_sums_.ok() &&
         task_status_.ok() && dofflag_.ok();
}

bool EStep::ensure_workers(int count) {
  while (static_cast<int>(workers_.size()) < count) {
    std::unique_ptr<Worker> w(new (std::nothrow) Worker(model_));
    if (!w || !w->ok()) return false;
    workers_.push_back(std::move(w));
  }
  return true;
}

int EStep::run(const double *theta, double *sums, const std::function<bool()> *poll,
               double *logden) {
  const ParView par = view(model_, theta);
  // No more workers than tasks: each one's components are factorised anew
  // for every E-step. Inside a task of the pool (a run of several made at
  // once) the loop runs serially, as worker 0 alone.
  const int nworkers =
      static_cast<int>(std::min<index_t>(loop_threads(), ntasks_ > 0 ? ntasks_ : 1));
  if (!ok() || !ensure_workers(nworkers)) return kFailure;
  for (int k = 0; k < nworkers; ++k)
    if (!workers_[k]->prepare(model_, par)) return kFailure;
  if (model_.family == kT)
    for (int i = 0; i < model_.g; ++i) {
      const double h = (model_.p + par.dof[i]) / 2;
      dof_const_[i] = Rf_digamma(h) - std::log(h);
    }
  for (index_t t = 0; t < ntasks_; ++t) task_status_[t] = 0;

  const bool complete = parallel_for(
      ntasks_, [&](std::ptrdiff_t task, int worker) { run_task(task, worker, par, logden); },
      poll, nworkers);
  // An interrupt noticed after the last task had started does not cancel
  // the loop; the poll is asked once more so that it is not lost.
  if (!complete || (poll && (*poll)())) return kInterrupted;

  const index_t size = layout_.size();
  for (index_t e = 0; e < size; ++e) sums[e] = 0.0;
  for (index_t t = 0; t < ntasks_; ++t) {
    if (task_status_[t] != 0) return kFailure;
    const double *ts = task_sums_.get() + t * size;
    for (index_t e = 0; e < size; ++e) sums[e] += ts[e];
  }
  if (!std::isfinite(sums[kSumsLoglik])) return kFailure;
  return kOk;
}

void EStep::run_task(index_t task, int worker, const ParView &par, double *logden) {
  Worker &wk = *workers_[worker];
  const Model &m = model_;
  const index_t n = n_, g = m.g, p = m.p, size = layout_.size();
  double *ts = task_sums_.get() + task * size;
  for (index_t e = 0; e < size; ++e) ts[e] = 0.0;
  const index_t first = task * task_rows_;
  const index_t last = n - first < task_rows_ ? n : first + task_rows_;
  double *den = den_.get();
  SkewTMoments moments{ma_.get(), md_.get(), mb_.get(), mc_.get(), nullptr, dofflag_.get()};
  double *y = wk.y.get(), *z = wk.z.get();
  double *va = wk.va.get(), *vb = wk.vb.get(), *vc = wk.vc.get(), *vs = wk.vs.get();
  double *vd = wk.vd.get();

  // Structures that keep only the diagonal need no off-diagonal scatter.
  const bool full_scatter = m.covtype == kCommon || m.covtype == kUnrestricted;
  for (index_t j0 = first; j0 < last; j0 += wk.block) {
    const index_t rows = last - j0 < wk.block ? last - j0 : wk.block;
    // The block's own length: a short last block (or small data) pads to a
    // multiple of 8 rows only, the zero rows adding nothing to the sums.
    const index_t ld = (rows + 7) / 8 * 8;
    for (index_t i = 0; i < g; ++i) {
      const index_t at_i = j0 + n * i;
      switch (m.family) {
        case kNormal: wk.sym->block_density(x_, n, par.mu, i, j0, rows, den, nullptr); break;
        case kT: wk.sym->block_density(x_, n, par.mu, i, j0, rows, den, ma_.get()); break;
        case kSkewNormal:
          wk.sn->block_density(x_, n, par.mu, i, j0, rows, den, mb_.get(), mc_.get());
          break;
        default: {
          wk.st->block_density(x_, n, par.mu, i, j0, rows, den, &moments);
          if (!dof_terms_) break;
          // dofcontrib = psi(m/2) - log((nu + dO)/2) - m/(nu + dO); the
          // engine's term is E[log W] - E[W].
          const double nu = par.dof[i], mm = p + nu;
          const double *d_o = wk.st->block_omega_distance(), *s = wk.st->block_t_argument();
          double *dc = md_.get() + at_i;
          const double *ew = ma_.get() + at_i;
          for (index_t j = 0; j < rows; ++j)
            dc[j] = dc[j] + mm / (nu + d_o[j]) + skew_t_log_cdf_slope(s[j], mm) - ew[j];
        }
      }
      if (logden) std::memcpy(logden + at_i, den + at_i, static_cast<std::size_t>(rows) * sizeof(double));
    }
    double unused = 0.0;
    index_t failed = 0;
    if (posterior_block(den, n, j0, rows, &unused, &failed, wk.post) != 0) {
      task_status_[task] = 1;
      return;
    }
    // Log-likelihood and total weight, row by row.
    double ll = ts[kSumsLoglik], wsum = ts[kSumsWeight];
    for (index_t j = 0; j < rows; ++j) {
      const double wj = w_ ? w_[j0 + j] : 1.0;
      ll += wj * (wk.post.logsum[j] + wk.post.shift[j]);
      wsum += wj;
    }
    ts[kSumsLoglik] = ll;
    ts[kSumsWeight] = wsum;

    for (index_t i = 0; i < g; ++i) {
      const index_t at_i = j0 + n * i;
      const double *tau = den + at_i;
      double *cs = ts + layout_.component(i);
      // vs = w tau, va = w tau a, vb, vc = w tau b, w tau c, vd = w tau (E log W - E W).
      for (index_t j = 0; j < rows; ++j) vs[j] = w_ ? w_[j0 + j] * tau[j] : tau[j];
      for (index_t j = rows; j < ld; ++j) vs[j] = va[j] = vb[j] = vc[j] = vd[j] = 0.0;
      if (m.heavy()) {
        const double *a = ma_.get() + at_i;
        for (index_t j = 0; j < rows; ++j) va[j] = vs[j] * a[j];
      } else {
        for (index_t j = 0; j < rows; ++j) va[j] = vs[j];
      }
      if (m.skew()) {
        const double *b = mb_.get() + at_i, *c = mc_.get() + at_i;
        for (index_t j = 0; j < rows; ++j) {
          vb[j] = vs[j] * b[j];
          vc[j] = vs[j] * c[j];
        }
      }
      if (dof_terms_) {
        if (m.family == kT) {
          const double *a = ma_.get() + at_i, k = dof_const_[i];
          log_array(a, vd, rows);
          for (index_t j = 0; j < rows; ++j) vd[j] = vs[j] * (k + vd[j] - a[j]);
        } else {
          const double *d = md_.get() + at_i;
          for (index_t j = 0; j < rows; ++j) vd[j] = vs[j] * d[j];
        }
      }
      centre_block(x_, n, m.p, j0, rows, column(par.mu, p, i), y, ld);
      add_block(layout_, y, z, ld, vs, va, vb, vc, vd, m.skew(), dof_terms_, full_scatter, cs);
    }
  }
}

}  // namespace mvmix::engine
