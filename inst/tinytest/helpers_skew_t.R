# Wrappers of the skew-t routines through .C, and reference quantities
# computed independently in R (sourced by the skew-t test files).
library(mvmix)

rel_err <- function(a, b) max(abs(a - b) / pmax(abs(b), 1e-300))

rand_spd <- function(p, scale = 1) {
  a <- matrix(rnorm(p * p), p)
  crossprod(a) / p * scale + diag(0.5, p)
}

dims <- function(x, g) {
  x <- as.matrix(x)
  list(x = x, n = nrow(x), p = ncol(x), g = as.integer(g))
}

# denmst_ (log-densities only).
den_st <- function(x, mu, sigma, dof, delta, status = -1L) {
  d <- dims(x, length(dof))
  .C("denmst_", as.double(d$x), d$n, d$p, d$g, as.double(mu), as.double(sigma),
     as.double(dof), as.double(delta), den = double(d$n * d$g), status = as.integer(status))
}

# denmst2_ (log-densities and the conditional expectations).
den_st2 <- function(x, mu, sigma, dof, delta, dofflag = rep(1L, length(dof)), status = -1L) {
  d <- dims(x, length(dof)); ng <- d$n * d$g
  .C("denmst2_", as.double(d$x), d$n, d$p, d$g, as.double(mu), as.double(sigma),
     as.double(dof), as.double(delta), den = double(ng), ew = double(ng),
     dofcontrib = double(ng), ewu = double(ng), ewu2 = double(ng),
     status = as.integer(status), as.integer(dofflag))
}

# denmst3_ (the same pass plus eu, then posteriors and the log-likelihood).
den_st3 <- function(x, prop, mu, sigma, dof, delta, dofflag = rep(1L, length(dof)),
                    status = -1L) {
  d <- dims(x, length(dof)); ng <- d$n * d$g
  .C("denmst3_", as.double(d$x), d$n, d$p, d$g, as.double(prop), as.double(mu),
     as.double(sigma), as.double(dof), as.double(delta), den = double(ng), ew = double(ng),
     dofcontrib = double(ng), ewu = double(ng), ewu2 = double(ng), eu = double(ng),
     loglik = -1, status = as.integer(status), as.integer(dofflag))
}

estep_st <- function(x, prop, mu, sigma, dof, delta, dofflag = rep(1L, length(dof))) {
  d <- dims(x, length(dof)); ng <- d$n * d$g; g <- d$g
  .C("estepmst_", as.double(d$x), d$n, d$p, g, prop = as.double(prop), as.double(mu),
     as.double(sigma), as.double(dof), as.double(delta), tau = double(ng), ew = double(ng),
     dofcontrib = double(ng), ewu = double(ng), ewu2 = double(ng), sumtau = double(g),
     sumew = double(g), sumewu2 = double(g), dofterm = double(g), loglik = -1,
     status = -1L, as.integer(dofflag))
}

mstep_st <- function(x, g, covtype, e, mu, sigma, delta) {
  d <- dims(x, g)
  .C("mstepmst_", as.double(d$x), d$n, d$p, d$g, as.integer(covtype), e$tau, e$ew, e$ewu,
     e$ewu2, e$sumtau, e$sumew, e$sumewu2, mu = as.double(mu), sigma = as.double(sigma),
     delta = as.double(delta))
}

getdof <- function(n, sumtau, dofterm) {
  .C("getdof_", as.integer(n), length(sumtau), as.double(sumtau), as.double(dofterm),
     dof = double(length(sumtau)), 200)$dof
}

# initmst_ from a hard partition; the outputs start as NaN sentinels so that
# what is not written can be seen.
init_st <- function(x, clust, g, covtype = 3L, maxit = 10L) {
  d <- dims(x, g); ng <- d$n * g; na <- function(k) rep(NaN, k)
  .C("initmst_", as.double(d$x), d$n, d$p, d$g, as.integer(covtype), prop = na(g),
     mu = na(d$p * g), sigma = na(d$p * d$p * g), dof = na(g), delta = na(d$p * g),
     tau = na(ng), ew = na(ng), dofcontrib = na(ng), ewu = na(ng), ewu2 = na(ng),
     sumtau = na(g), sumew = na(g), sumewu2 = na(g), dofterm = na(g), 0, 0, 0,
     loglik = NaN, as.integer(clust), status = -1L, as.integer(maxit), NAOK = TRUE)
}

em_st <- function(x, start, g, covtype = 3L, maxit = 2000L, tol = 1e-10) {
  d <- dims(x, g); ng <- d$n * g
  .C("emmst_", as.double(d$x), d$n, d$p, d$g, as.integer(covtype), prop = start$prop,
     mu = start$mu, sigma = start$sigma, dof = start$dof, delta = start$delta,
     tau = double(ng), ew = double(ng), dofcontrib = double(ng), ewu = double(ng),
     ewu2 = double(ng), sumtau = double(g), sumew = double(g), sumewu2 = double(g),
     dofterm = double(g), loglik = 0, lk = rep(-7, max(maxit, 1L)), status = -1L,
     as.integer(maxit), as.double(tol))
}

