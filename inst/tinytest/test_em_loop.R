# The EM loop and the initialisation from a partition (normal and t): the
# iteration limit, the convergence test, E-step failures, empty components,
# a non-decreasing trace, and the log-likelihoods of mclust's me() run from
# the same partition under the matching models.
source("helpers.R")

x <- as.matrix(faithful); n <- nrow(x); p <- ncol(x); g <- 3L
cl <- ward_partition(x, g)

# maxit 1..20: no convergence test can run; exactly maxit iterations, status 1.
start <- init_normal(x, cl, g, 3L)
for (maxit in c(1L, 20L)) {
  r <- em_normal(x, start, g, 3L, maxit, 1e-2)
  expect_identical(r$status, 1L)
  expect_true(all(r$lk != 0))
}
# maxit <= 0: nothing runs, parameters unchanged, status 0.
r0 <- em_normal(x, start, g, 3L, 0L, 1e-6)
expect_identical(r0$status, 0L)
expect_identical(r0$mu, start$mu)

# At the maximum of a one-component fit the log-likelihood is constant: with
# maxit 21 the first test (iteration 20) passes and lk[21] stays 0.
one <- init_normal(x, rep(1L, n), 1L, 3L)
r <- em_normal(x, one, 1L, 3L, 21L, 1e-10)
expect_identical(r$status, 0L)
expect_identical(r$lk[21], 0)
expect_true(all(r$lk[1:20] != 0))

# Convergence on a real fit, with a trace that never decreases.
r <- em_normal(x, start, g, 3L, 500L, 1e-10)
expect_identical(r$status, 0L)
used <- r$lk[r$lk != 0]
expect_true(all(diff(used) > -1e-9 * abs(used[-1])))
rt <- em_t(x, init_t(x, cl, g, 3L), g, 3L, 300L, 1e-9)
expect_true(rt$status %in% c(0L, 1L))
used <- rt$lk[rt$lk != 0]
expect_true(all(diff(used) > -1e-8 * abs(used[-1])))
expect_true(all(rt$dof >= 2.0001 & rt$dof <= 200))

# An E-step failure in the first iteration: status 13, lk all zero,
# parameters unchanged.
dead <- start; dead$prop <- rep(0, g)
r <- em_normal(x, dead, g, 3L, 30L, 1e-6)
expect_identical(r$status, 13L)
expect_identical(r$lk, double(30))
expect_identical(r$sigma, start$sigma)
# The initialisation reports the E-step's own code, without the offset.
expect_identical(init_normal(x, c(rep(4L, n)), g, 3L, maxit = 2L)$status, 3L)

# A label absent from the partition: that component starts and stays empty.
cl2 <- cl; cl2[cl2 == 2L] <- 1L
s2 <- init_normal(x, cl2, g, 3L, maxit = 3L)
expect_identical(s2$prop[2], 0)
expect_identical(s2$mu[3:4], c(0, 0))
expect_identical(s2$status, 0L)
r2 <- em_normal(x, s2, g, 3L, 50L, 1e-8)
expect_identical(r2$sumtau[2], 0)
# Labels outside 1..g take no part in the first M-step.
cl3 <- cl; cl3[1:5] <- 0L
s3 <- init_normal(x, cl3, g, 3L)
expect_identical(sum(matrix(s3$tau, n)[1:5, ]), 0)

# Cross-check with mclust: me() started from the same partition, after k
# iterations, under the model matching each structure.
if (requireNamespace("mclust", quietly = TRUE)) {
  suppressPackageStartupMessages(library(mclust))  # me() dispatches by name
  models <- c("EEE", "EEI", "VVV", "VVI", "VII")
  z <- mclust::unmap(cl)
  for (ct in 1:5) {
    ours <- em_normal(x, init_normal(x, cl, g, ct), g, ct, 60L, 0)
    for (k in c(1L, 7L, 60L)) {
      ref <- mclust::me(x, models[ct], z = z,
                        control = mclust::emControl(tol = c(1e-300, 1e-300), itmax = c(k, k)))
      expect_true(abs(ours$lk[k] - ref$loglik) < 1e-8 * abs(ref$loglik),
                  info = sprintf("%s after %d iterations", models[ct], k))
    }
  }
}
