# Split-and-merge restarts of normal fits: the candidate partitions, a local
# maximum they leave for the higher one, and that they draw nothing from the
# random stream.
split_merge_partitions <- mvmix:::split_merge_partitions

# Three groups on a line; the fit's components 2 and 3 share the middle
# group while component 1 covers the two outer ones. The candidate merges 2
# and 3 (they overlap most) and splits 1 at its mean.
set.seed(5)
z <- cbind(c(rnorm(40, -6), rnorm(40, 0), rnorm(40, 6)), rnorm(120))
post <- cbind(c(rep(1, 40), rep(0, 40), rep(1, 40)),
              c(rep(0, 40), rep(0.5, 40), rep(0, 40)),
              c(rep(0, 40), rep(0.5, 40), rep(0, 40)))
post[41:80, 2] <- seq(0.3, 0.7, length.out = 40)
post[41:80, 3] <- 1 - post[41:80, 2]
parts <- split_merge_partitions(z, post, 3L)
expect_equal(length(parts), 1L)
l <- parts[[1]]
# one label per group of 40 rows, every group whole
expect_equal(sort(as.vector(table(l))), c(40, 40, 40))
expect_true(all(vapply(split(l, rep(1:3, each = 40)), function(v) length(unique(v)) == 1L, TRUE)))
expect_identical(split_merge_partitions(z, post, 3L), parts)
# a group too small to split gives no candidate
expect_equal(length(split_merge_partitions(z[c(1, 41:80, 81:82), ],
                                           post[c(1, 41:80, 81:82), ], 3L)), 0L)

if (requireNamespace("mclust", quietly = TRUE) && !nzchar(Sys.getenv("MVMIX_VALGRIND"))) {
  data("diabetes", package = "mclust", envir = environment())
  x <- diabetes[, 2:4]
  ns <- asNamespace("mvmix")
  rounds <- get("split_merge_rounds", ns)
  without <- function(expr) {
    unlockBinding("split_merge_rounds", ns)
    assign("split_merge_rounds", 0L, ns)
    on.exit(assign("split_merge_rounds", rounds, ns))
    expr
  }
  # With this seed every start of the default search climbs to a local
  # maximum 59.6 below the common-diagonal fit's maximum (that of Mclust's
  # EEI fit, -2464.38); merging two of its components and splitting the
  # third reaches it.
  set.seed(12102)
  f <- mvmix(x, 3, covariance = "common-diagonal", progress = FALSE)
  u <- runif(1)
  set.seed(12102)
  f0 <- without(mvmix(x, 3, covariance = "common-diagonal", progress = FALSE))
  u0 <- runif(1)
  expect_true(f0$loglik < -2520)
  expect_equal(f$loglik, -2464.383, tolerance = 1e-6)
  expect_true(f$loglik > f0$loglik + 50)
  # the restarts draw nothing: the stream after the fit is the same
  expect_identical(u, u0)
  # and the t fit, whose nested normal fit is the restarted one, is above it
  set.seed(12102)
  ft <- suppressWarnings(mvmix(x, 3, family = "t", covariance = "common-diagonal",
                               progress = FALSE))
  expect_true(ft$loglik > -2464.383 - 1)
}
