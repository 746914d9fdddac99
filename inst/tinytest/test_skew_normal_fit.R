# Skew-normal initialisation (initmsn_) and EM loop (emmsn_): the partition
# start, agreement with chained E- and M-steps, E-step failures, one-component
# fits against sn::msn.mle, and non-decreasing traces of mixture fits.
source("helpers_skew_normal.R")
data(ais, package = "sn")

x <- as.matrix(faithful); n <- nrow(x); p <- ncol(x); g <- 2L
cl <- as.integer(faithful$eruptions > 3) + 1L
cl[5] <- 0L; cl[9] <- 3L                     # in no component

# maxit 0: the partition, one normal M-step and skew_; nothing else written.
st <- init_sn(x, cl, g, 3L, 0L)
tau0 <- hard_tau(cl, g)
expect_identical(st$status, 0L)
expect_identical(st$tau, as.vector(tau0))
expect_identical(st$sumtau, colSums(tau0))
expect_identical(st$prop, colSums(tau0) / n)
mv <- .C("mstepmvn_", as.double(x), n, p, g, 3L, as.double(tau0), colSums(tau0),
         mu = double(p * g), sigma = double(p * p * g))
expect_identical(st$mu, mv$mu)
expect_identical(st$sigma, mv$sigma)
sk <- .C("skew_", as.double(x), n, p, g, as.double(tau0), colSums(tau0), mv$mu, mv$sigma,
         delta = double(p * g))
expect_identical(st$delta, sk$delta)
expect_true(all(is.nan(c(st$eu, st$eu2, st$sumeu2, st$loglik))))

# Chained E- and M-steps through .C: initmsn_ with maxit 3 and emmsn_ with
# maxit 4 (limit reached, status 1) take exactly these steps.
chain <- function(s, k, covtype = 3L) {
  lk <- numeric(k)
  for (i in seq_len(k)) {
    e <- estep_sn(x, s$prop, s$mu, s$sigma, s$delta)
    m <- mstep_sn(x, covtype, e$tau, e$eu, e$eu2, e$sumtau, e$sumeu2, s$mu, s$sigma, s$delta)
    s <- list(prop = e$prop, mu = m$mu, sigma = m$sigma, delta = m$delta, tau = e$tau,
              eu = e$eu, eu2 = e$eu2, sumtau = e$sumtau, sumeu2 = e$sumeu2, loglik = e$loglik)
    lk[i] <- e$loglik
  }
  c(s, list(lk = lk))
}
fields <- c("prop", "mu", "sigma", "delta", "tau", "eu", "eu2", "sumtau", "sumeu2", "loglik")
ref <- chain(st, 3)
i3 <- init_sn(x, cl, g, 3L, 3L)
expect_identical(i3$status, 0L)
expect_identical(i3[fields], ref[fields])
ref <- chain(i3, 4)
em <- em_sn(x, i3, g, 3L, 4L, 1e-8)
expect_identical(em$status, 1L)
expect_identical(em[fields], ref[fields])
expect_identical(em$lk, ref$lk)

# maxit 0: status 0, nothing run, lk untouched.
em0 <- em_sn(x, i3, g, 3L, 0L, 1e-8)
expect_identical(list(em0$status, em0$lk, em0$mu, em0$sigma, em0$delta),
                 list(0L, NaN, i3$mu, i3$sigma, i3$delta))

# E-step failure: a partition that leaves every component empty gives zero
# proportions, so the first E-step's posterior computation fails (3); the
# EM loop adds 10 and leaves lk zero and the parameters unchanged.
bad <- init_sn(x, rep(0L, n), g, 3L, 2L)
expect_identical(bad$status, 3L)
expect_identical(c(bad$prop, bad$sumtau, bad$mu, bad$sigma, bad$delta), rep(0, 20))
expect_identical(bad$loglik, 0)
expect_true(all(is.nan(bad$sumeu2)))
start <- list(prop = c(0, 0), mu = i3$mu, sigma = i3$sigma, delta = i3$delta)
ef <- em_sn(x, start, g, 3L, 30L, 1e-8)
expect_identical(list(ef$status, ef$lk, ef$mu, ef$sigma, ef$delta),
                 list(13L, rep(0, 30), i3$mu, i3$sigma, i3$delta))

# One component, against sn::msn.mle. With an interior maximum the EM fit
# reaches it; for BMI and Bfat of all athletes the maximum lies on the
# boundary (|alpha| -> infinity, where Omega - delta delta^T is singular),
# which EM approaches only slowly: there the log-likelihood at sn's estimate
# is checked, and the EM fit stays below it while increasing.
to_mvmix <- function(dp) {
  w <- sqrt(diag(dp$Omega)); Ob <- cov2cor(dp$Omega); a <- dp$alpha
  d <- w * drop(Ob %*% a) / sqrt(1 + drop(t(a) %*% Ob %*% a))
  list(mu = drop(dp$beta), sigma = dp$Omega - tcrossprod(d), delta = d)
}
one_component <- function(y, maxit) {
  y <- as.matrix(y)
  st <- init_sn(y, rep(1L, nrow(y)), 1L, 3L, 0L)
  fit <- em_sn(y, st, 1L, 3L, maxit, 1e-10)
  mle <- sn::msn.mle(y = y)
  at <- to_mvmix(mle$dp)
  list(fit = fit, iter = sum(fit$lk != 0), sn = mle$logL,
       at_sn = estep_sn(y, 1, at$mu, at$sigma, at$delta)$loglik)
}
female <- ais$sex == "female"
for (y in list(ais[female, c("BMI", "Bfat")], ais[, c("Ht", "Wt")])) {
  r <- one_component(y, 5000L)
  expect_identical(r$fit$status, 0L)
  expect_true(abs(r$fit$loglik - r$sn) < 1e-3)
  expect_true(abs(r$at_sn - r$sn) < 1e-6)
}
r <- one_component(ais[, c("BMI", "Bfat")], 20000L)
lk <- r$fit$lk
expect_true(abs(r$at_sn - r$sn) < 1e-6)
expect_true(all(diff(lk) >= -1e-12 * abs(lk[-1])))
expect_true(r$fit$loglik < r$sn && r$fit$loglik > r$sn - 0.25)

# Mixture fits on real data, every covariance structure: the trace never
# decreases by more than rounding.
fits <- list(list(x = as.matrix(ais[, c("BMI", "Bfat")]), cl = as.integer(ais$sex), g = 2L),
             list(x = x, cl = as.integer(cutree(hclust(dist(scale(x)), "ward.D2"), 3)),
                  g = 3L))
for (f in fits) for (covtype in 1:5) {
  st <- init_sn(f$x, f$cl, f$g, covtype, 5L)
  fit <- em_sn(f$x, st, f$g, covtype, 1000L, 1e-10)
  k <- sum(fit$lk != 0); lk <- fit$lk[seq_len(k)]
  expect_true(fit$status %in% 0:1)
  expect_true(all(diff(lk) >= -1e-12 * abs(lk[-1])), info = sprintf("covtype %d", covtype))
  expect_identical(fit$loglik, lk[k])
}
