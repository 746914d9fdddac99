# Skew-normal log-densities and latent moments (denmsn_, denmsn2_): against
# sn::dmsn, against the moments of the truncated normal, the closed-form
# one-variable values, the zero-skewness case, the truncation of z at -10
# and the repaired variance 9.999999747378752e-05 of a singular variable.
source("helpers_skew_normal.R")
set.seed(20240611)

C <- 1.837877066409345
R <- function(z) dnorm(z) / pnorm(z)

# Random components for p = 1, 2, 5 (g = 3), observations around and far
# from the locations; every entry with z >= -10 is compared with sn.
for (p in c(1L, 2L, 5L)) {
  g <- 3L; n <- 60L
  mu <- matrix(rnorm(p * g, sd = 2), p)
  delta <- matrix(rnorm(p * g, sd = 1.5), p)
  sigma <- array(0, c(p, p, g))
  for (i in 1:g) sigma[, , i] <- rand_spd(p)
  x <- matrix(rnorm(n * p, sd = 3), n)
  # Lower triangles are never read.
  sig_upper <- sigma
  for (i in 1:g) sig_upper[, , i][lower.tri(sigma[, , i])] <- 1e6

  r2 <- den_sn2(x, mu, sig_upper, delta)
  r1 <- den_sn(x, mu, sig_upper, delta)
  expect_identical(r2$status, 0L)
  expect_identical(r1$status, 0L)
  expect_identical(r1$den, r2$den)                 # one implementation
  den <- matrix(r2$den, n); eu <- matrix(r2$eu, n); eu2 <- matrix(r2$eu2, n)
  compared <- 0
  for (i in 1:g) {
    ref <- sn_reference(x, mu[, i], sigma[, , i], delta[, i])
    ok <- ref$z >= -10
    compared <- compared + sum(ok)
    expect_true(rel_err(den[ok, i], ref$den[ok]) < 1e-10, info = sprintf("p = %d, i = %d", p, i))
    # Truncated-normal moments of N(m, s^2) on (0, inf), closed form at the
    # untruncated z.
    zz <- ref$z[ok]; m <- ref$m[ok]; s <- ref$s
    expect_true(rel_err(eu[ok, i], m + s * R(zz)) < 1e-10)
    expect_true(rel_err(eu2[ok, i], m^2 + s^2 + m * s * R(zz)) < 1e-10)
  }
  expect_true(compared > 100)
}

# The same moments by numerical integration of the truncated density, at a
# few points of one component (p = 2).
mu <- c(0.5, -1); S <- matrix(c(2, 0.3, 0.3, 1), 2); d <- c(1.2, -0.7)
x <- rbind(c(0, 0), c(2, -3), c(-2, 1), c(4, 0.5))
ref <- sn_reference(x, mu, S, d)
r <- den_sn2(x, mu, S, d)
for (j in seq_len(nrow(x))) {
  dens <- function(u) dnorm(u, ref$m[j], ref$s)
  mass <- integrate(dens, 0, Inf, rel.tol = 1e-12)$value
  e1 <- integrate(function(u) u * dens(u), 0, Inf, rel.tol = 1e-12)$value / mass
  e2 <- integrate(function(u) u^2 * dens(u), 0, Inf, rel.tol = 1e-12)$value / mass
  expect_equal(r$eu[j], e1, tolerance = 1e-8)
  expect_equal(r$eu2[j], e2, tolerance = 1e-8)
}

# p = 1, mu = 0, sigma = 1, delta = 1: Omega = 2, t = 1/2, s = sqrt(1/2).
r <- den_sn2(c(0, 1, -1), 0, 1, 1)
z <- 1 / sqrt(2)
expect_equal(r$den, c(-(C + log(2)) / 2,
                      log(2 * pnorm(z)) - 1 / 4 - (C + log(2)) / 2,
                      log(2 * pnorm(-z)) - 1 / 4 - (C + log(2)) / 2), tolerance = 1e-14)
expect_equal(r$eu, c(1 / sqrt(pi), 1 / 2 + R(z) / sqrt(2), -1 / 2 + R(-z) / sqrt(2)),
             tolerance = 1e-14)
expect_equal(r$eu2, c(0.5, 3 / 4 + R(z) / (2 * sqrt(2)), 3 / 4 - R(-z) / (2 * sqrt(2))),
             tolerance = 1e-14)

