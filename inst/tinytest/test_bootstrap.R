# mvmix_bootstrap(): the simulation of each family, reproducibility under
# set.seed(), shapes, matching of components, summary(fit, se = boot), and
# (not under valgrind) serial against a cluster and the standard errors
# against mclust::MclustBootstrap on faithful.
library(mvmix)

# Simulation from the four families against their moments: mean
# mu + delta sqrt(2 / pi) c and covariance k sigma + (k - 2 c^2 / pi) delta
# delta', with c = E W^(-1/2) and k = E 1 / W = nu / (nu - 2) for the t
# families (c = k = 1 otherwise).
set.seed(1)
base <- suppressWarnings(mvmix(faithful[seq(1, 272, by = 4), ], 1, family = "skew-t",
                               maxit = 50))
mu <- c(1, -2); sigma <- matrix(c(2, 0.6, 0.6, 1), 2); delta <- c(1.5, -1); nu <- 7
for (family in c("normal", "t", "skew-normal", "skew-t")) {
  obj <- base
  obj$family <- family
  obj$mu[] <- mu; obj$sigma[] <- sigma
  obj$delta <- if (family %in% c("skew-normal", "skew-t")) matrix(delta, 2)
  obj$dof <- if (family %in% c("t", "skew-t")) nu
  heavy <- family %in% c("t", "skew-t")
  cw <- if (heavy) sqrt(nu / 2) * gamma((nu - 1) / 2) / gamma(nu / 2) else 1
  k <- if (heavy) nu / (nu - 2) else 1
  d <- if (is.null(obj$delta)) c(0, 0) else delta
  mean_ref <- mu + d * sqrt(2 / pi) * cw
  cov_ref <- k * sigma + (k - 2 * cw^2 / pi) * tcrossprod(d)
  y <- mvmix:::simulate_mixture(obj, 40000)$x
  expect_equal(unname(colMeans(y)), mean_ref, tolerance = 0.03, scale = 1, info = family)
  expect_equal(unname(cov(y)), cov_ref, tolerance = 0.06, info = family)
}

# Reproducible under set.seed(), the session's generator advanced by one
# draw; shapes follow the fit's parameters; components in the fit's order.
x <- faithful[seq(1, 272, by = 2), ]
set.seed(2)
fit <- mvmix(x, 2)
set.seed(3)
b1 <- mvmix_bootstrap(fit, B = 8, progress = FALSE)
after <- runif(1)
set.seed(3)
b2 <- mvmix_bootstrap(fit, B = 8, progress = FALSE)
b1$call <- b2$call <- NULL
expect_identical(b1, b2)
set.seed(3)
invisible(sample.int(.Machine$integer.max, 1L))
expect_identical(runif(1), after)
expect_identical(b1$replicates_ok, 8L)
expect_identical(dim(b1$replicates$mu), c(2L, 2L, 8L))
expect_identical(dim(b1$replicates$sigma), c(2L, 2L, 2L, 8L))
expect_identical(dim(b1$se$sigma), c(2L, 2L, 2L))
expect_identical(dimnames(b1$se$mu), dimnames(fit$mu))
expect_identical(names(b1$se$prop), names(fit$prop))
expect_true(all(b1$lower$mu <= fit$mu + 1e-8 | b1$upper$mu >= fit$mu - 1e-8))
expect_true(all(b1$lower$mu <= b1$upper$mu))
# Matched components stay near the fit's: every replicate's locations are
# closer to their own component's than to the other's.
d_own <- abs(b1$replicates$mu[1, 1, ] - fit$mu[1, 1])
d_other <- abs(b1$replicates$mu[1, 1, ] - fit$mu[1, 2])
expect_true(all(d_own < d_other))
expect_equal(b1$se$prop, apply(b1$replicates$prop, 1, sd))
# The matching undoes a relabelling of the refit.
refit <- fit
swap <- c(2L, 1L)
refit$posterior <- fit$posterior[, swap]
expect_identical(mvmix:::match_components(fit, refit, fit$data), swap)
# Nonparametric, and a skew family with degrees of freedom.
set.seed(4)
bn <- mvmix_bootstrap(fit, B = 5, type = "nonparametric", progress = FALSE)
expect_identical(bn$type, "nonparametric")
expect_true(all(bn$se$mu > 0))
set.seed(5)
fst <- suppressWarnings(mvmix(x, 1, family = "skew-t", maxit = 100))
bst <- suppressWarnings(mvmix_bootstrap(fst, B = 4, progress = FALSE))
expect_identical(sort(names(bst$se)), c("delta", "dof", "mu", "prop", "sigma"))
expect_identical(length(bst$se$dof), 1L)
out <- capture.output(print(bst))
expect_true(any(grepl("Degrees of freedom", out)) && any(grepl("skewness", out)))
# A weighted fit's replicates: with unit weights the bootstrap of the
# unweighted fit; with weights of 3 the bootstrap of the data with every row
# thrice, errors about 1 / sqrt(3) of those without the repetition.
if ("weights" %in% names(formals(mvmix))) {
  set.seed(2)
  fit_w1 <- mvmix(x, 2, weights = rep(1, nrow(x)))
  set.seed(3)
  bw1 <- mvmix_bootstrap(fit_w1, B = 8, progress = FALSE)
  expect_equal(bw1$se, b1$se, tolerance = 1e-6)
  set.seed(2)
  fit_w3 <- mvmix(x, 2, weights = rep(3, nrow(x)))
  set.seed(3)
  bw3 <- mvmix_bootstrap(fit_w3, B = 8, type = "nonparametric", progress = FALSE)
  expect_true(median(bw3$se$mu / bn$se$mu) < 0.8)
}
# summary(fit, se = boot) shows the standard errors beside the estimates.
out <- capture.output(print(summary(fit, se = b1)))
expect_true(any(grepl("Standard errors in brackets", out)))
expect_true(any(grepl(format(b1$se$mu[1, 1], digits = 2), out, fixed = TRUE)))
expect_error(summary(fit, se = bst), "another fit")
expect_error(summary(fit, se = 1), "mvmix_bootstrap")
for (B in list(1, 0, 2.5, NA, "100", c(10, 20)))
  expect_error(mvmix_bootstrap(fit, B = B),
               "'B' \\(the number of bootstrap replicates\\) must be a whole number of at least 2",
               info = deparse(B))
