# The library's routines as R functions: each allocates the arrays its routine
# writes, makes one .C call and hands back what the routine wrote. Nothing is
# computed here that the routine computes itself.

# One whole fit from a starting partition: initialisation, EM loop, criteria
# and labels. Every family's work arrays are passed at full size; a family
# leaves the slots it does not use untouched.
call_vardofit1 <- function(x, g, family, covtype, labels, maxit, tol, initmaxit) {
  n <- nrow(x); p <- ncol(x)
  ng <- n * g
  .C("vardofit1", x = x, n = as.integer(n), p = as.integer(p), g = as.integer(g),
     covtype = as.integer(covtype), family = as.integer(family),
     prop = double(g), mu = double(p * g), sigma = double(p * p * g), dof = double(g),
     delta = double(p * g), tau = double(ng),
     ework1 = double(ng), ework2 = double(ng), ework3 = double(ng), ework4 = double(ng),
     sumtau = double(g), esum1 = double(g), esum2 = double(g), esum3 = double(g),
     spare1 = 0, spare2 = 0, spare3 = 0,
     loglik = 0, lk = double(maxit), aic = 0, bic = 0,
     clust = as.integer(labels), status = 0L,
     maxit = as.integer(maxit), tol = as.double(tol), initmaxit = as.integer(initmaxit),
     PACKAGE = "mvmix")
}

# Component log-densities (n x g) of any family.
call_ddmix <- function(x, family, mu, sigma, dof, delta) {
  n <- nrow(x); p <- ncol(x); g <- length(sigma) %/% (p * p)
  r <- .C("ddmix", x, as.integer(n), as.integer(p), as.integer(g), as.integer(family),
          as.double(mu), as.double(sigma), as.double(dof), as.double(delta),
          den = double(n * g), status = 0L, PACKAGE = "mvmix")
  list(den = matrix(r$den, n, g), status = r$status)
}

# Log-densities to posterior probabilities (in place) and the log-likelihood.
call_gettau <- function(den, prop) {
  n <- nrow(den); g <- ncol(den)
  r <- .C("gettau_", tau = as.double(den), as.double(prop), loglik = 0, as.integer(n),
          as.integer(g), status = 0L, PACKAGE = "mvmix")
  list(tau = matrix(r$tau, n, g), loglik = r$loglik, status = r$status)
}

# Posterior probabilities under a skew-normal or skew-t mixture.
call_predmix <- function(x, family, prop, mu, sigma, dof, delta) {
  n <- nrow(x); p <- ncol(x); g <- length(prop)
  r <- if (family == 3L)
    .C("predmixdamsn_", x, as.integer(n), as.integer(p), as.integer(g), as.double(prop),
       as.double(mu), as.double(sigma), as.double(delta), tau = double(n * g),
       status = 0L, PACKAGE = "mvmix")
  else
    .C("predmixdamst_", x, as.integer(n), as.integer(p), as.integer(g), as.double(prop),
       as.double(mu), as.double(sigma), as.double(dof), as.double(delta),
       tau = double(n * g), status = 0L, PACKAGE = "mvmix")
  list(tau = matrix(r$tau, n, g), status = r$status)
}

# Hard labels: the most probable component of each row.
call_tau2clust <- function(tau) {
  .C("tau2clust_", as.double(tau), as.integer(nrow(tau)), as.integer(ncol(tau)),
     clust = integer(nrow(tau)), PACKAGE = "mvmix")$clust
}
