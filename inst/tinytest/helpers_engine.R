# Shared fixtures of the engine tests: starting parameters from a partition
# and thin wrappers over the engine's .Call entries.
library(mvmix)

engine_fit <- function(x, par, family, covtype = 3L, weights = NULL, ...)
  .Call("mvmix_engine_fit", x, weights, as.integer(family), as.integer(covtype), par,
        list(...))
engine_estep <- function(x, par, family, weights = NULL)
  .Call("mvmix_engine_estep", x, weights, as.integer(family), par)
engine_sums <- function(x, par, family, covtype = 3L, weights = NULL)
  .Call("mvmix_engine_sums", x, weights, as.integer(family), as.integer(covtype), par)
engine_mstep <- function(sums, par, family, covtype = 3L, ...)
  .Call("mvmix_engine_mstep", sums, as.integer(family), as.integer(covtype), par, list(...))
engine_fit_map <- function(step, par, family, covtype = 3L, ...)
  .Call("mvmix_engine_fit_map", step, as.integer(family), as.integer(covtype), par, list(...))

# Scale matrices of a structure from per-component covariances (p x p x g)
# and proportions.
impose_structure <- function(sigma, prop, covtype) {
  p <- dim(sigma)[1]; g <- dim(sigma)[3]
  slice <- function(k) matrix(sigma[, , k], p, p)
  pooled <- Reduce(`+`, lapply(seq_len(g), function(k) prop[k] * slice(k)))
  for (k in seq_len(g)) {
    s <- switch(covtype, pooled, diag(diag(pooled), p), slice(k), diag(diag(slice(k)), p),
                diag(mean(diag(slice(k))), p))
    sigma[, , k] <- s
  }
  sigma
}

# Starting parameters of a family from a hard partition: proportions, means
# and covariances of the groups; for the skew families a skewness vector of
# each group from its residual third moments (sign and a moderate size, the
# location and scale moved to keep the group's mean and covariance); dof 10.
engine_start <- function(x, cl, family, covtype = 3L, dof = 10) {
  x <- as.matrix(x); p <- ncol(x); g <- max(cl)
  prop <- tabulate(cl, g) / length(cl)
  mu <- sapply(seq_len(g), function(k) colMeans(x[cl == k, , drop = FALSE]))
  mu <- matrix(mu, p, g)
  sigma <- array(unlist(lapply(seq_len(g), function(k) cov(x[cl == k, , drop = FALSE]))), c(p, p, g))
  par <- list(prop = prop, mu = mu, sigma = impose_structure(sigma, prop, covtype))
  if (family %in% 3:4) {
    delta <- matrix(0, p, g)
    for (k in seq_len(g)) {
      xk <- x[cl == k, , drop = FALSE]
      z <- scale(xk)
      sk <- colMeans(z^3)
      sk[!is.finite(sk)] <- 0
      delta[, k] <- sign(sk) * pmin(abs(sk), 0.9) * sqrt(diag(cov(xk)))
      par$mu[, k] <- par$mu[, k] - delta[, k] * sqrt(2 / pi)
    }
    par$delta <- delta
    for (k in seq_len(g)) {
      s <- matrix(par$sigma[, , k], p, p) - (1 - 2 / pi) * tcrossprod(delta[, k])
      if (covtype %in% c(2L, 4L)) s <- diag(diag(s), p)
      if (covtype == 5L) s <- diag(mean(diag(s)), p)
      ev <- eigen(s, symmetric = TRUE, only.values = TRUE)$values
      if (min(ev) <= 0.05 * max(ev)) s <- matrix(par$sigma[, , k], p, p)
      par$sigma[, , k] <- s
    }
    if (covtype %in% 1:2) par$sigma[] <- par$sigma[, , 1]
  }
  if (family %in% c(2L, 4L)) par$dof <- rep(dof, g)
  par
}
