// Cholesky inversion with singularity repair: inverse3_, inverse4_ and the
// repair step SingularityHandler on their own.
//
// linv is checked as a whole matrix (strict upper triangle exactly zero), the
// repair through nsing and the order in singidx, and the input for being
// unchanged bit for bit. Inputs carry NaN in their strict lower triangle,
// which must not influence anything.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvmix.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kUntouched = -7;

using Matrix = std::vector<double>;  // column-major p x p

Matrix from_rows(int p, std::initializer_list<double> rows) {
  Matrix a(static_cast<std::size_t>(p) * p);
  auto it = rows.begin();
  for (int r = 0; r < p; ++r)
    for (int c = 0; c < p; ++c) a[r + p * c] = *it++;
  return a;
}

Matrix diag(std::initializer_list<double> d) {
  const int p = static_cast<int>(d.size());
  Matrix a(static_cast<std::size_t>(p) * p, 0.0);
  int i = 0;
  for (double v : d) a[i + p * i] = v, ++i;
  return a;
}

// The same matrix with its strict lower triangle overwritten by NaN.
Matrix lower_poisoned(Matrix a, int p) {
  for (int c = 0; c < p; ++c)
    for (int r = c + 1; r < p; ++r) a[r + p * c] = kNaN;
  return a;
}

