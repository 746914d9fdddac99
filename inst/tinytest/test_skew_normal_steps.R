# Skew-normal E-step (estepmsn_) and M-step (mstepmsn_): posteriors,
# log-likelihood and sums against sn::dmsn, the closed-form updates in matrix
# form, the thresholds "below 2" (proportions, mu, delta) and "above 2"
# (sigma), n = 0, and the posterior failure.
source("helpers_skew_normal.R")
set.seed(7)

n <- 40L; p <- 2L; g <- 2L
x <- rbind(matrix(rnorm(40, 0), 20), matrix(rnorm(40, 3), 20))
prop <- c(0.3, 0.7)
mu <- cbind(c(0, 0.5), c(3, 2.5))
delta <- cbind(c(1, -0.5), c(-0.8, 0.2))
sigma <- array(c(1, 0.2, 0.2, 1.5, 2, -0.3, -0.3, 1), c(p, p, g))

# E-step against sn: tau, loglik, sums and new proportions.
e <- estep_sn(x, prop, mu, sigma, delta)
expect_identical(e$status, 0L)
ld <- sapply(1:g, function(i) sn_reference(x, mu[, i], sigma[, , i], delta[, i])$den)
num <- sweep(exp(ld), 2, prop, "*")
tau <- num / rowSums(num)
expect_equal(e$loglik, sum(log(rowSums(num))), tolerance = 1e-12)
expect_equal(matrix(e$tau, n), tau, tolerance = 1e-10)
d2 <- den_sn2(x, mu, sigma, delta)
expect_identical(e$eu, d2$eu)
expect_identical(e$eu2, d2$eu2)
expect_equal(e$sumtau, colSums(tau), tolerance = 1e-12)
expect_equal(e$sumeu2, colSums(tau * matrix(d2$eu2, n)), tolerance = 1e-12)
expect_equal(e$prop, colSums(tau) / n, tolerance = 1e-12)

# M-step against the updates in matrix form, from the E-step above; the new
# delta uses the old mu and the new mu the old delta.
m <- mstep_sn(x, 3L, e$tau, e$eu, e$eu2, e$sumtau, e$sumeu2, mu, sigma * 0 + NaN, delta)
T <- matrix(e$tau, n); E <- matrix(e$eu, n); E2 <- matrix(e$eu2, n)
for (i in 1:g) {
  w <- T[, i]; u <- E[, i]; u2 <- E2[, i]
  d_new <- colSums(w * u * sweep(x, 2, mu[, i])) / e$sumeu2[i]
  m_new <- colSums(w * (x - outer(u, delta[, i]))) / e$sumtau[i]
  r <- sweep(x, 2, m_new)
  s_new <- (crossprod(r, w * r) - tcrossprod(d_new, colSums(w * u * r)) -
              tcrossprod(colSums(w * u * r), d_new) + sum(w * u2) * tcrossprod(d_new)) /
    e$sumtau[i]
  expect_equal(m$delta[(i - 1) * p + 1:p], d_new, tolerance = 1e-12)
  expect_equal(m$mu[(i - 1) * p + 1:p], m_new, tolerance = 1e-12)
  expect_equal(matrix(m$sigma[(i - 1) * p * p + 1:(p * p)], p), s_new, tolerance = 1e-12)
}

# The covariance structure is applied for every covtype, 3 included:
# 4 zeroes the off-diagonals, 1 pools with weights sumtau / n.
m4 <- mstep_sn(x, 4L, e$tau, e$eu, e$eu2, e$sumtau, e$sumeu2, mu, sigma, delta)
s3 <- array(m$sigma, c(p, p, g))
expect_identical(m4$sigma, as.vector(sapply(1:g, function(i) diag(diag(s3[, , i])))))
m1 <- mstep_sn(x, 1L, e$tau, e$eu, e$eu2, e$sumtau, e$sumeu2, mu, sigma, delta)
pooled <- (e$sumtau[1] * s3[, , 1] + e$sumtau[2] * s3[, , 2]) / n
expect_equal(m1$sigma, rep(as.vector(pooled), 2), tolerance = 1e-14)
expect_identical(m1$mu, m$mu)

