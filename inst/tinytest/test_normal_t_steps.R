# Normal and t E- and M-steps: posteriors and sums, the empty-component rule
# at sumtau 1.99 and exactly 2, maximum-likelihood estimates from a hard
# partition, the covariance structures, and the t M-step's reduction to the
# normal one when every weight is 1.
source("helpers.R")
set.seed(2)

x <- as.matrix(faithful); n <- nrow(x); p <- ncol(x); g <- 2L
cl <- ward_partition(x, g)

estep_normal <- function(x, prop, mu, sigma) {
  n <- nrow(x); p <- ncol(x); g <- length(prop)
  .C("estepmvn_", as.double(x), n, p, g, prop = as.double(prop), as.double(mu),
     as.double(sigma), tau = double(n * g), sumtau = double(g), loglik = 0, status = -1L)
}
mstep_normal <- function(x, tau, sumtau, covtype) {
  n <- nrow(x); p <- ncol(x); g <- length(sumtau)
  .C("mstepmvn_", as.double(x), n, p, g, as.integer(covtype), as.double(tau),
     as.double(sumtau), mu = double(p * g), sigma = double(p * p * g))
}

# E-step against a direct computation.
mu <- c(2, 55, 4.3, 80)
sig <- c(0.1, 0.5, 0.5, 30, 0.2, 0.4, 0.4, 35)
e <- estep_normal(x, c(0.35, 0.65), mu, sig)
f <- sapply(1:2, function(i) c(0.35, 0.65)[i] *
  mvtnorm::dmvnorm(x, mu[(2 * i - 1):(2 * i)], matrix(sig[(4 * i - 3):(4 * i)], 2)))
expect_identical(e$status, 0L)
expect_true(rel_err(e$tau, as.vector(f / rowSums(f))) < 1e-12)
expect_true(rel_err(e$loglik, sum(log(rowSums(f)))) < 1e-13)
expect_true(rel_err(e$sumtau, colSums(f / rowSums(f))) < 1e-12)
expect_equal(e$prop, e$sumtau / n, tolerance = 1e-15)

# M-step from a hard partition: group means and scatter / group size.
tau <- as.double(sapply(1:g, function(k) cl == k))
sumtau <- as.double(tabulate(cl, g))
m <- mstep_normal(x, tau, sumtau, 3L)
for (k in 1:g) {
  xk <- x[cl == k, ]
  expect_true(rel_err(m$mu[(2 * k - 1):(2 * k)], colMeans(xk)) < 1e-13)
  ml <- cov(xk) * (nrow(xk) - 1) / nrow(xk)
  expect_true(rel_err(m$sigma[(4 * k - 3):(4 * k)], as.vector(ml)) < 1e-11)
}

# Covariance structures, applied to the unrestricted estimate.
un <- array(m$sigma, c(2, 2, 2))
pooled <- (sumtau[1] * un[, , 1] + sumtau[2] * un[, , 2]) / n
expected <- list(
  `1` = c(pooled, pooled),
  `2` = rep(as.vector(diag(diag(pooled))), 2),
  `3` = as.vector(un),
  `4` = c(diag(diag(un[, , 1])), diag(diag(un[, , 2]))),
  `5` = c(diag(rep(mean(diag(un[, , 1])), 2)), diag(rep(mean(diag(un[, , 2])), 2))))
for (ct in names(expected)) {
  got <- mstep_normal(x, tau, sumtau, as.integer(ct))$sigma
  expect_true(rel_err(got, expected[[ct]]) < 1e-12, info = paste("covtype", ct))
}

# Empty-component rule: 1.99 is empty (proportion 0, zero parameters); 2 is not.
xs <- matrix(c(0, 1, 2, 3, 10, 11, 12, 13), 4)
for (w in c(1.99, 2)) {
  tau <- c(1, 1, 1, 1, w / 2, w / 2, 0, 0)
  st <- c(4, w)
  mm <- mstep_normal(xs, tau, st, 3L)
  if (w < 2) {
    expect_identical(mm$mu[3:4], c(0, 0))
    expect_identical(mm$sigma[5:8], rep(0, 4))
  } else {
    expect_equal(mm$mu[3:4], c(0.5, 10.5))
    expect_equal(mm$sigma[5:8], c(0.25, 0.25, 0.25, 0.25))
  }
}
e_small <- estep_normal(xs, c(0.5, 0.5), c(1.5, 11.5, 1.5, 11.5), c(1, 0, 0, 1, 1, 0, 0, 1))
expect_identical(e_small$prop, c(0.5, 0.5))  # each half of 4 rows: sumtau 2 exactly
e_one <- estep_normal(xs[1:3, ], c(0.5, 0.5), c(1, 11, 1, 11), c(1, 0, 0, 1, 1, 0, 0, 1))
expect_identical(e_one$prop, c(0, 0))  # sumtau 1.5 each: both empty

# The t M-step with every weight 1 gives the normal M-step's location and scale.
tau <- as.double(sapply(1:g, function(k) cl == k)); sumtau <- as.double(tabulate(cl, g))
mt <- .C("mstepmvt_", as.double(x), n, p, g, 3L, tau, rep(1, n * g), sumtau, sumtau,
         c(-50, -80), mu = double(p * g), sigma = double(p * p * g), dof = double(g))
expect_true(rel_err(mt$mu, m$mu) < 1e-14)
expect_true(rel_err(mt$sigma, m$sigma) < 1e-14)
expect_true(all(mt$dof >= 2.0001 & mt$dof <= 200))

# The t E-step's sums and degrees-of-freedom term, by direct computation.
dof <- c(5, 12)
et <- .C("estepmvt_", as.double(x), n, p, g, prop = c(0.35, 0.65), as.double(mu), as.double(sig),
         dof, tau = double(n * g), wt = double(n * g), sumtau = double(g), sumtauwt = double(g),
         dofterm = double(g), loglik = 0, status = -1L)
tt <- matrix(et$tau, n); ww <- matrix(et$wt, n)
h <- (p + dof) / 2
expect_identical(et$status, 0L)
expect_true(rel_err(et$sumtauwt, colSums(tt * ww)) < 1e-12)
expect_true(rel_err(et$dofterm, colSums(tt * (log(ww) - ww)) - (log(h) - digamma(h)) * colSums(tt)) < 1e-12)

# An E-step whose posterior step fails (every proportion 0) reports 3 and
# leaves the proportions and sums untouched.
bad <- .C("estepmvn_", as.double(x), n, p, g, prop = c(0, 0), as.double(mu), as.double(sig),
          tau = double(n * g), sumtau = c(-1, -1), loglik = 0, status = -1L)
expect_identical(bad$status, 3L)
expect_identical(bad$sumtau, c(-1, -1))