bool bits_equal(const Matrix &a, const Matrix &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expect_matrix_near(const Matrix &got, const Matrix &want, int p, double tol) {
  for (int c = 0; c < p; ++c)
    for (int r = 0; r < p; ++r)
      EXPECT_NEAR(got[r + p * c], want[r + p * c], tol) << "entry (" << r << ", " << c << ")";
}

void expect_upper_zero(const Matrix &linv, int p) {
  for (int c = 1; c < p; ++c)
    for (int r = 0; r < c; ++r) EXPECT_EQ(linv[r + p * c], 0.0) << "(" << r << ", " << c << ")";
}

struct InverseCase {
  std::string name;
  int p;
  Matrix a;
  // inverse3_
  Matrix linv;
  double det;
  int nsing;
  std::vector<int> singidx;  // kUntouched where the array must keep its value
  // inverse4_
  Matrix linv4;
};

void PrintTo(const InverseCase &c, std::ostream *os) { *os << c.name; }

std::vector<InverseCase> inverse_cases() {
  const double r2 = std::sqrt(2.0);
  const double eps = 1.0e-5;
  return {
      {"p1_regular", 1, {4.0}, {0.5}, 4.0, 0, {0}, {0.5}},
      {"p1_below_floor", 1, {1.0e-7}, {1000.0}, 1.0e-6, 1, {0}, {1000.0}},
      {"p1_zero", 1, {0.0}, {1000.0}, 1.0e-6, 1, {0}, {1000.0}},
      {"p1_negative", 1, {-1.0}, {1000.0}, 1.0e-6, 1, {0}, {1000.0}},
      // The floor test is strict: 1e-6 itself is kept.
      {"p1_at_floor", 1, {1.0e-6}, {1.0 / std::sqrt(1.0e-6)}, 1.0e-6, 0, {0},
       {1.0 / std::sqrt(1.0e-6)}},
      {"p2_regular", 2, from_rows(2, {4, 2, 2, 3}),
       from_rows(2, {0.5, 0, -1 / (2 * r2), 1 / r2}), 8.0, 0, {kUntouched, kUntouched},
       from_rows(2, {0.5, 0, -1 / (2 * r2), 1 / r2})},
      // The factorisation fails at the second pivot: variable 1 is replaced.
      {"p2_singular", 2, from_rows(2, {1, 1, 1, 1}), diag({1, 100}), 1.0e-4, 1, {1, 0},
       diag({1, 1})},
      // Positive definite, but a variance below 1e-4 starts the repair.
      {"p2_small_variance", 2, diag({1, eps}), diag({1, 100}), 1.0e-4, 1, {1, 0}, diag({1, 1})},
      // Tied factor diagonals stay in place, so variable 1 goes first; variable
      // 0's own variance is below 1e-4 and is replaced next.
      {"p2_two_small_variances", 2, diag({eps, eps}), diag({100, 100}), 1.0e-8, 2, {1, 0},
       diag({1, 1})},
      // Variable 1 has the smallest factor diagonal although its variance is 1;
      // variable 2 (variance 5e-5) is next and replaced too; variable 0 stops it.
      {"p3_near_collinear", 3, from_rows(3, {1, 1 - eps, 0, 1 - eps, 1, 0, 0, 0, 5.0e-5}),
       diag({1, 100, 100}), 1.0e-8, 2, {1, 2, 0}, diag({1, 1, 1})},
  };
}

class Inverse : public ::testing::TestWithParam<InverseCase> {};

TEST_P(Inverse, Inverse3GivesFactorDeterminantAndRepairReport) {
  const InverseCase &c = GetParam();
  const int p = c.p;
  const Matrix a = lower_poisoned(c.a, p);
  const Matrix a_before = a;
  Matrix linv(a.size(), -99.0);
  std::vector<int> singidx(p, kUntouched);
  double det = -1.0;
  int info = -5, nsing = -5;
  inverse3_(a.data(), linv.data(), &det, &p, &info, &nsing, singidx.data());

  EXPECT_TRUE(bits_equal(a, a_before)) << "input changed";
  EXPECT_EQ(info, 0);
  EXPECT_EQ(nsing, c.nsing);
  EXPECT_EQ(singidx, c.singidx);
  EXPECT_NEAR(det, c.det, 1e-13 * c.det);
  expect_matrix_near(linv, c.linv, p, 1e-12 * std::fabs(c.linv[0]) + 1e-12);
  expect_upper_zero(linv, p);
}

TEST_P(Inverse, Inverse4GivesReplacedVariablesUnitVariance) {
  const InverseCase &c = GetParam();
  const int p = c.p;
  const Matrix a = lower_poisoned(c.a, p);
  const Matrix a_before = a;
  Matrix linv(a.size(), -99.0);
  std::vector<int> singidx(p, kUntouched);
  int nsing = -5;
  inverse4_(a.data(), linv.data(), &p, &nsing, singidx.data());

  EXPECT_TRUE(bits_equal(a, a_before)) << "input changed";
  EXPECT_EQ(nsing, c.nsing);
  EXPECT_EQ(singidx, c.singidx);
  expect_matrix_near(linv, c.linv4, p, 1e-12 * std::fabs(c.linv4[0]) + 1e-12);
  expect_upper_zero(linv, p);
}

INSTANTIATE_TEST_SUITE_P(WorkedCases, Inverse, ::testing::ValuesIn(inverse_cases()),
                         [](const auto &info) { return info.param.name; });

// A well-conditioned 4 x 4 matrix: linv * a * linv^T is the identity and det
// is the determinant (computed here by cofactor-free elimination).
TEST(InverseGeneral, FactorInvertsAWellConditionedMatrix) {
  const int p = 4;
  const Matrix a = from_rows(4, {4.0, 1.0, -0.5, 0.2,  //
                                 1.0, 3.0, 0.3, -0.1,  //
                                 -0.5, 0.3, 2.0, 0.4,  //
                                 0.2, -0.1, 0.4, 1.5});
  Matrix linv(16);
  std::vector<int> singidx(p, kUntouched);
  double det = 0;
  int info = -5, nsing = -5;
  const Matrix poisoned = lower_poisoned(a, p);
  inverse3_(poisoned.data(), linv.data(), &det, &p, &info, &nsing, singidx.data());
  EXPECT_EQ(info, 0);
  EXPECT_EQ(nsing, 0);
  EXPECT_EQ(singidx, std::vector<int>(p, kUntouched));
  expect_upper_zero(linv, p);

  for (int r = 0; r < p; ++r)
    for (int c = 0; c < p; ++c) {
      double s = 0;
      for (int k = 0; k < p; ++k)
        for (int l = 0; l < p; ++l) s += linv[r + p * k] * a[k + p * l] * linv[c + p * l];
      EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-13) << r << ", " << c;
    }

  // Gaussian elimination without pivoting (the matrix is diagonally dominant).
  Matrix u = a;
  double want = 1;
  for (int k = 0; k < p; ++k) {
    want *= u[k + p * k];
    for (int r = k + 1; r < p; ++r) {
      const double f = u[r + p * k] / u[k + p * k];
      for (int c = k; c < p; ++c) u[r + p * c] -= f * u[k + p * c];
    }
  }
  EXPECT_NEAR(det, want, 1e-13 * want);
}

