# mvmix() on the accelerated engine: criteria, weights, starts, doubtful
# results and reproducibility, through the installed package.
library(mvmix)

# The fit's ICL is its BIC plus twice the posterior entropy, recomputed from
# the posterior; the uncertainty is one minus the largest posterior; the
# log-likelihood is that of the returned parameters.
set.seed(1)
fit <- mvmix(faithful, 2)
expect_identical(fit$engine, "accelerated")
expect_true(fit$converged)
tau <- fit$posterior
ent <- -sum(ifelse(tau > 0, tau * log(tau), 0))
expect_equal(fit$ICL, fit$BIC + 2 * ent, tolerance = 1e-12)
expect_equal(unname(fit$uncertainty), unname(1 - apply(tau, 1, max)), tolerance = 1e-14)
expect_equal(fit$loglik, sum(predict(fit, type = "density", log = TRUE)), tolerance = 1e-10)
expect_identical(nrow(fit$repaired), 0L)
expect_true(fit$evaluations >= fit$iterations)
# dropped starts are recorded (and printed when there are any)
expect_identical(names(fit$start$dropped), c("count", "of", "reasons"))
expect_true(fit$start$dropped$count < fit$start$dropped$of)
expect_true(all(diff(fit$loglik_trace) >= -1e-8 * abs(fit$loglik)))
# the maximum mclust finds (unrestricted, two components)
bic_vvv <- mclust::mclustBIC(faithful, G = 2, modelNames = "VVV", verbose = FALSE)
expect_true(fit$BIC <= -bic_vvv[1, 1] + 1e-6)

# The default number of starts is the family's: 20 for the skew families,
# whose likelihoods have many more local maxima, 5 for the others; a given
# nstart is every family's. Faithful's two-component spherical skew-t fit
# has two maxima: five partitions (a given nstart = 5, which the nested
# normal and t fits get too) end at the lower for seed 1.
expect_identical(fit$start$nstart, 5L)
set.seed(1)
st_sph <- suppressWarnings(mvmix(faithful, 2, family = "skew-t", covariance = "spherical"))
expect_identical(st_sph$start$nstart, 20L)
set.seed(1)
st_five <- suppressWarnings(mvmix(faithful, 2, family = "skew-t", covariance = "spherical",
                                  nstart = 5))
expect_identical(st_five$start$nstart, 5L)
expect_true(st_sph$loglik > st_five$loglik + 10)
expect_equal(st_sph$loglik, -1174.712, tolerance = 1e-6)

# Reproducible under set.seed(); the classic engine is still there.
set.seed(3); a <- mvmix(faithful, 3, family = "t")
set.seed(3); b <- mvmix(faithful, 3, family = "t")
a$call <- b$call <- NULL
expect_identical(a, b)
classic <- mvmix(faithful, 2, start = "hclust", engine = "classic")
expect_identical(classic$engine, "classic")
expect_identical(classic$loglik,
                 mvmix(faithful, 2, start = "hclust", engine = "classic")$loglik)
expect_equal(classic$loglik, fit$loglik, tolerance = 1e-6)

# Weights: integer weights give the fit of the data with rows repeated
# (same labels as start), to 1e-8; the BIC's n is the sum of the weights.
x <- faithful[seq(1, 272, by = 2), ]
w <- rep(1:3, length.out = nrow(x))
rep_x <- x[rep(seq_len(nrow(x)), w), ]
lab <- ifelse(x$eruptions > 3, 2L, 1L)
for (fam in c("normal", "t", "skew-normal", "skew-t")) {
  fw <- suppressWarnings(mvmix(x, 2, family = fam, weights = w, start = lab))
  fr <- suppressWarnings(mvmix(rep_x, 2, family = fam, start = rep(lab, w)))
  expect_equal(fw$loglik, fr$loglik, tolerance = 1e-8, info = fam)
  expect_equal(coef(fw), coef(fr), tolerance = 1e-7, info = fam)
  expect_equal(fw$BIC, fr$BIC, tolerance = 1e-8, info = fam)
  expect_identical(fw$weights, as.double(w), info = fam)
}
bad_weights <- list(
  list(quote(mvmix(x, 2, weights = w[-1])), "'weights' has 135 values, but the data have 136"),
  list(quote(mvmix(x, 2, weights = -w)), "'weights' must not be negative"),
  list(quote(mvmix(x, 2, weights = 0 * w)), "'weights' are all zero"),
  list(quote(mvmix(x, 2, weights = replace(w, 3, NA))), "'weights' must be finite"),
  list(quote(mvmix(x, 2, weights = as.character(w))), "'weights' must be a numeric vector"),
  list(quote(mvmix(x, 2, weights = w, engine = "classic")), "'weights' need the accelerated engine"),
  list(quote(mvmix(x, 2, engine = "fast")), "unknown engine \"fast\""),
  list(quote(mvmix(x, 2, threads = -1)), "'threads' must be a whole number"),
  list(quote(mvmix(x, 2, tol = 0)), "'tol' must be a positive number"),
  list(quote(mvmix(x, 2, collect = TRUE)), "unused argument collect"),
  list(quote(mvmix(x, 3, start = fit)), "the 'start' fit has 2 components, but g = 3"),
  list(quote(mvmix(iris[, 1:4], 2, start = fit)), "the 'start' fit has 2 variables, but the data have 4"),
  list(quote(mvmix(x, 2, family = "t", start = mvmix(x, 2, family = "skew-normal", start = lab))),
       "a skew-normal fit cannot start a t fit"),
  list(quote(mvmix(x, 2, start = fit, engine = "classic")), "only with the accelerated engine")
)
for (case in bad_weights)
  expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))

