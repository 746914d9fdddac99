# Fits, selections and predictions on row shards held by a local cluster of
# three R processes, against the same fits in process: from the same start
# the sharded fit takes the same iterations to the same parameters, for
# every family and covariance structure and however the rows are split.
if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")
# R CMD check --as-cran allows a check two processes; these tests need three workers.
if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) exit_file("needs more cores than R CMD check allows")
library(mvmix)

cl <- parallel::makePSOCKcluster(3)

# Two skew-t groups (5 and 8 degrees of freedom) in two variables.
rskewt <- function(n, mu, delta, nu) {
  w <- stats::rgamma(n, nu / 2, nu / 2)
  sweep((outer(abs(stats::rnorm(n)), delta) + matrix(stats::rnorm(2 * n), n)) / sqrt(w),
        2L, mu, "+")
}
set.seed(9)
x <- rbind(rskewt(250, c(0, 0), c(2, 1), 5), rskewt(250, c(6, 5), c(-1, 2), 8))
colnames(x) <- c("u", "v")
n <- nrow(x)
splits <- list(even = mvmix_shards(cl, x), uneven = mvmix_shards(cl, x, sizes = c(1, 250, 249)),
               two = mvmix_shards(cl[2:3], x, sizes = c(400, 100)))

# Largest difference relative to the largest entry (entries that are zero by
# the structure, off-diagonal scales of a diagonal model, stay out of the way).
rel <- function(a, b) max(abs(a - b)) / max(abs(a))

families <- c("normal", "t", "skew-normal", "skew-t")
structures <- c("common", "common-diagonal", "unrestricted", "diagonal", "spherical")
cases <- expand.grid(covariance = structures, family = families, stringsAsFactors = FALSE)
for (i in seq_len(nrow(cases))) {
  fam <- cases$family[i]; cv <- cases$covariance[i]
  split <- c("uneven", "even")[1L + i %% 2L]
  sh <- splits[[split]]
  info <- paste(fam, cv, split)
  set.seed(i)
  fit0 <- suppressWarnings(mvmix(x, 2, family = fam, covariance = cv, maxit = 2))
  inproc <- mvmix(x, 2, family = fam, covariance = cv, start = fit0)
  sharded <- mvmix(sh, 2, family = fam, covariance = cv, start = fit0, collect = TRUE)
  expect_inherits(sharded, "mvmix", info = info)
  expect_identical(sharded$iterations, inproc$iterations, info = info)
  expect_identical(sharded$status, inproc$status, info = info)
  expect_equal(sharded$loglik, inproc$loglik, tolerance = 1e-10, info = info)
  expect_true(rel(inproc$prop, sharded$prop) < 1e-10, info = info)
  expect_true(rel(inproc$mu, sharded$mu) < 1e-10, info = info)
  expect_true(rel(inproc$sigma, sharded$sigma) < 1e-10, info = info)
  if (!is.null(inproc$delta)) expect_true(rel(inproc$delta, sharded$delta) < 1e-10, info = info)
  # The degrees of freedom are a root that Brent's method finds to 1e-10
  # times the lower bound, so a change of the sums in their last bits can
  # move them by about that much.
  if (!is.null(inproc$dof)) expect_true(rel(inproc$dof, sharded$dof) < 1e-9, info = info)
  expect_identical(unname(sharded$classification), unname(inproc$classification), info = info)
  expect_equal(sharded$BIC, inproc$BIC, tolerance = 1e-10, info = info)
  expect_equal(sharded$ICL, inproc$ICL, tolerance = 1e-8, info = info)
  expect_equal(unname(sharded$posterior), unname(inproc$posterior), tolerance = 1e-8, info = info)
  expect_identical(unname(as.vector(sharded$sizes)),
                   tabulate(inproc$classification, 2L), info = info)
}

# A normal fit starting a skew-normal fit on the shards leaves skewness 0,
# as in process: the skewness starts of its partition are fitted on the
# gathered sample (here every row), the best starts the shards' EM.
set.seed(3)
nfit <- mvmix(x, 2)
inproc <- mvmix(x, 2, family = "skew-normal", start = nfit)
sharded <- mvmix(splits$even, 2, family = "skew-normal", start = nfit)
expect_true(inproc$loglik > nfit$loglik + 1)
expect_equal(sharded$loglik, inproc$loglik, tolerance = 1e-8)