# Thresholds in the M-step, with sumtau given as 1.5, 2 and 2.5 (the M-step
# uses the sums it is handed): below 2 everything is zero; exactly 2 gives new
# mu and delta but a zero sigma; 2.5 updates all three.
g3 <- 3L
tau3 <- cbind(T[, 1], T[, 1], T[, 1])
eu3 <- cbind(E[, 1], E[, 1], E[, 1]); eu23 <- cbind(E2[, 1], E2[, 1], E2[, 1])
st <- c(1.5, 2, 2.5); se2 <- rep(e$sumeu2[1], 3)
m3 <- mstep_sn(x, 3L, tau3, eu3, eu23, st, se2, rep(mu[, 1], 3), rep(sigma[, , 1], 3),
               rep(delta[, 1], 3))
MU <- matrix(m3$mu, p); DE <- matrix(m3$delta, p); SI <- array(m3$sigma, c(p, p, g3))
expect_identical(c(MU[, 1], DE[, 1], SI[, , 1]), rep(0, 8))
expect_true(all(MU[, 2] != 0) && all(DE[, 2] != 0))
expect_identical(as.vector(SI[, , 2]), rep(0, 4))
expect_true(all(SI[, , 3] != 0))
expect_identical(DE[, 2], DE[, 3])
expect_equal(MU[, 2] * 2, MU[, 3] * 2.5, tolerance = 1e-14)

# Thresholds in the E-step: well separated groups of sizes 1, 2 and 3 give
# exact 0/1 posteriors, so sumtau is exactly 1, 2, 3: proportions 0, 2/6, 3/6.
xs <- cbind(c(0, 100, 100.1, 200, 200.1, 200.2))
e3 <- estep_sn(xs, rep(1 / 3, 3), c(0, 100, 200), rep(0.01, 3), rep(0.01, 3))
expect_identical(e3$status, 0L)
expect_identical(e3$sumtau, c(1, 2, 3))
expect_identical(e3$prop, c(0, 2 / 6, 3 / 6))

# n = 0: every sum and proportion is 0, loglik 0; the M-step then zeroes
# every component.
r <- .C("estepmsn_", double(0), 0L, 1L, 2L, prop = c(0.5, 0.5), c(0, 1), c(1, 1), c(1, 1),
        double(0), double(0), double(0), sumtau = c(NaN, NaN), sumeu2 = c(NaN, NaN),
        loglik = NaN, status = -1L, NAOK = TRUE)
expect_identical(list(r$prop, r$sumtau, r$sumeu2, r$loglik, r$status),
                 list(c(0, 0), c(0, 0), c(0, 0), 0, 0L))
r <- .C("mstepmsn_", double(0), 0L, 1L, 2L, 3L, double(0), double(0), double(0), c(0, 0),
        c(0, 0), mu = c(0, 1), sigma = c(1, 1), delta = c(1, 1))
expect_identical(c(r$mu, r$sigma, r$delta), rep(0, 6))

# Posterior failure: with every proportion 0 no component is usable; status
# 3, and prop, sumtau, sumeu2 keep their entry values.
r <- .C("estepmsn_", as.double(x), n, p, g, prop = c(0, 0), as.double(mu), as.double(sigma),
        as.double(delta), tau = double(n * g), eu = double(n * g), eu2 = double(n * g),
        sumtau = c(-1, -2), sumeu2 = c(-3, -4), loglik = NaN, status = -1L, NAOK = TRUE)
expect_identical(list(r$status, r$prop, r$sumtau, r$sumeu2, r$loglik),
                 list(3L, c(0, 0), c(-1, -2), c(-3, -4), 0))