# start = a fit: its parameters are the start. A converged fit restarted
# from itself stays where it is; a nested family's fit is extended (the
# skew-normal from the normal fit, delta = 0, is at least as good).
again <- mvmix(faithful, 2, start = fit)
expect_identical(again$start$method, "fit")
expect_equal(again$loglik, fit$loglik, tolerance = 1e-9)
expect_equal(coef(again), coef(fit), tolerance = 1e-5)
sn_from <- mvmix(faithful, 2, family = "skew-normal", start = fit)
expect_true(sn_from$loglik >= fit$loglik - 1e-6)
# Skewness 0 is a fixed point of the skew families' EM: a normal or t fit
# as start is joined by the skewness starts of its partition, so the skew
# fit leaves it (faithful: the normal fit's -1130.26 had been returned as
# the skew-normal fit, 20 below the skew-normal maximum, -1110.23).
set.seed(1)
t_fit <- mvmix(faithful, 2, family = "t")
for (case in list(list(sn_from, fit), list(mvmix(faithful, 2, family = "skew-t", start = t_fit), t_fit))) {
  expect_true(case[[1]]$loglik > case[[2]]$loglik + 10,
              info = sprintf("%s from %s", case[[1]]$family, case[[2]]$family))
  expect_true(max(abs(case[[1]]$delta)) > 0.1)
}
t_common <- mvmix(faithful, 2, family = "t", covariance = "common", start = fit)
expect_identical(t_common$covariance, "common")

# Degenerate data are not a good converged fit: a warning names the
# variables; a constant variable is an error that names it.
expect_warning(d <- mvmix(cbind(u = 1:100, v = 1:100), 2), "u, v are linearly dependent")
expect_error(mvmix(cbind(u = 1:100, k = 3), 2), "variable k of 'x' is constant")
# A variable that varies on a scale whose square underflows is not called
# constant (its sum of squares is 0 or a denormal): the error asks for a
# rescaling. Within the range of doubles the fit is scale-free.
for (k in c(1e-200, 1e-160))
  expect_error(mvmix(cbind(u = (1:100) %% 7, v = k * sqrt(1:100)), 2),
               "spread of variable v of 'x' is too small")
expect_error(mvmix(cbind(u = (1:100) %% 7, v = 1:100 / 3, w = 1), 2),
             "variable w of 'x' is constant")
set.seed(3); f1 <- mvmix(faithful, 2)
set.seed(3); f2 <- mvmix(faithful * 1e-140, 2)
expect_equal(f2$loglik, f1$loglik - 272 * 2 * log(1e-140), tolerance = 1e-10)

# The iteration limit: a warning, a fit that says so, iterations = maxit.
expect_warning(short <- mvmix(faithful, 2, family = "skew-normal", maxit = 5, start = "hclust"),
               "did not converge within maxit = 5")
expect_false(short$converged)
expect_identical(short$status, 1L)
expect_identical(short$iterations, 5L)

# A component whose scale matrix had to be repaired (one variable constant
# within a group) is flagged, named in a warning, and its model gets no BIC
# in mvmix_select() unless keep_repaired = TRUE.
set.seed(4)
y <- cbind(a = c(rnorm(40), rnorm(40, 8)), b = c(rep(1, 40), rnorm(40, 5)))
expect_warning(rep_fit <- mvmix(y, 2, start = rep(1:2, each = 40)),
               "scale matrix was repaired .* in component 1 \\(b\\)")
