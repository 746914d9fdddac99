# Wrappers of the skew-normal routines through .C, and reference quantities
# computed independently in R (sourced by the skew-normal test files).
library(mvmix)

rel_err <- function(a, b) max(abs(a - b) / pmax(abs(b), 1e-300))

rand_spd <- function(p, scale = 1) {
  a <- matrix(rnorm(p * p), p)
  crossprod(a) / p * scale + diag(0.5, p)
}

# denmsn2_ (den, eu, eu2) and denmsn_ (den only) on the same arguments.
den_sn2 <- function(x, mu, sigma, delta, status = -1L) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(sigma) / (p * p)
  .C("denmsn2_", as.double(x), as.integer(n), as.integer(p), as.integer(g), as.double(mu),
     as.double(sigma), as.double(delta), den = double(n * g), eu = double(n * g),
     eu2 = double(n * g), status = as.integer(status))
}
den_sn <- function(x, mu, sigma, delta, status = -1L) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(sigma) / (p * p)
  .C("denmsn_", as.double(x), as.integer(n), as.integer(p), as.integer(g), as.double(mu),
     as.double(sigma), as.double(delta), den = double(n * g), status = as.integer(status))
}

# One component's reference quantities for the rows of x: Omega = S + dd^T,
# m = d^T Omega^-1 (x - mu), s = sqrt(1 - d^T Omega^-1 d), z = m / s, and the
# log-density from sn::dmsn with alpha = w Omega^-1 d / s, w = sqrt(diag(Omega)).
sn_reference <- function(x, mu, S, d) {
  x <- as.matrix(x)
  Omega <- S + tcrossprod(d)
  Oi_d <- solve(Omega, d)
  s <- sqrt(1 - sum(d * Oi_d))
  alpha <- sqrt(diag(Omega)) * Oi_d / s
  m <- drop(sweep(x, 2, mu) %*% Oi_d)
  list(m = m, s = s, z = m / s,
       den = sn::dmsn(x, xi = mu, Omega = Omega, alpha = alpha, log = TRUE))
}

estep_sn <- function(x, prop, mu, sigma, delta) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(prop)
  .C("estepmsn_", as.double(x), as.integer(n), as.integer(p), as.integer(g),
     prop = as.double(prop), as.double(mu), as.double(sigma), as.double(delta),
     tau = double(n * g), eu = double(n * g), eu2 = double(n * g), sumtau = double(g),
     sumeu2 = double(g), loglik = NaN, status = -1L, NAOK = TRUE)
}

mstep_sn <- function(x, covtype, tau, eu, eu2, sumtau, sumeu2, mu, sigma, delta) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(sumtau)
  .C("mstepmsn_", as.double(x), as.integer(n), as.integer(p), as.integer(g),
     as.integer(covtype), as.double(tau), as.double(eu), as.double(eu2), as.double(sumtau),
     as.double(sumeu2), mu = as.double(mu), sigma = as.double(sigma),
     delta = as.double(delta), NAOK = TRUE)
}

# Sentinels (NaN, -1) mark the outputs that a call leaves unwritten.
init_sn <- function(x, clust, g, covtype, maxit) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x)
  .C("initmsn_", as.double(x), as.integer(n), as.integer(p), as.integer(g),
     as.integer(covtype), prop = rep(NaN, g), mu = rep(NaN, p * g),
     sigma = rep(NaN, p * p * g), delta = rep(NaN, p * g), tau = rep(NaN, n * g),
     eu = rep(NaN, n * g), eu2 = rep(NaN, n * g), sumtau = rep(NaN, g),
     sumeu2 = rep(NaN, g), 0, 0, 0, loglik = NaN, as.integer(clust), status = -1L,
     as.integer(maxit), NAOK = TRUE)
}

em_sn <- function(x, start, g, covtype, maxit, tol) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x)
  .C("emmsn_", as.double(x), as.integer(n), as.integer(p), as.integer(g),
     as.integer(covtype), prop = start$prop, mu = start$mu, sigma = start$sigma,
     delta = start$delta, tau = double(n * g), eu = double(n * g), eu2 = double(n * g),
     sumtau = double(g), sumeu2 = double(g), loglik = 0, lk = rep(NaN, max(maxit, 1)),
     status = -1L, as.integer(maxit), as.double(tol), NAOK = TRUE)
}

# A hard 0/1 matrix from labels 1..g (0 rows elsewhere).
hard_tau <- function(clust, g) sapply(seq_len(g), function(k) as.numeric(clust == k))