expect_error(mvmix_bootstrap(fit, level = 2), "'level'")
expect_error(mvmix_bootstrap(fit, progress = "no"), "'progress' must be TRUE or FALSE")
# Refits that stop at a numerical failure (status 4: a component collapsing
# onto the few distinct rows of a resample of ten) are degenerate, as
# mvmix_select() takes them: left out like failed refits and counted apart
# in the warning.
set.seed(2)
y10 <- rbind(matrix(rnorm(15), 5), matrix(rnorm(15, 4), 5))
f10 <- mvmix(y10, 2)
set.seed(1)
said <- character()
bd <- withCallingHandlers(mvmix_bootstrap(f10, 10, "nonparametric", progress = FALSE),
                          warning = function(w) {
                            said <<- c(said, conditionMessage(w)); invokeRestart("muffleWarning")
                          })
expect_true(length(bd$degenerate) > 0)
expect_identical(bd$failed, bd$degenerate)
expect_identical(bd$replicates_ok, 10L - length(bd$failed))
expect_identical(dim(bd$replicates$mu)[3], bd$replicates_ok)
expect_true(any(grepl(sprintf("^%d of 10 bootstrap refits are left out: %d stopped at a numerical failure \\(status 4",
                              length(bd$failed), length(bd$degenerate)), said)))

if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")

# The same replicates serially and on a cluster of two processes.
cl <- parallel::makePSOCKcluster(2)
set.seed(3)
b3 <- mvmix_bootstrap(fit, B = 8, parallel = cl, progress = FALSE)
parallel::stopCluster(cl)
b3$call <- NULL
expect_identical(b3, b1)

# Standard errors of a normal fit (g = 2, unrestricted) on faithful against
# mclust's bootstrap of the same model: within 25% for the locations and
# the diagonals of the scale matrices. Both with B = 100 here (the Monte
# Carlo error of a standard error is about 7%).
if (requireNamespace("mclust", quietly = TRUE)) {
  suppressPackageStartupMessages(library(mclust))
  set.seed(6)
  ff <- mvmix(faithful, 2)
  mc <- Mclust(faithful, G = 2, modelNames = "VVV", verbose = FALSE)
  ours_o <- order(ff$mu[1, ]); theirs_o <- order(mc$parameters$mean[1, ])
  for (type in c("nonparametric", "parametric")) {
    set.seed(7)
    b <- mvmix_bootstrap(ff, B = 100, type = type, progress = FALSE)
    set.seed(7)
    mb <- summary(MclustBootstrap(mc, nboot = 100, type = if (type == "parametric") "pb" else "bs",
                                  verbose = FALSE), what = "se")
    ours <- c(b$se$prop[ours_o][1], b$se$mu[, ours_o],
              apply(b$se$sigma[, , ours_o], 3, diag))
    theirs <- c(mb$pro[theirs_o][1], mb$mean[, theirs_o],
                apply(mb$variance[, , theirs_o], 3, diag))
    ratio <- ours / theirs
    expect_true(all(abs(ratio - 1) < 0.25),
                info = paste(type, paste(round(ratio, 2), collapse = " ")))
  }
}
