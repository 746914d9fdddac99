# Shared fixtures of the R tests: thin wrappers that call the library's
# routines through .C with arrays sized as their argument lists say.
library(mvmix)

rel_err <- function(a, b) max(abs(a - b) / pmax(abs(b), 1e-300))

# Random symmetric positive-definite p x p matrix.
rand_spd <- function(p, scale = 1) {
  a <- matrix(rnorm(p * p), p)
  crossprod(a) / p * scale + diag(0.5, p)
}

den_normal <- function(x, mu, sigma, status = 0L, NAOK = FALSE) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(sigma) / (p * p)
  .C("denmvn_", as.double(x), as.integer(n), as.integer(p), as.integer(g), as.double(mu),
     as.double(sigma), den = double(n * g), status = as.integer(status), NAOK = NAOK)
}

den_t <- function(x, mu, sigma, dof, status = 0L) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(dof)
  .C("denmvt2_", as.double(x), as.integer(n), as.integer(p), as.integer(g), as.double(mu),
     as.double(sigma), as.double(dof), den = double(n * g), wt = double(n * g),
     status = as.integer(status))
}

# Hard partition -> starting values (normal family), then the EM loop.
init_normal <- function(x, clust, g, covtype, maxit = 0L) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x)
  .C("initmvn_", as.double(x), as.integer(n), as.integer(p), as.integer(g),
     as.integer(covtype), prop = double(g), mu = double(p * g), sigma = double(p * p * g),
     tau = double(n * g), sumtau = double(g), 0, 0, 0, loglik = 0, as.integer(clust),
     status = 0L, as.integer(maxit))
}

em_normal <- function(x, start, g, covtype, maxit, tol) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x)
  .C("emmvn_", as.double(x), as.integer(n), as.integer(p), as.integer(g), as.integer(covtype),
     prop = start$prop, mu = start$mu, sigma = start$sigma, tau = double(n * g),
     sumtau = double(g), loglik = 0, lk = double(max(maxit, 0)), status = -1L,
     as.integer(maxit), as.double(tol))
}

init_t <- function(x, clust, g, covtype, maxit = 0L) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x)
  .C("initmvt_", as.double(x), as.integer(n), as.integer(p), as.integer(g),
     as.integer(covtype), prop = double(g), mu = double(p * g), sigma = double(p * p * g),
     dof = double(g), tau = double(n * g), wt = double(n * g), sumtau = double(g),
     sumtauwt = double(g), dofterm = double(g), 0, 0, 0, loglik = 0, as.integer(clust),
     status = 0L, as.integer(maxit))
}

em_t <- function(x, start, g, covtype, maxit, tol) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x)
  .C("emmvt_", as.double(x), as.integer(n), as.integer(p), as.integer(g), as.integer(covtype),
     prop = start$prop, mu = start$mu, sigma = start$sigma, dof = start$dof,
     tau = double(n * g), wt = double(n * g), sumtau = double(g), sumtauwt = double(g),
     dofterm = double(g), loglik = 0, lk = double(max(maxit, 0)), status = -1L,
     as.integer(maxit), as.double(tol))
}

# A deterministic hard partition of a data set into g groups.
ward_partition <- function(x, g) as.integer(cutree(hclust(dist(scale(x)), "ward.D2"), g))