expect_identical(rep_fit$repaired, data.frame(component = "1", variable = "b"))
expect_true(any(grepl("^Note: the scale matrix was repaired", capture.output(print(rep_fit)))))
set.seed(4)
sel <- suppressWarnings(mvmix_select(y, g = 1:2, covariance = "unrestricted",
                                     progress = FALSE))
two <- sel$table$g == 2
expect_true(!sel$table$repaired[two] || is.na(sel$table$BIC[two]))
if (sel$table$repaired[two]) {
  expect_warning(mvmix_select(y, g = 1:2, covariance = "unrestricted", progress = FALSE),
                 "have no BIC \\(keep_repaired = TRUE keeps them\\)")
  kept <- suppressWarnings(mvmix_select(y, g = 1:2, covariance = "unrestricted",
                                        keep_repaired = TRUE, progress = FALSE))
  expect_false(is.na(kept$table$BIC[two]))
}

# Many rows: the starting partitions of a fit of more than 10000 rows are
# kept (and their moments shared) like those of a small one, and the fit in
# a selection is the fit on its own (not under valgrind: heavy there).
if (!nzchar(Sys.getenv("MVMIX_VALGRIND"))) {
  set.seed(3)
  xl <- rbind(matrix(rnorm(12000), 6000), matrix(rnorm(12000, 3), 6000))
  set.seed(4)
  fl <- mvmix(xl, 2, progress = FALSE)
  expect_true(fl$converged)
  set.seed(4)
  sl <- mvmix_select(xl, g = 2, covariance = c("common", "unrestricted"), progress = FALSE)
  expect_identical(sl$table$loglik[sl$table$covariance == "unrestricted"], fl$loglik)
}

# Large data: past 2 * sample_size rows the default strategy searches on a
# random sample and continues its fit on all rows. The sample depends on the
# seed alone, so a selection's model is the model fitted on its own; a fit
# is never below the fits of its nested families on the same rows (here a
# sample of 300 rows finds a poorer skew-normal maximum at g = 3, and the
# normal fit on all rows starts it instead).
set.seed(3)
xs <- rbind(matrix(rnorm(3000), ncol = 2),
            matrix(rnorm(3000, 4), ncol = 2) + abs(rnorm(1500)) * rep(c(2, 0), each = 1500))
fits <- lapply(c("normal", "skew-normal"), function(fam) {
  set.seed(8)
  mvmix(xs, 3, family = fam, sample_size = 300, progress = FALSE)
})
expect_identical(fits[[2]]$start$sample_size, 300L)
expect_identical(fits[[2]]$start$method, "default")
expect_true(is.finite(fits[[2]]$start$sample_loglik))
expect_true(any(grepl("starts searched on a random sample of 300 rows",
                      capture.output(print(fits[[2]])))))
expect_true(fits[[2]]$loglik >= fits[[1]]$loglik - 1e-9 * abs(fits[[1]]$loglik))
set.seed(8)
again <- mvmix(xs, 3, family = "skew-normal", sample_size = 300, progress = FALSE)
expect_identical(again$loglik, fits[[2]]$loglik)
set.seed(8)
ss <- mvmix_select(xs, 3, c("normal", "skew-normal"), "unrestricted", sample_size = 300,
                   progress = FALSE)
expect_identical(ss$table$loglik, c(fits[[1]]$loglik, fits[[2]]$loglik))
# not past twice the sample size, or Inf: the search runs on all rows
set.seed(8)
expect_null(mvmix(xs, 2, sample_size = 1500, progress = FALSE)$start$sample_size)
set.seed(8)
expect_null(mvmix(xs, 2, sample_size = Inf, progress = FALSE)$start$sample_size)
for (bad in list(0, -3, 2.5, NA, "100", c(10, 20)))
  expect_error(mvmix(xs, 2, sample_size = bad), "'sample_size'", info = deparse(bad))

# Ward's partitions: on up to 4000 rows Ward's clustering of all of them; past
# that of evenly spaced rows, every row joining the nearest group centre, so
# that the starts of a large data set need no n^2 distances.
zi <- scale(as.matrix(iris[, 1:4]))
expect_identical(mvmix:::start_hclust(zi, 3L),
                 as.integer(stats::cutree(stats::hclust(stats::dist(zi), method = "ward.D2"), 3L)))
set.seed(5)
zw <- rbind(matrix(rnorm(9000), ncol = 3), matrix(rnorm(9000, 6), ncol = 3))
lw <- mvmix:::start_hclust(zw, 2L)
expect_identical(length(lw), 6000L)
expect_identical(as.vector(table(lw, rep(1:2, each = 3000)) > 0), c(TRUE, FALSE, FALSE, TRUE))
