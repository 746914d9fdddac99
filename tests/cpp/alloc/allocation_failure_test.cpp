// Scratch allocation that fails. This binary links the library's objects
// with malloc and free wrapped at link time (-Wl,--wrap=malloc,--wrap=free),
// so the test decides which allocation of a call returns a null pointer.
// For every routine that obtains scratch, directly or through the routines
// it calls, and for every allocation k that the call makes, the call is made
// once more with allocation k failing. It must then report failure with the
// documented code: MVMIX_STATUS_NOMEM where the routine's own scratch failed,
// the caller's own failure code where a callee's did (an E-step 2 or 3, an
// EM loop 12 or 13, vardofit1 any of these), MVMIX_INFO_NOMEM / nsing = -1
// for the inversions. It must never report success, and every block it
// obtained must have been released when it returns.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"
#include "r_host.h"
#include "whole_fit.h"

extern "C" void *__real_malloc(std::size_t size);
extern "C" void __real_free(void *ptr);

namespace {

// While armed, allocations are counted, the one numbered fail_at (from 0)
// returns null, and live counts the blocks obtained and not yet released.
struct Seam {
  bool armed = false;
  long count = 0, fail_at = -1, live = 0;
};
Seam seam;

}  // namespace

extern "C" void *__wrap_malloc(std::size_t size) {
  if (!seam.armed) return __real_malloc(size);
  if (seam.count++ == seam.fail_at) return nullptr;
  void *p = __real_malloc(size);
  if (p) ++seam.live;
  return p;
}

extern "C" void __wrap_free(void *ptr) {
  if (seam.armed && ptr) --seam.live;
  __real_free(ptr);
}

