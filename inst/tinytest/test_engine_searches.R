# The default searches of several models in one engine call
# (mvmix_engine_searches): each model's runs and split-and-merge restarts
# against the same search made in R (engine_runs() one call per piece, then
# split_merge_runs()), bit for bit, the skew families' stops past the
# skewness bound included; starts made by the engine from
# partitions against those partition_pars() makes; many models in one call
# against one at a time and on one thread; a selection's fits, searched so,
# against the same models fitted one by one; the entry's refusals.
engine_runs <- mvmix:::engine_runs
engine_searches <- mvmix:::engine_searches
default_starts <- mvmix:::default_starts
quiet <- mvmix:::progress_ticker(FALSE)

reg <- getDLLRegisteredRoutines("mvmix")$.Call
expect_equal(reg[["mvmix_engine_searches"]]$numParameters, 3L)

valgrind <- nzchar(Sys.getenv("MVMIX_VALGRIND"))
sets <- list(iris = as.matrix(iris[, 1:4]), faithful = as.matrix(faithful))
cases <- expand.grid(data = names(sets), family = c("normal", "t"),
                     covariance = c("unrestricted", "common", "diagonal", "spherical",
                                    "common-diagonal"),
                     g = c(1L, 3L, 4L), stringsAsFactors = FALSE)
cases <- cases[cases$family == "normal" | cases$g == 3L, ]
if (valgrind) cases <- cases[c(3L, 12L), ]
models <- list()
searched <- list()
for (i in seq_len(nrow(cases))) {
  cs <- cases[i, ]
  info <- paste(cs$data, cs$family, cs$covariance, cs$g)
  x <- sets[[cs$data]]
  w <- if (i %% 3L == 0L) rep(c(0.5, 2, 0), length.out = nrow(x))
  z <- mvmix:::standardise_data(x, mvmix:::data_scaling(x, w, cs$covariance))
  zp <- mvmix:::standardise_data(x, mvmix:::data_scaling(x, w))
  pars <- default_starts(z, cs$g, cs$family, cs$covariance, w, zp = zp, seed = i)
  sm <- mvmix:::split_merge_applies(cs$family, "default", cs$g)
  r <- engine_runs(z, w, cs$family, cs$covariance, pars, 1000L, 1e-9, 20L, quiet, native = FALSE)
  if (sm)
    r <- mvmix:::split_merge_runs(r, z, w, cs$g, cs$family, cs$covariance, 1000L, 1e-9, 20L,
                                  quiet)
  one <- list(z = z, family = cs$family, covariance = cs$covariance, pars = pars,
              split_merge = sm)
  a <- engine_searches(list(one), w, 1000L, 1e-9, 20L)[[1L]]
  expect_identical(a, r, info = info)
  # the engine's starts from the default partitions are partition_pars()'s
  parts <- mvmix:::default_start_partitions(z, cs$g, cs$family, w, 5L, NULL, zp, i, NULL)
  from <- list(z = z, family = cs$family, covariance = cs$covariance, g = cs$g,
               partitions = lapply(parts, as.integer), split_merge = sm)
  expect_identical(engine_searches(list(from), w, 1000L, 1e-9, 20L)[[1L]], a, info = info)
  if (is.null(w) && cs$data == "iris") {
    models[[length(models) + 1L]] <- from
    searched[[length(searched) + 1L]] <- a
  }
}

# skew models, whose runs stop past the skewness bound (cases with such
# stops: the searched run says so where the R search marks it)
skew_cases <- list(list(x = as.matrix(iris[1:50, 1:4]), family = "skew-t", g = 2L),
                   list(x = as.matrix(faithful), family = "skew-normal", g = 2L))
if (requireNamespace("mclust", quietly = TRUE)) {
  data("diabetes", package = "mclust", envir = environment())
  skew_cases <- c(skew_cases, list(list(x = as.matrix(diabetes[, 2:4]), family = "skew-normal",
                                        g = 1L),
                                   list(x = as.matrix(diabetes[, 2:4]), family = "skew-normal",
                                        g = 2L)))
}
if (valgrind) skew_cases <- skew_cases[2L]
stops <- 0L
for (cs in skew_cases) {
  info <- paste(cs$family, cs$g, nrow(cs$x))
  z <- mvmix:::standardise_data(cs$x, mvmix:::data_scaling(cs$x))
  pars <- default_starts(z, cs$g, cs$family, "unrestricted", seed = 3L)
  r <- engine_runs(z, NULL, cs$family, "unrestricted", pars, 1000L, 1e-9, 20L, quiet,
                   native = FALSE)
  a <- engine_searches(list(list(z = z, family = cs$family, covariance = "unrestricted",
                                 pars = pars)), NULL, 1000L, 1e-9, 20L)[[1L]]
  expect_identical(a, r, info = info)
  stops <- stops + sum(vapply(a$continued, function(f) isTRUE(f$boundary_stop), TRUE))
}
if (!valgrind) expect_true(stops >= 2L)