# Left on the workers: no posterior or labels in the fit, the sizes counted
# there; print, summary, logLik and the criteria work as for any fit.
sh <- splits$uneven
set.seed(11)
fit0 <- suppressWarnings(mvmix(x, 3, maxit = 3))
ref <- mvmix(x, 3, start = fit0)
f <- mvmix(sh, 3, start = fit0)
expect_null(f$posterior)
expect_null(f$classification)
expect_identical(sum(f$sizes), n)
expect_identical(unname(as.vector(f$sizes)), tabulate(ref$classification, 3L))
expect_equal(logLik(f), logLik(ref), tolerance = 1e-10)
expect_equal(BIC(f), ref$BIC, tolerance = 1e-10)
out <- capture.output(print(f))
expect_true(any(grepl("500 observations, 2 variables", out)))
expect_true(any(grepl(paste(tabulate(ref$classification, 3L), collapse = " +"), out)))
expect_true(any(grepl("Component 3", capture.output(print(summary(f))))))
expect_identical(f$shards$rows, sh$rows)
# simulate() needs the parameters only: the sharded fit draws what the fit
# made in process draws, named by the variables.
s <- simulate(f, seed = 1)
expect_identical(colnames(s[[1]]), c("u", "v"))
expect_equal(s, simulate(ref, seed = 1), tolerance = 1e-8)

# predict(fit, shards) computes on the workers: a list by shard, or the rows
# gathered in shard order; the labels of the fit come from the workers, and
# a fit made in process classifies the shards as it classifies the data.
lab <- predict(f, sh)
expect_identical(names(lab), c("shard1", "shard2", "shard3"))
expect_identical(unname(lengths(lab)), sh$rows)
expect_identical(predict(f, sh, gather = TRUE), unname(ref$classification))
expect_identical(predict(ref, sh, gather = TRUE), unname(ref$classification))
post <- predict(ref, splits$two, type = "posterior", gather = TRUE)
expect_equal(unname(post), unname(predict(ref, x, type = "posterior")), tolerance = 1e-10)
dens <- predict(ref, splits$even, type = "density", log = TRUE, gather = TRUE)
expect_equal(dens, unname(predict(ref, x, type = "density", log = TRUE)), tolerance = 1e-10)
expect_equal(predict(ref, splits$even, type = "density")[[2]], exp(dens[168:334]), tolerance = 1e-12)
# A sharded fit predicts rows in memory as the fit made in process does.
expect_identical(unname(predict(f, x)), unname(ref$classification))
expect_equal(unname(predict(f, x, type = "density")), unname(predict(ref, x, type = "density")),
             tolerance = 1e-10)
expect_error(predict(f), "the fit carries no data .*: give 'newdata'")
# fitted() of such a fit: an error that says why, not NULL.
for (type in c("class", "posterior"))
  expect_error(fitted(f, type = type),
               "the fit carries no .* \\(a fit of row shards made without collect = TRUE\\)", info = type)
expect_error(predict(f, sh, gather = NA), "'gather' must be TRUE or FALSE")
# threads given to a fit are the workers' for that fit only.
before <- unlist(parallel::clusterEvalQ(cl, mvmix::mvmix_threads()))
invisible(mvmix(sh, 2, start = "kmeans", maxit = 5, threads = 2))
expect_identical(unlist(parallel::clusterEvalQ(cl, mvmix::mvmix_threads())), before)
# The fit's variables are taken from the shards' columns as from data in
# memory: by name (in any order, other columns left out), else by position
# where the numbers of columns agree; the same rows then get the same
# labels, posteriors and densities as there.
set.seed(12)
columns <- list(swapped = x[, 2:1], extra = cbind(w = rnorm(n), x[, 2:1]),
                renamed = `colnames<-`(x, c("a", "b")))
# (columns named otherwise are taken by position with a warning, in
# memory as on shards)
for (case in names(columns)) suppressWarnings({
  y <- columns[[case]]
  other <- mvmix_shards(cl, y)
  expect_identical(predict(ref, other, gather = TRUE), unname(predict(ref, y)), info = case)
  expect_identical(predict(f, other, gather = TRUE), unname(ref$classification), info = case)
  expect_equal(unname(predict(ref, other, type = "posterior", gather = TRUE)),
               unname(predict(ref, y, type = "posterior")), tolerance = 1e-10, info = case)
  expect_equal(predict(ref, other, type = "density", log = TRUE, gather = TRUE),
               unname(predict(ref, y, type = "density", log = TRUE)), tolerance = 1e-10,
               info = case)
  mvmix_shards_release(other)
})
expect_warning(predict(ref, columns$renamed), "columns of 'newdata' \\(a, b\\) are not named as the fit's variables \\(u, v\\): they are taken by position")
other <- mvmix_shards(cl, columns$renamed)
expect_warning(predict(ref, other, gather = TRUE), "shards' columns \\(a, b\\) are not named as the fit's variables")
mvmix_shards_release(other)
other <- mvmix_shards(cl, cbind(u = x[, 1], w = rnorm(n), z = rnorm(n)))
expect_error(predict(ref, other), "the shards' variables \\(u, w, z\\) are not the fit's \\(u, v\\)")
expect_error(predict(ref, cbind(u = x[, 1], w = 1, z = 1)), "'newdata' must have the fit's 2 variables")
mvmix_shards_release(other)