# A whole fit: initmst_ then emmst_ on the same arrays.
fit_st <- function(x, clust, g, covtype = 3L, initmaxit = 10L, maxit = 2000L, tol = 1e-10) {
  st <- init_st(x, clust, g, covtype, initmaxit)
  e <- em_st(x, st, g, covtype, maxit, tol)
  e$init_status <- st$status
  # Iterations run: the entries of lk written (a NaN counts as written).
  e$iters <- sum(is.na(e$lk[seq_len(maxit)]) | e$lk[seq_len(maxit)] != 0)
  e
}

# The library's skew-t parameters (location mu, scale S, skewness delta) in
# the direct parameterisation of the sn package: Omega = S + delta delta^T,
# alpha = w Omega^-1 delta / sqrt(1 - delta^T Omega^-1 delta), w = sqrt(diag(Omega)).
to_sn <- function(S, delta) {
  S <- as.matrix(S)
  Om <- S + tcrossprod(delta)
  Oid <- solve(Om, delta)
  list(Omega = Om, alpha = sqrt(diag(Om)) * as.vector(Oid) / sqrt(1 - sum(delta * Oid)))
}

# ... and back: delta = w Obar alpha / sqrt(1 + alpha^T Obar alpha), S = Omega - delta delta^T.
from_sn <- function(Omega, alpha) {
  w <- sqrt(diag(Omega)); Ob <- Omega / tcrossprod(w)
  delta <- w * as.vector(Ob %*% alpha) / sqrt(1 + sum(alpha * (Ob %*% alpha)))
  list(sigma = Omega - tcrossprod(delta), delta = delta)
}

sn_logdens <- function(x, mu, S, delta, nu) {
  m <- to_sn(S, delta)
  x <- as.matrix(x)
  if (ncol(x) == 1)
    sn::dst(x[, 1], mu, sqrt(m$Omega[1]), m$alpha, nu, log = TRUE)
  else
    sn::dmst(x, mu, m$Omega, m$alpha, nu, log = TRUE)
}

# Conditional expectations of the latent variables at one observation y,
# computed from the stochastic representation alone:
#   W ~ Gamma(nu/2, nu/2), U | W ~ N+(0, 1/W), Y | W, U ~ N(mu + delta U, S / W),
# so that Y | W is skew-normal and U | Y, W is N(q, 1/(K W)) truncated at 0,
# q = delta^T Omega^-1 (y - mu), K = 1 + delta^T S^-1 delta. Integrates over
# t = log W with every term on the log scale, so it stays accurate where the
# t distribution function underflows.
st_moments_ref <- function(y, mu, S, delta, nu) {
  S <- as.matrix(S); p <- length(y)
  Om <- S + tcrossprod(delta)
  yc <- y - mu
  dO <- sum(yc * solve(Om, yc)); q <- sum(delta * solve(Om, yc))
  K <- 1 + sum(delta * solve(S, delta))
  ldet <- as.numeric(determinant(Om)$modulus)
  logjoint <- function(t) {
    w <- exp(t)
    log(2) - p / 2 * log(2 * pi) - ldet / 2 + p / 2 * t - w * dO / 2 +
      pnorm(sqrt(w * K) * q, log.p = TRUE) + dgamma(w, nu / 2, nu / 2, log = TRUE) + t
  }
  tmax <- optimize(logjoint, c(-30, 30), maximum = TRUE)$maximum
  l0 <- logjoint(tmax)
  mills <- function(z) exp(dnorm(z, log = TRUE) - pnorm(z, log.p = TRUE))
  integral <- function(h) {
    f <- function(t) {
      e <- exp(logjoint(t) - l0)
      ifelse(e > 0, h(exp(t)) * e, 0)
    }
    integrate(f, tmax - 20, tmax + 20, rel.tol = 1e-12, subdivisions = 1000L)$value
  }
  su <- function(w) 1 / sqrt(K * w)
  eu_w <- function(w) q + su(w) * mills(q * sqrt(K * w))
  eu2_w <- function(w) q^2 + su(w)^2 + q * su(w) * mills(q * sqrt(K * w))
  f <- integral(function(w) 1)
  c(logf = log(f) + l0, ew = integral(function(w) w) / f,
    ewu = integral(function(w) w * eu_w(w)) / f, ewu2 = integral(function(w) w * eu2_w(w)) / f,
    eu = integral(eu_w) / f)
}

# The argument s of T_m in the log-density of every row of x under one
# component (plain R arithmetic), to show where T_m(s) underflows.
st_skew_arg <- function(x, mu, S, delta, nu) {
  x <- as.matrix(x); S <- as.matrix(S); p <- ncol(x)
  Om <- S + tcrossprod(delta)
  yc <- sweep(x, 2, mu)
  dO <- rowSums((yc %*% solve(Om)) * yc)
  q <- as.vector(yc %*% solve(Om, delta))
  K <- 1 + sum(delta * solve(S, delta))
  m <- p + nu
  list(s = q * sqrt(K * m / (nu + dO)), m = m)
}
