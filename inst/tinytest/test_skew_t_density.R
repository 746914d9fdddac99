# Skew-t log-densities and conditional expectations (denmst_, denmst2_,
# denmst3_): against sn::dmst / sn::dst, against the latent-variable
# expectations integrated numerically, agreement of the three routines, the
# far short side of the skewness direction where T_m(s) underflows, and the
# edge cases (zero skewness, dofflag 3, repaired scale matrices, g <= 0,
# n <= 0, no scratch memory).
source("helpers_skew_t.R")
set.seed(11)

# ---- log-densities against sn, p = 1, 2, 5, several dof, two components ----
for (p in c(1L, 2L, 5L)) {
  for (dof in list(c(2.5, 4), c(30, 199), c(2.0001, 200))) {
    g <- 2L; n <- 40L
    sig <- c(rand_spd(p), rand_spd(p, 3))
    mu <- rnorm(p * g); delta <- rnorm(p * g, sd = 1.5)
    x <- matrix(rnorm(n * p, sd = 3), n)
    r <- den_st(x, mu, sig, dof, delta)
    expect_equal(r$status, 0L)
    for (i in 1:g) {
      S <- matrix(sig[(i - 1) * p * p + 1:(p * p)], p)
      ref <- sn_logdens(x, mu[(i - 1) * p + 1:p], S, delta[(i - 1) * p + 1:p], dof[i])
      expect_true(rel_err(r$den[(i - 1) * n + 1:n], ref) < 1e-10,
                  info = sprintf("p = %d, dof = %g", p, dof[i]))
    }
  }
}

# ---- the three routines agree; denmst3_'s posteriors are gettau_'s ----
p <- 3L; g <- 3L; n <- 60L
sig <- c(rand_spd(p), rand_spd(p, 2), rand_spd(p, 0.5))
mu <- rnorm(p * g, sd = 2); delta <- rnorm(p * g); dof <- c(3, 12, 150)
prop <- c(0.2, 0.5, 0.3)
x <- matrix(rnorm(n * p, sd = 2), n)
r1 <- den_st(x, mu, sig, dof, delta)
r2 <- den_st2(x, mu, sig, dof, delta)
r3 <- den_st3(x, prop, mu, sig, dof, delta)
expect_identical(r2$den, r1$den)
expect_equal(c(r1$status, r2$status, r3$status), c(0L, 0L, 0L))
expect_identical(r3$ew, r2$ew)
expect_identical(r3$dofcontrib, r2$dofcontrib)
expect_equal(r3$ewu, r2$ewu, tolerance = 1e-14)
expect_equal(r3$ewu2, r2$ewu2, tolerance = 1e-14)
post <- .C("gettau_", den = r1$den, prop, loglik = 0, n, g, status = -1L)
expect_equal(post$status, 0L)
expect_identical(r3$den, post$den)
expect_identical(r3$loglik, post$loglik)
# The log-likelihood is that of the mixture.
mix <- rowSums(sapply(1:g, function(i) prop[i] * exp(r1$den[(i - 1) * n + 1:n])))
expect_equal(r3$loglik, sum(log(mix)), tolerance = 1e-12)
# The degrees-of-freedom terms, from the symmetric t part of the density.
i <- 2L; S <- matrix(sig[(i - 1) * p * p + 1:(p * p)], p); mi <- mu[(i - 1) * p + 1:p]
Om <- S + tcrossprod(delta[(i - 1) * p + 1:p])
dO <- mahalanobis(x, mi, Om); m <- p + dof[i]
expect_equal(r2$dofcontrib[(i - 1) * n + 1:n],
             digamma(m / 2) - log((dO + dof[i]) / 2) - m / (dO + dof[i]), tolerance = 1e-12)

