# Skew-t E- and M-steps (estepmst_, mstepmst_): the E-step's posteriors and
# tau-weighted sums against denmst2_ and gettau_, the M-step against its
# closed form written in matrix algebra, the covariance structures, the
# empty-component threshold (sumtau exactly 2 kept, 1.99 dropped) and the
# failure statuses.
source("helpers_skew_t.R")
set.seed(21)

p <- 2L; g <- 3L; n <- 80L
x <- rbind(matrix(rnorm(40, 0, 1), 20), matrix(rnorm(60, 4, 1.5), 30),
           matrix(rexp(60, 0.5), 30))
sig <- c(rand_spd(p), rand_spd(p, 2), rand_spd(p))
mu <- c(0, 0, 4, 4, 2, 2); delta <- c(0.5, -0.3, 1, 1, 1.5, 0.2); dof <- c(4, 10, 30)
prop <- c(0.25, 0.4, 0.35)

# ---- E-step: posteriors, sums and proportions ----
e <- estep_st(x, prop, mu, sig, dof, delta)
expect_equal(e$status, 0L)
d2 <- den_st2(x, mu, sig, dof, delta)
post <- .C("gettau_", den = d2$den, prop, loglik = 0, n, g, status = -1L)
expect_identical(e$tau, post$den)
expect_identical(e$loglik, post$loglik)
for (a in c("ew", "dofcontrib", "ewu", "ewu2")) expect_identical(e[[a]], d2[[a]])
tau <- matrix(e$tau, n)
expect_equal(e$sumtau, colSums(tau), tolerance = 1e-14)
expect_equal(e$sumew, colSums(tau * matrix(d2$ew, n)), tolerance = 1e-14)
expect_equal(e$sumewu2, colSums(tau * matrix(d2$ewu2, n)), tolerance = 1e-14)
expect_equal(e$dofterm, colSums(tau * matrix(d2$dofcontrib, n)), tolerance = 1e-14)
expect_equal(e$prop, e$sumtau / n, tolerance = 1e-15)
# Held degrees of freedom: no terms, dofterm 0.
e3 <- estep_st(x, prop, mu, sig, dof, delta, dofflag = rep(3L, g))
expect_identical(e3$dofterm, rep(0, g))
expect_identical(e3$sumtau, e$sumtau)

# A component of proportion 0 receives no weight and stays empty.
e0 <- estep_st(x, c(0.5, 0, 0.5), mu, sig, dof, delta)
expect_identical(e0$tau[n + 1:n], rep(0, n))
expect_identical(c(e0$sumtau[2], e0$prop[2]), c(0, 0))

# Posterior failure: status 3, sums and proportions untouched.
bad <- .C("estepmst_", as.double(x), n, p, g, prop = c(0, 0, 0), mu, sig, dof, delta,
          tau = double(n * g), double(n * g), double(n * g), double(n * g), double(n * g),
          sumtau = rep(-1, g), sumew = rep(-1, g), sumewu2 = rep(-1, g), dofterm = rep(-1, g),
          loglik = -1, status = -1L, rep(1L, g))
expect_equal(bad$status, 3L)
expect_identical(bad$sumtau, rep(-1, g))
expect_identical(bad$prop, c(0, 0, 0))

# ---- M-step against its closed form ----
mstep_ref <- function(x, e, mu, delta, g) {
  n <- nrow(x); p <- ncol(x)
  out <- list(mu = mu, sigma = double(p * p * g), delta = delta)
  for (i in 1:g) {
    k <- (i - 1) * p + 1:p; col <- (i - 1) * n + 1:n
    t <- e$tau[col]; ew <- e$ew[col]; ewu <- e$ewu[col]; ewu2 <- e$ewu2[col]
    dl <- delta[k]; dm <- sweep(x, 2, mu[k])
    a <- colSums(dm * (t * ewu))
    S <- crossprod(dm, dm * (t * ew)) - tcrossprod(dl, a) - tcrossprod(a, dl) +
      sum(t * ewu2) * tcrossprod(dl)
    out$sigma[(i - 1) * p * p + 1:(p * p)] <- S / e$sumtau[i]
    out$mu[k] <- (colSums(x * (t * ew)) - dl * sum(t * ewu)) / e$sumew[i]
    out$delta[k] <- a / e$sumewu2[i]
  }
  out
}
m3 <- mstep_st(x, g, 3L, e, mu, sig, delta)
ref <- mstep_ref(x, e, mu, delta, g)
expect_equal(m3$sigma, ref$sigma, tolerance = 1e-12)
expect_equal(m3$mu, ref$mu, tolerance = 1e-12)
expect_equal(m3$delta, ref$delta, tolerance = 1e-12)
expect_true(isSymmetric(matrix(m3$sigma[1:4], 2)))

# The structures act on the scale matrices only, between the two phases.
for (ct in c(1L, 2L, 4L, 5L)) {
  m <- mstep_st(x, g, ct, e, mu, sig, delta)
  constrained <- .C("getcov_", sigma = m3$sigma, e$sumtau, n, p, g, ct)$sigma
  expect_identical(m$sigma, constrained, info = paste("covtype", ct))
  expect_identical(m$mu, m3$mu)
  expect_identical(m$delta, m3$delta)
}

# Zero skewness: the tau * ew weighted scatter about the old location.
z <- mstep_st(x, g, 3L, e, mu, sig, rep(0, p * g))
dm <- sweep(x, 2, mu[1:2]); w <- e$tau[1:n] * e$ew[1:n]
expect_equal(matrix(z$sigma[1:4], 2), crossprod(dm, dm * w) / e$sumtau[1], tolerance = 1e-12)

# ---- sumtau exactly 2 keeps a component, 1.99 drops it ----
small <- e
small$tau <- c(e$tau[1:n], c(1, 1, rep(0, n - 2)), e$tau[2 * n + 1:n])
for (s2 in c(2, 1.99)) {
  small$sumtau <- replace(e$sumtau, 2, s2)
  for (ct in c(3L, 1L)) {
    m <- mstep_st(x, g, ct, small, mu, sig, delta)
    k <- 3:4; sl <- 5:8
    if (s2 == 2) {
      expect_true(all(m$mu[k] != 0) && all(m$delta[k] != 0) && all(m$sigma[sl] != 0))
    } else {
      expect_identical(c(m$mu[k], m$delta[k]), rep(0, 4))
      if (ct == 3L) expect_identical(m$sigma[sl], rep(0, 4))
      else expect_identical(m$sigma[sl], m$sigma[1:4])   # the pooled matrix
    }
  }
}
