// Brent zero finder: R_zeroin2 (end values given), R_zeroin (evaluates both
// ends, ax first) and Zeroin_ (ends and root by address). Every evaluation is
// recorded, so the iteration count returned in zmaxit can be checked against
// the evaluations actually made.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Recorder {
  double (*fn)(double);
  std::vector<double> xs;
};

double recorded(double x, void *fdata) {
  auto *r = static_cast<Recorder *>(fdata);
  r->xs.push_back(x);
  return r->fn(x);
}

double never_called(double, void *fdata) {
  ++*static_cast<int *>(fdata);
  return 1.0;
}

struct Problem {
  std::string name;
  double (*fn)(double);
  double ax, bx, root;
};

const Problem kProblems[] = {
    {"sqrt2", [](double x) { return x * x - 2.0; }, 0.0, 2.0, std::sqrt(2.0)},
    {"dottie", [](double x) { return std::cos(x) - x; }, 0.0, 1.0, 0.7390851332151607},
    {"log10", [](double x) { return std::exp(x) - 10.0; }, 5.0, 0.0, std::log(10.0)},
    {"cubic_flat", [](double x) { return x * x * x; }, -1.0, 2.0, 0.0},
    {"step", [](double x) { return x < 0.3 ? -1.0 : 1.0; }, 0.0, 1.0, 0.3},
};

TEST(Zeroin, RootAtAnEndReturnsItWithoutIterating) {
  struct Case {
    double fa, fb;
    bool want_ax;
  };
  const Case cases[] = {
      {0.0, 3.0, true}, {-0.0, 3.0, true}, {0.0, 0.0, true}, {0.0, kNaN, true},
      {2.0, 0.0, false}, {kNaN, 0.0, false}, {-5.0, -0.0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.fa) + ", " + std::to_string(c.fb));
    int calls = 0;
    double tol = 1e-6;
    int maxit = 50;
    const double r = R_zeroin2(1.5, 4.0, c.fa, c.fb, never_called, &calls, &tol, &maxit);
    EXPECT_EQ(r, c.want_ax ? 1.5 : 4.0);
    EXPECT_EQ(tol, 0.0);
    EXPECT_EQ(maxit, 0);
    EXPECT_EQ(calls, 0);
  }
}

TEST(Zeroin, ConvergedSearchCountsItsEvaluations) {
  for (const auto &pb : kProblems) {
    for (double tol : {1e-3, 1e-10}) {
      SCOPED_TRACE(pb.name + " tol " + std::to_string(tol));
      Recorder rec{pb.fn, {}};
      double ztol = tol;
      int maxit = 100;
      const double r =
          R_zeroin2(pb.ax, pb.bx, pb.fn(pb.ax), pb.fn(pb.bx), recorded, &rec, &ztol, &maxit);
      ASSERT_GE(maxit, 0) << "did not converge";
      EXPECT_EQ(static_cast<std::size_t>(maxit), rec.xs.size());
      // The zero stays bracketed by b and c, and the bracket is within the
      // tolerance on a converged exit.
      EXPECT_LE(std::fabs(r - pb.root), ztol + 1e-15);
      EXPECT_LE(ztol, tol + 4 * 4.440892098500626e-16 * std::fabs(r) + 1e-300);
    }
  }
}

TEST(Zeroin, EndsAreEvaluatedFirstAxThenBx) {
  for (const auto &pb : kProblems) {
    SCOPED_TRACE(pb.name);
    Recorder rec{pb.fn, {}}, rec2{pb.fn, {}};
    double tol1 = 1e-8, tol2 = 1e-8;
    int it1 = 100, it2 = 100;
    const double r1 = R_zeroin(pb.ax, pb.bx, recorded, &rec, &tol1, &it1);
    ASSERT_GE(rec.xs.size(), 2u);
    EXPECT_EQ(rec.xs[0], pb.ax);
    EXPECT_EQ(rec.xs[1], pb.bx);
    ASSERT_GE(it1, 0);
    EXPECT_EQ(rec.xs.size(), static_cast<std::size_t>(it1) + 2);

    // Zeroin_ is the same search with its ends and result passed by address.
    double root = kNaN;
    Zeroin_(&pb.ax, &pb.bx, recorded, &rec2, &tol2, &it2, &root);
    EXPECT_EQ(root, r1);
    EXPECT_EQ(tol2, tol1);
    EXPECT_EQ(it2, it1);
    EXPECT_EQ(rec2.xs, rec.xs);
  }
}

// With no tolerance to speak of the limit runs out: zmaxit comes back -1,
// the loop made exactly limit + 1 evaluations, and the result is the last
// point evaluated, with the zero still inside the reported bracket.
TEST(Zeroin, ExhaustedLimitReportsMinusOneAndTheFinalBracket) {
  for (const auto &pb : kProblems) {
    for (int limit : {0, 1, 3}) {
      SCOPED_TRACE(pb.name + " limit " + std::to_string(limit));
      Recorder rec{pb.fn, {}};
      double ztol = 0.0;
      int maxit = limit;
      const double r =
          R_zeroin2(pb.ax, pb.bx, pb.fn(pb.ax), pb.fn(pb.bx), recorded, &rec, &ztol, &maxit);
      EXPECT_EQ(maxit, -1);
      ASSERT_EQ(rec.xs.size(), static_cast<std::size_t>(limit) + 1);
      EXPECT_EQ(r, rec.xs.back());
      EXPECT_GT(ztol, 0.0);
      EXPECT_LE(std::fabs(r - pb.root), ztol);
      EXPECT_LT(ztol, std::fabs(pb.bx - pb.ax));
    }
  }
}

// A negative limit allows no pass at all: bx comes back with the whole
// interval as the bracket.
TEST(Zeroin, NegativeLimitMakesNoPass) {
  int calls = 0;
  double ztol = 1e-6;
  int maxit = -1;
  const double r = R_zeroin2(1.0, 3.5, -1.0, 2.0, never_called, &calls, &ztol, &maxit);
  EXPECT_EQ(r, 3.5);
  EXPECT_EQ(ztol, 2.5);
  EXPECT_EQ(maxit, -1);
  EXPECT_EQ(calls, 0);
}

// Ends of the same sign are not an error: the iteration runs within its
// limit and returns a finite point, with zmaxit either -1 or the number of
// evaluations made.
TEST(Zeroin, SameSignEndsIterateAsUsual) {
  const Problem same_sign[] = {
      {"parabola", [](double x) { return x * x + 1.0; }, -1.0, 2.0, 0.0},
      {"decreasing", [](double x) { return std::exp(-x); }, 0.0, 10.0, 0.0},
      {"negative", [](double x) { return -1.0 - x * x; }, 0.5, 3.0, 0.0},
  };
  for (const auto &pb : same_sign) {
    SCOPED_TRACE(pb.name);
    Recorder rec{pb.fn, {}};
    double ztol = 1e-3;
    int maxit = 30;
    const double r =
        R_zeroin2(pb.ax, pb.bx, pb.fn(pb.ax), pb.fn(pb.bx), recorded, &rec, &ztol, &maxit);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_LE(rec.xs.size(), 31u);
    if (maxit != -1) EXPECT_EQ(static_cast<std::size_t>(maxit), rec.xs.size());
  }
}

}  // namespace