# delta = 0: the normal log-density (with this density's literal for
# log(2 pi)), eu = sqrt(2 / pi), eu2 = 1.
S <- matrix(c(2, 0.5, 0, 0.5, 1, 0.2, 0, 0.2, 3), 3); mu <- c(1, 2, 3)
x <- matrix(rnorm(30), 10)
r <- den_sn2(x, mu, S, c(0, 0, 0))
dist2 <- mahalanobis(x, mu, S)
expect_equal(r$den, -(dist2 + 3 * C + log(det(S))) / 2, tolerance = 1e-13)
expect_equal(r$den, mvtnorm::dmvnorm(x, mu, S, log = TRUE), tolerance = 1e-13)
expect_equal(r$eu, rep(sqrt(2 / pi), 10), tolerance = 1e-15)
expect_identical(r$eu2, rep(1, 10))

# Far on the negative side of the skewness direction (z < -10): Phi and
# phi/Phi are taken at z = -10, the moments keep the untruncated m.
mu <- c(0, 0); S <- diag(2); d <- c(3, 0)
x <- rbind(c(-40, 0.5), c(-80, -1))
ref <- sn_reference(x, mu, S, d)
expect_true(all(ref$z < -10))
r <- den_sn2(x, mu, S, d)
dist2 <- mahalanobis(x, mu, S + tcrossprod(d))
expect_equal(r$den, -(dist2 / 2 - log(2 * pnorm(-10))) - (2 * C + log(10)) / 2,
             tolerance = 1e-13)
expect_true(all(r$den > ref$den))
expect_equal(r$eu, ref$m + R(-10) * ref$s, tolerance = 1e-13)
expect_equal(r$eu2, (ref$m^2 + ref$s^2) + ref$m * R(-10) * ref$s, tolerance = 1e-13)

# A singular variable (variance below the repair threshold) is replaced by
# an uncorrelated variable of variance 9.999999747378752e-05 before the
# skewness is added: the density is sn's for that repaired matrix. With a
# small skewness in that variable the fill value is visible at 1e-10.
fill <- 9.999999747378752e-05
S <- matrix(c(2, 0.4, 0.001, 0.4, 1, 0.002, 0.001, 0.002, 1e-9), 3)
d <- c(0.5, -0.3, 0.01); mu <- c(0, 1, 0)
Srep <- S; Srep[3, ] <- 0; Srep[, 3] <- 0; Srep[3, 3] <- fill
x <- cbind(rnorm(8), rnorm(8, 1), rnorm(8, sd = 0.01))
ref <- sn_reference(x, mu, Srep, d)
r <- den_sn2(x, mu, S, d)
expect_true(rel_err(r$den, ref$den) < 1e-10)
expect_true(rel_err(r$eu, ref$m + ref$s * R(ref$z)) < 1e-10)
Swrong <- Srep; Swrong[3, 3] <- 1e-4
expect_true(rel_err(r$den, sn_reference(x, mu, Swrong, d)$den) > 1e-9)
# Without skewness in that variable, Omega[3, 3] = 9.999999747378752e-05 is
# below the repair threshold, so Omega is repaired again, to variance 1e-4.
d0 <- c(0.5, -0.3, 0)
r <- den_sn2(x, mu, S, d0)
expect_true(rel_err(r$den, sn_reference(x, mu, Swrong, d0)$den) < 1e-12)

# p = 1 with a variance below 1e-6: the variable is replaced, S = fill and
# Omega = fill + delta^2.
r <- den_sn2(c(0.1, -0.05), 0, 1e-8, 0.5)
ref <- sn_reference(cbind(c(0.1, -0.05)), 0, matrix(fill), 0.5)
expect_true(all(ref$z > -10) && rel_err(r$den, ref$den) < 1e-12)

# g = 0: nothing written; n = 0: no entry written; status is reset to 0.
r <- .C("denmsn2_", 0, 1L, 1L, 0L, double(0), double(0), double(0), den = NaN, eu = NaN,
        eu2 = NaN, status = 7L, NAOK = TRUE)
expect_identical(list(r$den, r$eu, r$eu2, r$status), list(NaN, NaN, NaN, 0L))
r <- .C("denmsn_", double(0), 0L, 2L, 2L, double(4), rep(as.double(diag(2)), 2), double(4),
        den = NaN, status = 7L, NAOK = TRUE)
expect_identical(list(r$den, r$status), list(NaN, 0L))