namespace {

using mvmix_test::WholeFit;

// Runs call with allocation fail_at failing (-1: none); returns the number
// of allocations made, and the blocks left unreleased through *live.
long run_armed(const std::function<void()> &call, long fail_at, long *live) {
  seam = Seam{true, 0, fail_at, 0};
  call();
  const long made = seam.count;
  *live = seam.live;
  seam.armed = false;
  return made;
}

// One routine under test: setup (run with the seam disarmed) prepares fresh
// arrays and returns the call, which reports the routine's code; the codes
// that a failed allocation may give.
using Call = std::function<int()>;
struct Case {
  std::string name;
  std::function<Call()> setup;
  std::set<int> failure_codes;
};

constexpr int kNoMem = MVMIX_STATUS_NOMEM;

const mvmix_test::Sample &sample() {
  static const mvmix_test::Sample s = mvmix_test::grouped_sample(40, 2, 2, 11);
  return s;
}

// The state after a successful vardofit1 of the family, so that the steps,
// loops and densities below start from sound parameters.
std::shared_ptr<WholeFit> fitted(int family) {
  auto f = std::make_shared<WholeFit>(sample().n, sample().p, sample().g, family, 3, 25);
  f->run(sample().x, sample().clust);
  return f;
}

std::vector<Case> cases() {
  const double *x = sample().x.data();
  std::vector<Case> v;
  for (int family = 1; family <= 4; ++family) {
    const std::string fam = " family " + std::to_string(family);
    v.push_back({"vardofit1" + fam,
                 [family] {
                   auto f = std::make_shared<WholeFit>(sample().n, sample().p, sample().g,
                                                       family, 3, 25);
                   return Call([f] {
                     f->run(sample().x, sample().clust);
                     return f->status;
                   });
                 },
                 {2, 3, 12, 13, kNoMem}});
    v.push_back({"vardofit2" + fam,
                 [family, x] {
                   auto f = fitted(family);
                   return Call([f, x] {
                     int status = 0;
                     vardofit2(x, &f->n, &f->p, &f->g, &f->covtype, &f->family, f->prop.data(),
                               f->mu.data(), f->sigma.data(), f->dof.data(), f->delta.data(),
                               f->tau.data(), f->ework1.data(), f->ework2.data(),
                               f->ework3.data(), f->ework4.data(), f->sumtau.data(),
                               f->esum1.data(), f->esum2.data(), f->esum3.data(), &f->loglik,
                               f->lk.data(), &f->aic, &f->bic, f->clust.data(), &status,
                               &f->maxit, &f->tol);
                     return status;
                   });
                 },
                 {12, 13, kNoMem}});
    v.push_back({"ddmix" + fam,
                 [family, x] {
                   auto f = fitted(family);
                   return Call([f, x] {
                     int status = 0;
                     ddmix(x, &f->n, &f->p, &f->g, &f->family, f->mu.data(), f->sigma.data(),
                           f->dof.data(), f->delta.data(), f->tau.data(), &status);
                     return status;
                   });
                 },
                 {kNoMem}});
  }
  v.push_back({"predmixdamsn_",
               [x] {
                 auto f = fitted(3);
                 return Call([f, x] {
                   int status = 0;
                   predmixdamsn_(x, &f->n, &f->p, &f->g, f->prop.data(), f->mu.data(),
                                 f->sigma.data(), f->delta.data(), f->tau.data(), &status);
                   return status;
                 });
               },
               {22, 23}});
  v.push_back({"predmixdamst_",
               [x] {
                 auto f = fitted(4);
                 return Call([f, x] {
                   int status = 0;
                   predmixdamst_(x, &f->n, &f->p, &f->g, f->prop.data(), f->mu.data(),
                                 f->sigma.data(), f->dof.data(), f->delta.data(), f->tau.data(),
                                 &status);
                   return status;
                 });
               },
               {22, 23}});
  v.push_back({"denmst3_",
               [x] {
                 auto f = fitted(4);
                 return Call([f, x] {
                   const std::vector<int> flag(f->g, 1);
                   std::vector<double> eu(f->tau.size());
                   int status = 0;
                   denmst3_(x, &f->n, &f->p, &f->g, f->prop.data(), f->mu.data(),
                            f->sigma.data(), f->dof.data(), f->delta.data(), f->tau.data(),
                            f->ework1.data(), f->ework2.data(), f->ework3.data(),
                            f->ework4.data(), eu.data(), &f->loglik, &status,
                            flag.data());
                   return status;
                 });
               },
               {kNoMem, 23}});
  v.push_back({"estepmvn_",
               [x] {
                 auto f = fitted(1);
                 return Call([f, x] {
                   int status = 0;
                   estepmvn_(x, &f->n, &f->p, &f->g, f->prop.data(), f->mu.data(),
                             f->sigma.data(), f->tau.data(), f->sumtau.data(), &f->loglik,
                             &status);
                   return status;
                 });
               },
               {2, 3}});
  v.push_back({"gettau_ and gettau2_",
               [] {
                 auto f = fitted(1);
                 return Call([f] {
                   std::vector<double> den(f->tau.size(), -1.0);
                   int status = 0, status2 = 0;
                   gettau_(den.data(), f->prop.data(), &f->loglik, &f->n, &f->g, &status);
                   den.assign(den.size(), -1.0);
                   gettau2_(den.data(), f->prop.data(), &f->loglik, &f->n, &f->g, &status2);
                   return status != 0 ? status : status2;
                 });
               },
               {kNoMem}});
  // The inversions report through info or nsing and leave their outputs.
  v.push_back({"inverse3_",
               [] {
                 return Call([] {
                   const int order = 3;
                   const std::vector<double> a = {4, 1, 0, 1, 3, 1, 0, 1, 2};
                   std::vector<double> linv(9, -7.0);
                   double det = -7.0;
                   int info = 0, nsing = 0;
                   std::vector<int> singidx(3, -7);
                   inverse3_(a.data(), linv.data(), &det, &order, &info, &nsing, singidx.data());
                   const bool kept = det == -7.0 && linv == std::vector<double>(9, -7.0);
                   return info == MVMIX_INFO_NOMEM && kept ? kNoMem : info;
                 });
               },
               {kNoMem}});
  v.push_back({"inverse4_",
               [] {
                 return Call([] {
                   const int order = 3;
                   const std::vector<double> a = {4, 1, 0, 1, 3, 1, 0, 1, 2};
                   std::vector<double> linv(9, -7.0);
                   int nsing = 0;
                   std::vector<int> singidx(3, -7);
                   inverse4_(a.data(), linv.data(), &order, &nsing, singidx.data());
                   return nsing == -1 && linv == std::vector<double>(9, -7.0) ? kNoMem : nsing;
                 });
               },
               {kNoMem}});
  v.push_back({"SingularityHandler",
               [] {
                 return Call([] {
                   const int order = 2;
                   const std::vector<double> a = {1, 1, 1, 1};
                   std::vector<double> work = {1, 0, 1, 0}, scratch(4, -7.0);
                   int nsing = 0;
                   std::vector<int> singidx(2, -7);
                   SingularityHandler(a.data(), work.data(), scratch.data(), &order, &nsing,
                                      singidx.data(), 1.0e-4);
                   return nsing == -1 ? kNoMem : nsing;
                 });
               },
               {kNoMem}});
  return v;
}

TEST(AllocationFailure, EveryFailedAllocationIsReportedAndNothingLeaks) {
  mvmix_test::set_r_arithmetic();
  long injected = 0;
  const std::vector<Case> all = cases();
  for (const Case &c : all) {
    SCOPED_TRACE(c.name);
    long live = 0;
    int ok_status = 0;
    Call call = c.setup();
    const long made = run_armed([&] { ok_status = call(); }, -1, &live);
    ASSERT_GT(made, 0) << "the call obtains no scratch";
    EXPECT_EQ(live, 0);
    EXPECT_EQ(c.failure_codes.count(ok_status), 0u) << "fails without a failed allocation";
    for (long k = 0; k < made; ++k) {
      int status = 0;
      call = c.setup();
      run_armed([&] { status = call(); }, k, &live);
      EXPECT_EQ(c.failure_codes.count(status), 1u)
          << "allocation " << k << " of " << made << " failed, status " << status;
      EXPECT_EQ(live, 0) << "allocation " << k << " failed: blocks not released";
      ++injected;
    }
  }
  std::printf("%ld failed allocations injected across %zu routine calls\n", injected, all.size());
}

}  // namespace