# every model of one call is the model searched alone, on any number of threads
expect_identical(engine_searches(models, NULL, 1000L, 1e-9, 20L), searched)
expect_identical(mvmix:::with_threads(1L, engine_searches(models, NULL, 1000L, 1e-9, 20L)),
                 searched)

# partitions with an empty group, a group of two rows and rows of weight 0:
# the engine's starts are those of partition_pars()
x <- sets$iris
z <- mvmix:::standardise_data(x, mvmix:::data_scaling(x))
w <- rep(c(1, 0, 2), length.out = nrow(z))
odd <- list(rep(1:2, length.out = nrow(z)), c(rep(1L, 148), 3L, 3L))
for (cov in c("unrestricted", "common", "spherical")) {
  pars <- lapply(odd, function(l) mvmix:::partition_pars(z, w, l, 3L, "normal", cov)[[1L]])
  by_pars <- engine_searches(list(list(z = z, family = "normal", covariance = cov, pars = pars)),
                             w, 200L, 1e-9, 5L)
  by_parts <- engine_searches(list(list(z = z, family = "normal", covariance = cov, g = 3L,
                                        partitions = odd)), w, 200L, 1e-9, 5L)
  expect_identical(by_parts, by_pars, info = cov)
}
# a partition the engine cannot start from (a label beyond g): no search
expect_null(engine_searches(list(list(z = z, family = "normal", covariance = "common", g = 2L,
                                      partitions = list(odd[[2L]]))), NULL, 200L, 1e-9, 5L)[[1L]])

# refusals
ctl <- mvmix:::engine_control(maxit = 100L, tol = 1e-9)
ctl$short <- 20L
ok <- list(x = z, family = 1L, covtype = 3L, g = 2L, partitions = odd[1L])
call <- function(models, control = ctl) .Call("mvmix_engine_searches", NULL, models, control,
                                               PACKAGE = "mvmix")
expect_true(is.list(call(list(ok))$searches[[1L]]))
expect_error(call(list()), "non-empty")
expect_error(call(list(replace(ok, "family", 3L))), "skew model's starts")
expect_error(call(list(replace(ok, "partitions", list(list(as.double(odd[[1L]])))))), "integer")
expect_error(call(list(replace(ok, "partitions", list(NULL)))), "partitions or pars")
expect_error(call(list(ok, replace(ok, "x", list(z[-1, ])))), "rows")
expect_error(call(list(replace(ok, "g", 0L))), "g must")
expect_error(call(list(ok), replace(ctl, "split_merge_pairs", 0L)), "split_merge")
expect_error(call(list(ok), replace(ctl, "short", 0L)), "short")

if (valgrind) exit_file("the selection below is heavy under valgrind")
# A selection's models are searched in one call per family (the wider
# families' nested fits among the searches of their families): each fit is
# the one mvmix() makes alone from the same seed, start by start.
set.seed(8)
sel <- mvmix_select(iris[, 1:4], g = 2:4, covariance = c("unrestricted", "spherical"),
                    progress = FALSE)
set.seed(8)
sel_t <- suppressWarnings(mvmix_select(iris[, 1:4], g = 2:3, family = "t",
                                       covariance = c("common", "diagonal"), progress = FALSE))
set.seed(8)
sel_skew <- suppressWarnings(mvmix_select(iris[, 1:4], g = 2L,
                                          family = c("skew-normal", "skew-t"),
                                          covariance = "diagonal", progress = FALSE))
for (tab in list(sel$table, sel_t$table, sel_skew$table))
  for (i in seq_len(nrow(tab))) {
    row <- tab[i, ]
    set.seed(8)
    alone <- suppressWarnings(mvmix(iris[, 1:4], row$g, family = row$family,
                                    covariance = row$covariance))
    expect_identical(c(alone$loglik, alone$iterations), c(row$loglik, row$iterations),
                     info = paste(row$family, row$covariance, row$g))
  }
expect_identical(sel$best$start, {
  set.seed(8)
  mvmix(iris[, 1:4], sel$best$g, covariance = sel$best$covariance)$start
})