// With p <= 0 nothing is read or written beyond the scalar reports, so null
// arrays are safe.
TEST(InverseGeneral, NonPositiveOrderReadsNoArray) {
  for (int p : {0, -3}) {
    SCOPED_TRACE(p);
    double det = 17.0;
    int info = -5, nsing = -5;
    inverse3_(nullptr, nullptr, &det, &p, &info, &nsing, nullptr);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(nsing, 0);
    nsing = -5;
    inverse4_(nullptr, nullptr, &p, &nsing, nullptr);
    EXPECT_EQ(nsing, 0);
    nsing = -5;
    SingularityHandler(nullptr, nullptr, nullptr, &p, &nsing, nullptr, 1.0e-4);
    EXPECT_EQ(nsing, 0);
  }
}

// SingularityHandler on its own, with the caller's factorisation attempt in
// `work` deciding the order of replacement, and a fill value other than 1e-4
// to show that it is taken by value and used both as the new variance and as
// the threshold of the stopping test.
struct RepairCase {
  std::string name;
  int p;
  Matrix a;
  std::vector<double> attempt_diag;  // diagonal of the factorisation attempt
  double fill;
  int nsing;
  std::vector<int> singidx;
  Matrix repaired;          // work on return
  std::vector<double> udiag;  // diagonal of the last trial factor in scratch
};

void PrintTo(const RepairCase &c, std::ostream *os) { *os << c.name; }

std::vector<RepairCase> repair_cases() {
  const Matrix a = from_rows(3, {1.0, 0.5, 0.0,  //
                                 0.5, 1.0, 0.0,  //
                                 0.0, 0.0, 0.2});
  return {
      // Order 1, 2, 0. With fill 0.25 the next candidate (variance 0.2) is
      // below the threshold and is replaced as well.
      {"fill_quarter", 3, a, {3, 1, 2}, 0.25, 2, {1, 2, 0},
       from_rows(3, {1, 0, 0, 0, 0.25, 0, 0, 0, 0.25}), {1.0, 0.5, 0.5}},
      // Same input with fill 1e-4: variance 0.2 passes, one replacement.
      {"fill_default", 3, a, {3, 1, 2}, 1.0e-4, 1, {1, 0, 0},
       from_rows(3, {1, 0, 0, 0, 1e-4, 0, 0, 0, 0.2}), {1.0, 0.01, std::sqrt(0.2)}},
      // A zero matrix never factorises until every variable is replaced; the
      // tied attempt diagonals leave the order 2, 1, 0.
      {"zero_matrix", 3, Matrix(9, 0.0), {0, 0, 0}, 0.5, 3, {2, 1, 0}, diag({0.5, 0.5, 0.5}),
       {std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5)}},
  };
}

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, ReplacesInOrderUntilTheMatrixFactorises) {
  const RepairCase &c = GetParam();
  const int p = c.p;
  const Matrix a_before = c.a;
  Matrix work(c.a.size(), 42.0);
  for (int i = 0; i < p; ++i) work[i + p * i] = c.attempt_diag[i];
  Matrix scratch(c.a.size(), -1.0);
  std::vector<int> singidx(p, kUntouched);
  int nsing = -5;
  SingularityHandler(c.a.data(), work.data(), scratch.data(), &p, &nsing, singidx.data(), c.fill);

  EXPECT_TRUE(bits_equal(c.a, a_before));
  EXPECT_EQ(nsing, c.nsing);
  EXPECT_EQ(singidx, c.singidx);
  expect_matrix_near(work, c.repaired, p, 0.0);
  for (int i = 0; i < p; ++i) EXPECT_NEAR(scratch[i + p * i], c.udiag[i], 1e-15) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, Repair, ::testing::ValuesIn(repair_cases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
