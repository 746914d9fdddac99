# Whole fits through vardofit1 for every family and covariance structure on
# real data, the information criteria against an independent count of free
# parameters, the labels, and the failure and edge paths of vardofit1 and
# vardofit2.
library(mvmix)

ais <- local({ e <- new.env(); utils::data("ais", package = "sn", envir = e); e$ais })
datasets <- list(faithful = as.matrix(faithful), ais = as.matrix(ais[, c("BMI", "Bfat")]))
ward <- function(x, g) as.integer(cutree(hclust(dist(scale(x)), "ward.D2"), g))

# vardofit1 with every array sized for the largest family; `pre` fills the
# outputs that a failed call must leave alone.
fit1 <- function(x, g, family, covtype, clust, maxit = 500L, tol = 1e-10, initmaxit = 5L,
                 loglik = 0, tau = double(nrow(x) * g), pre = -1) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); ng <- n * g
  .C("vardofit1", as.double(x), as.integer(n), as.integer(p), as.integer(g),
     as.integer(covtype), as.integer(family), prop = double(g), mu = double(p * g),
     sigma = double(p * p * g), dof = double(g), delta = double(p * g), tau = as.double(tau),
     ework1 = double(ng), ework2 = double(ng), ework3 = double(ng), ework4 = double(ng),
     sumtau = double(g), esum1 = double(g), esum2 = double(g), esum3 = double(g), 0, 0, 0,
     loglik = as.double(loglik), lk = rep(pre, max(maxit, 0L)), aic = pre, bic = pre,
     clust = as.integer(clust), status = -1L, as.integer(maxit), as.double(tol),
     as.integer(initmaxit))
}

# Free parameters counted directly: locations, free proportions, scale
# parameters of the structure, degrees of freedom, skewness vectors.
n_free <- function(covtype, family, p, g) {
  scale <- switch(covtype, p * (p + 1) / 2, p, g * p * (p + 1) / 2, g * p, g)
  if (is.null(scale)) return(if (family %in% 1:4) c(0, g, g * p, g + g * p)[family] else 0)
  dof <- if (family %in% c(2, 4)) g else 0
  skew <- if (family %in% c(3, 4)) g * p else 0
  g * p + (g - 1) + scale + dof + skew
}
iterations <- function(r) sum(cumprod(r$lk != 0))  # leading non-zero entries

# Every family and structure on both data sets.
for (nm in names(datasets)) {
  x <- datasets[[nm]]; n <- nrow(x); p <- ncol(x); g <- 2L
  cl <- ward(x, g)
  for (family in 1:4) for (covtype in 1:5) {
    info <- sprintf("%s family %d covtype %d", nm, family, covtype)
    r <- fit1(x, g, family, covtype, cl)
    it <- iterations(r)
    lk <- r$lk[seq_len(it)]
    d <- n_free(covtype, family, p, g)
    tau <- matrix(r$tau, n)
    expect_true(r$status %in% 0:1 && it > 1 && all(r$lk[-seq_len(it)] == 0), info = info)
    drops <- which(diff(lk) < -1e-9 * abs(lk[-1]))
    if (nm == "faithful" && family == 4 && covtype == 5) {
      # The one fit whose trace falls: a degree of freedom heads for the lower
      # end 2.0001, its equation loses its root in [2.0001, 200] and the update
      # falls back to 200. The fall follows exactly that M-step.
      before <- fit1(x, g, family, covtype, cl, maxit = drops[1] - 1L)$dof
      after <- fit1(x, g, family, covtype, cl, maxit = drops[1])$dof
      expect_true(length(drops) == 1 && all(before < 200) && any(after == 200), info = info)
    } else {
      expect_identical(drops, integer(0), info = info)
    }
    expect_identical(r$loglik, lk[it], info = info)
    expect_equal(c(r$aic, r$bic), c(-2 * r$loglik + 2 * d, d * log(n) - 2 * r$loglik),
                 tolerance = 1e-14, info = info)
    expect_identical(r$clust, max.col(tau, ties.method = "last"), info = info)
    expect_true(all(abs(rowSums(tau) - 1) < 1e-12) && all(r$prop > 0), info = info)
  }
}

# maxit 1..20: no convergence test can run; status 1, every lk entry filled,
# criteria and labels written.
x <- datasets$faithful; n <- nrow(x); cl <- ward(x, 2L)
for (family in 1:4) {
  ok <- vapply(1:20, function(m) {
    r <- fit1(x, 2L, family, 3L, cl, maxit = m)
    r$status == 1L && all(r$lk != -1 & r$lk != 0) && r$loglik == r$lk[m] &&
      r$aic == -2 * r$loglik + 2 * n_free(3, family, 2, 2) &&
      identical(r$clust, max.col(matrix(r$tau, n), ties.method = "last"))
  }, logical(1))
  expect_true(all(ok), info = sprintf("family %d maxit 1..20: %s", family,
                                      paste(which(!ok), collapse = " ")))
}

