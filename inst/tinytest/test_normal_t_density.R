# Normal and t log-densities against mvtnorm, the t weights, the repair of a
# singular scale matrix, and the status convention (written only on failure).
source("helpers.R")
set.seed(1)

for (p in c(1L, 2L, 5L)) {
  n <- 40; g <- 2
  x <- matrix(rnorm(n * p), n)
  mu <- matrix(rnorm(p * g), p)
  sig <- array(c(rand_spd(p), rand_spd(p, 3)), c(p, p, g))
  dof <- c(3.5, 40)
  rn <- den_normal(x, mu, sig)
  rt <- den_t(x, mu, sig, dof)
  for (i in 1:g) {
    s <- matrix(sig[, , i], p)
    ref_n <- mvtnorm::dmvnorm(x, mu[, i], s, log = TRUE)
    ref_t <- mvtnorm::dmvt(x, mu[, i], s, df = dof[i], log = TRUE)
    d <- mahalanobis(x, mu[, i], s)
    cols <- (i - 1) * n + 1:n
    expect_true(rel_err(rn$den[cols], ref_n) < 1e-12, info = sprintf("normal p=%d i=%d", p, i))
    expect_true(rel_err(rt$den[cols], ref_t) < 1e-12, info = sprintf("t p=%d i=%d", p, i))
    expect_true(rel_err(rt$wt[cols], (p + dof[i]) / (d + dof[i])) < 1e-12)
  }
  expect_identical(rn$status, 0L)
}

# Exact values at small fixtures.
expect_equal(den_normal(0, 0, 1)$den, -0.5 * 1.8378770664093456, tolerance = 0)
cauchy <- den_t(0, 0, 1, 1)
expect_equal(cauchy$den, -1.1447298858494002, tolerance = 1e-15)
expect_equal(cauchy$wt, 2)
t4 <- den_t(matrix(c(1, 1), 1), c(0, 0), diag(2), 4)
expect_equal(t4$den, -(log(2) + 3 * log(1.5) + 1.1447298858494002), tolerance = 1e-14)
expect_equal(t4$wt, 1, tolerance = 1e-15)

# A singular scale matrix is repaired: variable 1 is replaced by an
# uncorrelated one of variance 1e-4, so the density is that of diag(1, 1e-4)
# after the replacement. The status keeps the caller's value on success.
xs <- matrix(c(0.3, -0.2, 0.1, 0.4), 2)
sing <- den_normal(xs, c(0, 0), matrix(1, 2, 2), status = 42L)
expect_identical(sing$status, 42L)
expect_true(all(is.finite(sing$den)))
expect_true(rel_err(sing$den, mvtnorm::dmvnorm(xs, c(0, 0), diag(c(1, 1e-4)), log = TRUE)) < 1e-12)

# The lower triangle of a scale matrix is never read.
s <- rand_spd(3); s_bad <- s; s_bad[lower.tri(s_bad)] <- NaN
x3 <- matrix(rnorm(30), 10)
expect_identical(den_normal(x3, rep(0, 3), s_bad, NAOK = TRUE)$den, den_normal(x3, rep(0, 3), s)$den)

# Zero components: nothing is written.
r0 <- .C("denmvn_", 1, 1L, 1L, 0L, double(0), double(0), den = 123, status = 7L)
expect_identical(c(r0$den, r0$status), c(123, 7))