# ---- conditional expectations against the latent-variable integrals ----
# Cases: a moderate one, and a strongly skewed component with dof near 200
# whose observations far on the short side make T_m(s) (and T_{m+2})
# underflow, where the plain ratios would be 0/0.
moment_cases <- list(
  list(x = cbind(c(-2, -0.3, 0.4, 1.5, 4)), mu = 0.2, S = matrix(1.5), delta = 1.2, nu = 5),
  list(x = cbind(c(0.5, -0.5, -2, -5, -10)), mu = 0, S = matrix(1e-4), delta = 1, nu = 199),
  list(x = rbind(c(0.3, 0.1), c(-1, 0.2), c(-3, -1.4), c(-8, -4), c(-30, -12)),
       mu = c(0.1, 0), S = matrix(c(1e-4, 2e-5, 2e-5, 1e-4), 2), delta = c(1, 0.4), nu = 195))
# ewu2 is a sum of terms that nearly cancel when K is large, hence its wider
# tolerance.
moment_tol <- c(ew = 1e-10, ewu = 1e-7, ewu2 = 5e-6, eu = 1e-7)
for (cs in moment_cases) {
  n <- nrow(cs$x)
  r <- den_st3(cs$x, 1, cs$mu, cs$S, cs$nu, cs$delta)
  expect_equal(r$status, 0L)
  arg <- st_skew_arg(cs$x, cs$mu, cs$S, cs$delta, cs$nu)
  for (j in 1:n) {
    ref <- st_moments_ref(cs$x[j, ], cs$mu, cs$S, cs$delta, cs$nu)
    got <- c(ew = r$ew[j], ewu = r$ewu[j], ewu2 = r$ewu2[j], eu = r$eu[j])
    info <- sprintf("nu = %g, row %d, T = %g", cs$nu, j, pt(arg$s[j], arg$m))
    expect_true(all(is.finite(got)), info = info)
    for (a in names(got))
      expect_true(rel_err(got[a], ref[a]) < moment_tol[a], info = paste(a, info))
  }
  den <- den_st(cs$x, cs$mu, cs$S, cs$nu, cs$delta)$den
  expect_true(rel_err(den, sn_logdens(cs$x, cs$mu, cs$S, cs$delta, cs$nu)) < 1e-12)
}
# The last two cases do reach the region where T_m(s) is 0 or subnormal.
for (cs in moment_cases[2:3]) {
  arg <- st_skew_arg(cs$x, cs$mu, cs$S, cs$delta, cs$nu)
  expect_true(any(pt(arg$s, arg$m) == 0))
}

# ---- zero skewness: the symmetric t density with scale matrix S ----
p <- 2L; S <- rand_spd(p); x <- matrix(rnorm(20), 10)
r <- den_st2(x, c(0.3, -1), S, 7, c(0, 0))
t_den <- .C("denmvt", as.double(x), 10L, p, 1L, c(0.3, -1), as.double(S), 7, den = double(10),
            status = 0L)$den
expect_equal(r$den, t_den, tolerance = 1e-13)

# ---- dofflag 3 stores a zero column, any other value computes it ----
p <- 2L; g <- 2L; n <- 15L
sig <- c(rand_spd(p), rand_spd(p)); mu <- rnorm(4); delta <- rnorm(4); dof <- c(6, 9)
x <- matrix(rnorm(n * p), n)
all_on <- den_st2(x, mu, sig, dof, delta, dofflag = c(1L, 1L))
first_off <- den_st2(x, mu, sig, dof, delta, dofflag = c(3L, 0L))
expect_identical(first_off$dofcontrib[1:n], rep(0, n))
expect_identical(first_off$dofcontrib[n + 1:n], all_on$dofcontrib[n + 1:n])
expect_true(all(all_on$dofcontrib[1:n] != 0))
for (a in c("den", "ew", "ewu", "ewu2")) expect_identical(first_off[[a]], all_on[[a]])