# Default starts: from a sample of rows drawn over the whole data, so that
# the same seed gives the same fit however the rows are split; the sample's
# size is settable.
set.seed(21); a <- mvmix(splits$even, 2, family = "t")
set.seed(21); b <- mvmix(splits$two, 2, family = "t")
expect_equal(a$loglik, b$loglik, tolerance = 1e-9)
expect_equal(a$mu, b$mu, tolerance = 1e-8)
expect_identical(a$start$sample_size, n)
expect_equal(a$loglik, mvmix(x, 2, family = "t")$loglik, tolerance = 1e-8)
set.seed(22); small <- mvmix(splits$even, 2, sample_size = 60)
expect_identical(small$start$sample_size, 60L)
expect_equal(small$loglik, mvmix(x, 2)$loglik, tolerance = 1e-8)

# What shards cannot do is an error naming the argument.
expect_error(mvmix(sh, 2, weights = rep(1, n)), "'weights' are not available for shards")
expect_error(mvmix(sh, 2, start = rep(1:2, 250)), "labels of every row are not gathered")
expect_error(mvmix(sh, 2, engine = "classic"), "accelerated engine only")
expect_error(mvmix(sh, 2, sample_size = 0), "'sample_size' must be a whole number")
expect_error(mvmix(sh, 500), "g = 500 components need more than 500 observations")
expect_error(mvmix_select(sh, g = c(2, 1e10)), "g = 1e\\+10 need more observations than the data have \\(500\\)")
expect_error(mvmix(sh, 2, progress = NA), "'progress' must be TRUE or FALSE")
expect_error(mvmix(sh, 2, collect = "yes"), "'collect' must be TRUE or FALSE")
expect_error(mvmix(sh, 2, start = mvmix(x[, 1], 2)), "the 'start' fit has 1 variables, but the data have 2")
# a start fit's parameters are taken variable by variable: one of the
# variables in another order is refused, as for data in memory
expect_error(mvmix(sh, 2, start = mvmix(x[, 2:1], 2)),
             "the 'start' fit is of the variables v, u, but the data's are u, v")

# A selection on shards: the same table as in process and reproducible
# under set.seed().
args <- list(g = 1:3, family = c("normal", "t"), covariance = c("common", "unrestricted"),
             progress = FALSE)
set.seed(5); s1 <- do.call(mvmix_select, c(list(splits$even), args))
set.seed(5); s2 <- do.call(mvmix_select, c(list(splits$even), args))
set.seed(5); s0 <- do.call(mvmix_select, c(list(x), args))
expect_inherits(s1, "mvmix_select")
expect_identical(s1$table, s2$table)
expect_identical(s1$best_model, s0$best_model)
expect_equal(s1$table$loglik, s0$table$loglik, tolerance = 1e-8)
expect_equal(s1$table$BIC, s0$table$BIC, tolerance = 1e-8)
expect_silent(capture.output(print(s1)))
expect_error(mvmix_select(sh, g = 1:2, parallel = 2), "'parallel' does not apply to shards")
# The best fit carries the mvmix() call of its model with the shards as x,
# so update() refits it, as for data in memory.
set.seed(6)
s3 <- mvmix_select(splits$even, g = 1:2, covariance = "unrestricted", progress = FALSE)
expect_identical(s3$best$call$x, quote(splits$even))
expect_equal(update(s3$best)$loglik, s3$best$loglik, tolerance = 1e-8)
u <- update(s3$best, g = s3$best$g + 1L)
expect_identical(list(u$g, u$covariance), list(s3$best$g + 1L, "unrestricted"))

# The traffic of an EM step is the parameters out and the sums back:
# the same bytes for ten times the rows.
big <- mvmix_shards(cl, x[rep(seq_len(n), 10), ])
par <- list(prop = c(0.5, 0.5), mu = matrix(0, 2, 2), sigma = array(diag(2), c(2, 2, 2)))
step_bytes <- function(shards) {
  before <- mvmix:::shard_traffic(shards)
  mvmix:::shard_sums(shards, 1L, 3L, par)
  mvmix:::shard_traffic(shards) - before
}
expect_identical(step_bytes(big), step_bytes(splits$even))
expect_true(all(step_bytes(big) < 3 * 2000))

for (s in c(splits, list(big))) mvmix_shards_release(s)
expect_identical(unlist(parallel::clusterEvalQ(cl, length(ls(mvmix:::shard_store)))),
                 c(0L, 0L, 0L))
parallel::stopCluster(cl)
