# A model's default search in one engine call (mvmix_engine_runs) against
# the same search made one engine call per piece in R: the same runs, bit
# for bit, over families, structures, numbers of components, weights, short
# iteration limits that stop runs early, and starts that all fail; the
# entry's registration and its refusals.
engine_runs <- mvmix:::engine_runs
default_starts <- mvmix:::default_starts
quiet <- mvmix:::progress_ticker(FALSE)

reg <- getDLLRegisteredRoutines("mvmix")$.Call
expect_equal(reg[["mvmix_engine_runs"]]$numParameters, 6L)

sets <- list(iris = as.matrix(iris[, 1:4]), faithful = as.matrix(faithful))
cases <- expand.grid(data = names(sets), family = c("normal", "t"),
                     covariance = c("unrestricted", "common", "diagonal", "spherical",
                                    "common-diagonal"),
                     g = c(1L, 3L), stringsAsFactors = FALSE)
cases <- rbind(cases, data.frame(data = "iris", family = c("normal", "t"),
                                 covariance = "unrestricted", g = 5L))
# under valgrind: a few cases only
valgrind <- nzchar(Sys.getenv("MVMIX_VALGRIND"))
if (valgrind) cases <- cases[c(1L, 4L, 23L), ]
for (i in seq_len(nrow(cases))) {
  cs <- cases[i, ]
  info <- paste(cs$data, cs$family, cs$covariance, cs$g)
  x <- sets[[cs$data]]
  w <- if (i %% 3L == 0L) rep(c(0.5, 2), length.out = nrow(x))
  s <- mvmix:::data_scaling(x, w, cs$covariance)
  z <- mvmix:::standardise_data(x, s)
  set.seed(i)
  pars <- default_starts(z, cs$g, cs$family, cs$covariance, w, seed = i)
  # maxit limits of every kind: the long default, one reached in the
  # continuation, one inside the short runs
  for (limits in list(c(1000L, 20L), c(37L, 20L), c(7L, 7L))[if (valgrind) 2L else 1:3]) {
    a <- engine_runs(z, w, cs$family, cs$covariance, pars, limits[1], 1e-9, limits[2], quiet,
                     native = TRUE)
    b <- engine_runs(z, w, cs$family, cs$covariance, pars, limits[1], 1e-9, limits[2], quiet,
                     native = FALSE)
    expect_identical(a, b, info = paste(info, "maxit", limits[1]))
  }
}

# every start fails (a component empties at once): the first failed run is
# returned and every other start counted as dropped
x <- sets$iris
s <- mvmix:::data_scaling(x)
z <- mvmix:::standardise_data(x, s)
pars <- default_starts(z, 3L, "normal", "unrestricted", seed = 1L)
pars <- lapply(pars, function(p) { p$mu[, 3] <- 1e3; p })
a <- engine_runs(z, NULL, "normal", "unrestricted", pars, 1000L, 1e-9, 20L, quiet, native = TRUE)
b <- engine_runs(z, NULL, "normal", "unrestricted", pars, 1000L, 1e-9, 20L, quiet, native = FALSE)
expect_identical(a, b)
expect_equal(length(a$continued), 1L)
expect_true(a$continued[[1]]$status >= 3L)
expect_equal(a$short_failed, length(pars) - 1L)

# identical starts reach the same point: only one of them is continued
pars <- default_starts(z, 2L, "normal", "unrestricted", seed = 2L)
twice <- c(pars[1], pars[1], pars[1])
a <- engine_runs(z, NULL, "normal", "unrestricted", twice, 1000L, 1e-9, 20L, quiet, native = TRUE)
expect_identical(a, engine_runs(z, NULL, "normal", "unrestricted", twice, 1000L, 1e-9, 20L, quiet,
                                native = FALSE))
expect_equal(length(a$continued), 1L)

# the default choice: the one-call search wherever it makes the same runs
expect_true(mvmix:::native_runs("normal", 20L, quiet))
expect_true(mvmix:::native_runs("t", 20L, quiet))
expect_false(mvmix:::native_runs("skew-normal", 20L, quiet))
expect_false(mvmix:::native_runs("normal", 0L, quiet))
expect_false(mvmix:::native_runs("normal", 20L, list(callback = function(...) NULL)))

# refusals: skew families, a progress callback, bad control values
ctl <- mvmix:::engine_control(maxit = 100L, tol = 1e-9)
ctl$short <- 20L
sp <- default_starts(z, 2L, "skew-normal", "unrestricted", seed = 3L)
expect_error(.Call("mvmix_engine_runs", z, NULL, 3L, 3L, sp, ctl, PACKAGE = "mvmix"),
             "families 1 and 2")
expect_error(.Call("mvmix_engine_runs", z, NULL, 1L, 3L, pars, replace(ctl, "progress",
                   list(function(...) NULL)), PACKAGE = "mvmix"), "progress")
expect_error(.Call("mvmix_engine_runs", z, NULL, 1L, 3L, pars, replace(ctl, "short", 0L),
                   PACKAGE = "mvmix"), "short")
expect_error(.Call("mvmix_engine_runs", z, NULL, 1L, 3L, list(), ctl, PACKAGE = "mvmix"),
             "non-empty")
expect_error(.Call("mvmix_engine_runs", z, NULL, 1L, 3L, c(pars, default_starts(z, 3L, "normal",
                   "unrestricted", seed = 1L)), ctl, PACKAGE = "mvmix"), "same components")

if (valgrind) exit_file("the selection below is heavy under valgrind")
# A selection makes a model's default search once, for the model and for the
# wider families that start from its fit: the t models are the same whether
# the normal models are in the grid or not.
set.seed(4)
both <- suppressWarnings(mvmix_select(iris[, 1:4], g = 2:3, family = c("normal", "t"),
                                      covariance = c("unrestricted", "diagonal"),
                                      progress = FALSE))
set.seed(4)
alone <- suppressWarnings(mvmix_select(iris[, 1:4], g = 2:3, family = "t",
                                       covariance = c("unrestricted", "diagonal"),
                                       progress = FALSE))
cols <- c("covariance", "g", "loglik", "iterations", "status")
tt <- both$table[both$table$family == "t", cols]
rownames(tt) <- NULL
expect_identical(tt, alone$table[, cols])