# maxit 0: no EM iteration, status 0, lk untouched; criteria from the
# initialisation's log-likelihood.
r0 <- fit1(x, 2L, 1L, 3L, cl, maxit = 0L)
expect_identical(r0$status, 0L)
ri <- .C("initmvn_", as.double(x), n, 2L, 2L, 3L, prop = double(2), mu = double(4),
         sigma = double(8), tau = double(2 * n), sumtau = double(2), 0, 0, 0, loglik = 0,
         cl, status = 0L, 5L)
expect_identical(r0[c("prop", "mu", "sigma", "tau", "loglik")], ri[c("prop", "mu", "sigma", "tau", "loglik")])
expect_identical(r0$aic, -2 * ri$loglik + 2 * n_free(3, 1, 2, 2))

# A failed initialisation (no observation has a label in 1..g, so every
# proportion is 0 and the posterior step finds no usable component): status
# 3, and lk, aic, bic and clust keep what the caller put there.
bad <- rep(3L, n)
for (family in 1:4) {
  r <- fit1(x, 2L, family, 3L, bad, maxit = 30L, pre = 123)
  expect_identical(list(r$status, r$lk, r$aic, r$bic, r$clust),
                   list(3L, rep(123, 30), 123, 123, bad), info = sprintf("family %d", family))
}
# The same partition without initialisation rounds: the first EM E-step fails
# (13); clust still holds the starting partition, aic and bic are unwritten.
for (family in 1:4) {
  r <- fit1(x, 2L, family, 3L, bad, maxit = 30L, initmaxit = 0L, pre = 123)
  expect_identical(list(r$status, r$lk, r$aic, r$bic, r$clust),
                   list(13L, rep(0, 30), 123, 123, bad), info = sprintf("family %d", family))
}

# An unknown family: no initialisation, no EM; the criteria and labels come
# from the incoming loglik and tau with d = base(covtype), status 0.
tau_in <- cbind(seq(0, 1, length.out = n), seq(1, 0, length.out = n))
for (family in c(0L, 5L)) {
  r <- fit1(x, 2L, family, 1L, cl, loglik = -321.5, tau = tau_in, pre = 7)
  d <- 2 * 2 + 1 + 3
  expect_identical(list(r$status, r$lk, r$aic, r$bic, r$clust, r$prop, r$loglik),
                   list(0L, rep(7, 500), 643 + 2 * d, d * log(n) + 643,
                        max.col(tau_in, ties.method = "last"), double(2), -321.5),
                   info = sprintf("family %d", family))
}

# vardofit2 called directly with an unknown family computes the criteria
# only when the incoming status is at most 1.
fit2 <- function(family, covtype, status, g = 2L) {
  ng <- n * g
  .C("vardofit2", as.double(x), n, 2L, g, as.integer(covtype), as.integer(family),
     prop = double(g), mu = double(2 * g), sigma = double(4 * g), dof = double(g),
     delta = double(2 * g), tau = as.double(tau_in), double(ng), double(ng), double(ng),
     double(ng), double(g), double(g), double(g), double(g), loglik = -10, lk = double(5),
     aic = 0, bic = 0, clust = rep(9L, n), status = as.integer(status), 5L, 1e-8)
}
expect_identical(fit2(5L, 2L, 1L)[c("status", "aic")], list(status = 1L, aic = 20 + 2 * 7))
expect_identical(fit2(5L, 2L, 7L)[c("status", "aic", "bic", "clust")],
                 list(status = 7L, aic = 0, bic = 0, clust = rep(9L, n)))

# Structure code 6 with the normal family: unrestricted matrices, d = 0.
r6 <- fit1(x, 2L, 1L, 6L, cl)
r3 <- fit1(x, 2L, 1L, 3L, cl)
expect_identical(r6[c("mu", "sigma", "lk")], r3[c("mu", "sigma", "lk")])
expect_identical(c(r6$aic, r6$bic), rep(-2 * r6$loglik, 2))

# g = 1: no free proportion.
r1 <- fit1(x, 1L, 1L, 3L, rep(1L, n))
expect_identical(r1$aic, -2 * r1$loglik + 2 * (2 + 3))
expect_equal(r1$mu, unname(colMeans(x)), tolerance = 1e-12)

# The argument count is part of the contract: 31 or 33 arguments are an R
# error, not a call.
a <- list(as.double(x), n, 2L, 2L, 3L, 1L, double(2), double(4), double(8), double(2),
          double(4), double(2 * n), double(2 * n), double(2 * n), double(2 * n), double(2 * n),
          double(2), double(2), double(2), double(2), 0, 0, 0, 0, double(10), 0, 0, cl, 0L,
          10L, 1e-8, 5L)
expect_error(do.call(.C, c("vardofit1", a[-32])), "Incorrect number of arguments \\(31\\), expecting 32")
expect_error(do.call(.C, c("vardofit1", a, list(1L))), "Incorrect number of arguments \\(33\\), expecting 32")
expect_identical(do.call(.C, c("vardofit1", a))[[29]], 1L)