# ---- repaired scale matrices ----
# p = 1, variance below 1e-6: the factor of S is that of variance 1e-6, while
# Omega is built from the mirrored variance 9.999999747378752e-05.
fill <- 9.999999747378752e-05
spec_den <- function(y, mu, linvS, Om, delta, nu) {
  p <- length(y); yc <- y - mu
  dO <- sum(yc * solve(Om, yc)); q <- sum(delta * solve(Om, yc))
  K <- 1 + sum((linvS %*% delta)^2); m <- p + nu
  s <- q * sqrt(K * m / (nu + dO))
  log(2 * pt(s, m)) - m / 2 * log(1 + dO / nu) + lgamma(m / 2) -
    (log(nu) + log(pi)) * p / 2 - lgamma(nu / 2) - 0.5 * log(det(Om))
}
y1 <- c(0.05, -0.01, 0.3)
r <- den_st(cbind(y1), 0, 1e-7, 5, 0.2)
ref <- sapply(y1, spec_den, mu = 0, linvS = matrix(1000), Om = matrix(fill + 0.04), delta = 0.2,
              nu = 5)
expect_equal(r$den, ref, tolerance = 1e-12)
# p = 2, a variable with zero variance: replaced by variance 1e-4 in the
# factorisation, mirrored as 9.999999747378752e-05 into Omega (which keeps
# the full skewness contribution in that row and column).
delta2 <- c(0.5, 0.01)
y2 <- rbind(c(0.2, 0.01), c(-0.4, 0.005), c(1, -0.02))
r <- den_st(y2, c(0, 0), diag(c(1, 0)), 8, delta2)
Om <- diag(c(1, fill)) + tcrossprod(delta2)
ref <- apply(y2, 1, spec_den, mu = c(0, 0), linvS = diag(c(1, 100)), Om = Om, delta = delta2,
             nu = 8)
expect_equal(r$status, 0L)
expect_equal(r$den, ref, tolerance = 1e-12)

# ---- g <= 0 and n <= 0 ----
sentinel <- rep(NaN, 4)
for (g in c(0L, -1L)) {
  r <- .C("denmst2_", 1, 1L, 1L, g, 0, 1, 4, 0, den = sentinel, ew = sentinel,
          dofcontrib = sentinel, ewu = sentinel, ewu2 = sentinel, status = -1L, 1L, NAOK = TRUE)
  expect_equal(r$status, 0L)
  expect_identical(r$den, sentinel)
  expect_identical(r$ew, sentinel)
}
g3 <- function(n, g) {
  .C("denmst3_", c(0.5, 1), as.integer(n), 1L, as.integer(g), c(1, 1), c(0, 0), c(1, 1),
     c(4, 4), c(0.5, 0.5), den = sentinel, ew = sentinel, dofcontrib = sentinel,
     ewu = sentinel, ewu2 = sentinel, eu = sentinel, loglik = -1, status = -1L, c(1L, 1L),
     NAOK = TRUE)
}
r <- g3(2, 0)   # rows but no component: the posterior step fails
expect_equal(r$status, 23L)
expect_identical(r$den, sentinel)
for (case in list(c(0, 0), c(-1, 0), c(0, 2), c(-3, 1))) {
  r <- g3(case[1], case[2])   # no rows: nothing written, loglik 0
  expect_equal(r$status, 0L, info = paste(case))
  expect_equal(r$loglik, 0, info = paste(case))
  for (a in c("den", "ew", "dofcontrib", "ewu", "ewu2", "eu")) expect_identical(r[[a]], sentinel)
}

# ---- scratch that cannot be had: p so large that p * p doubles overflow ----
huge <- .Machine$integer.max
r <- .C("denmst_", double(1), 0L, huge, 1L, double(1), double(1), 4, double(1), den = double(1),
        status = -1L)
expect_equal(r$status, 99L)
r <- .C("estepmst_", double(1), 0L, huge, 1L, prop = 1, double(1), double(1), 4, double(1),
        double(1), double(1), double(1), double(1), double(1), double(1), double(1),
        double(1), double(1), loglik = -1, status = -1L, 1L)
expect_equal(r$status, 2L)
expect_equal(r$loglik, 0)
