# mvmix() and the methods of its fits, through the installed package.
library(mvmix)

# Two normal components on faithful: the two well-known clusters, the same
# maximum as mclust's unrestricted model, and parameters in natural shapes.
set.seed(1)
fit <- mvmix(faithful, 2)
expect_inherits(fit, "mvmix")
expect_equal(sort(as.vector(table(fit$classification))), c(97L, 175L))
expect_true(fit$converged)
expect_identical(fit$status, 0L)
expect_identical(fit$status_message, "converged")
bic_vvv <- mclust::mclustBIC(faithful, G = 2, modelNames = "VVV", verbose = FALSE)
expect_equal(fit$BIC, -bic_vvv[1, 1], tolerance = 1e-6)
expect_identical(dimnames(fit$mu), list(c("eruptions", "waiting"), c("1", "2")))
expect_identical(dim(fit$sigma), c(2L, 2L, 2L))
expect_identical(dimnames(fit$sigma)[[1]], c("eruptions", "waiting"))
expect_equal(sum(fit$prop), 1)
expect_identical(dim(fit$posterior), c(272L, 2L))
expect_null(fit$dof)
expect_null(fit$delta)
expect_identical(fit$iterations, length(fit$loglik_trace))
expect_true(all(diff(fit$loglik_trace) > -1e-8))
expect_equal(fit$loglik, max(fit$start$loglik))
expect_identical(fit$start$nstart, 5L)

# logLik carries df and nobs, so R's AIC() and BIC() give the fit's criteria;
# the free-parameter count of each structure matches mclust's.
ll <- logLik(fit)
expect_inherits(ll, "logLik")
expect_identical(attr(ll, "nobs"), 272L)
expect_equal(AIC(fit), fit$AIC, tolerance = 1e-12)
expect_equal(BIC(fit), fit$BIC, tolerance = 1e-12)
expect_equal(nobs(fit), 272L)
# A weighted fit's BIC counts the total weight as its observations, and so
# does logLik's nobs: AIC() and BIC() are the fit's criteria for whole and
# fractional weights alike; nobs() stays the number of rows, and print says
# the fit is weighted beside its criteria.
for (w in list(rep(1:2, 136), rep(c(0.5, 1.25), 136))) {
  fw <- mvmix(faithful, 2, weights = w)
  expect_equal(attr(logLik(fw), "nobs"), sum(w), info = w[2])
  expect_equal(c(AIC(fw), BIC(fw)), c(fw$AIC, fw$BIC), tolerance = 1e-12, info = w[2])
  expect_identical(nobs(fw), 272L, info = w[2])
  expect_true(any(grepl(sprintf("^272 weighted observations of total weight %s, 2 variables$",
                                format(sum(w))), capture.output(print(fw)))), info = w[2])
  expect_true(any(grepl(sprintf("^272 weighted observations of total weight %s, 2 variables;",
                                format(sum(w))), capture.output(print(summary(fw))))),
              info = w[2])
}
mclust_names <- c(common = "EEE", "common-diagonal" = "EEI", unrestricted = "VVV",
                  diagonal = "VVI", spherical = "VII")
for (cv in names(mclust_names)) {
  f <- mvmix(faithful, 3, covariance = cv, start = "hclust")
  ref_df <- 3 * 2 + 2 + mclust::nVarParams(mclust_names[[cv]], 2, 3)
  expect_identical(f$df, as.integer(ref_df), info = cv)
  expect_equal(BIC(f), f$BIC, tolerance = 1e-12, info = cv)
}

# Fitted values and predictions at the data agree with each other.
expect_identical(fitted(fit), fit$classification)
expect_identical(fitted(fit, type = "posterior"), fit$posterior)
post <- predict(fit, type = "posterior")
expect_equal(unname(rowSums(post)), rep(1, 272))
expect_identical(unname(predict(fit)), unname(max.col(post, "last")))
expect_equal(unname(post), unname(fit$posterior), tolerance = 1e-4)
swapped <- faithful[1:10, c("waiting", "eruptions")]
expect_identical(predict(fit, swapped), predict(fit, faithful[1:10, ]))
dens <- predict(fit, faithful[1:10, ], type = "density")
manual <- Reduce(`+`, lapply(1:2, function(k)
  fit$prop[k] * mvtnorm::dmvnorm(faithful[1:10, ], fit$mu[, k], fit$sigma[, , k])))
expect_equal(unname(dens), unname(manual), tolerance = 1e-10)
expect_equal(predict(fit, faithful[1:10, ], type = "density", log = TRUE), log(dens))
# Where every variable of the fit is among newdata's columns by name, they
# are taken and the others left out, whatever their type; where they are
# not, the columns are matched by position and must all be numeric.
fi <- mvmix(iris[, 1:4], 3, start = "hclust")
for (nd in list(iris, iris[5:1], cbind(iris, note = "a", extra = 0)))
  expect_identical(predict(fi, nd, type = "posterior"), predict(fi, iris[, 1:4], type = "posterior"),
                   info = paste(names(nd), collapse = " "))
expect_error(predict(fi, iris[c(1:3, 5)]), "'newdata' has non-numeric columns: Species")
# columns named otherwise are taken by position, with a warning; unnamed
# columns silently
renamed <- stats::setNames(iris[, 1:4], letters[1:4])
expect_warning(pr <- predict(fi, renamed), "the columns of 'newdata' \\(a, b, c, d\\) are not named as the fit's variables \\(Sepal.Length, .*\\): they are taken by position")
expect_identical(pr, predict(fi, iris[, 1:4]))
expect_silent(predict(fi, unname(as.matrix(iris[, 1:4]))))
# A numeric vector is one row for a fit of several variables, its values
# matched by name when they carry the variables' names; for a fit of one
# variable it stays a column of values.
m <- as.matrix(faithful)
for (row in list(m[5, ], m[5, 2:1], unname(m[5, ]), c(m[5, ], other = 1)))
  expect_identical(unname(predict(fit, row, type = "posterior")),
                   unname(predict(fit, m[5, , drop = FALSE], type = "posterior")),
                   info = paste(names(row), collapse = " "))
expect_error(predict(fit, c(a = 1, b = 2, c = 3)),
             "'newdata' must have the fit's 2 variables \\(eruptions, waiting\\): a vector is one row")
fv <- mvmix(faithful$waiting, 2)
expect_identical(unname(predict(fv, faithful$waiting[1:6])), unname(predict(fv)[1:6]))

# print and summary: readable, one table per component.
out <- capture.output(print(fit))
expect_true(any(grepl("2-component normal mixture, unrestricted covariance", out)))
expect_true(any(grepl("converged after", out)))
sm <- summary(fit)
expect_inherits(sm, "summary.mvmix")
expect_identical(names(sm$components), c("1", "2"))
expect_identical(colnames(sm$components[[1]]$table), c("location", "eruptions", "waiting"))
out <- capture.output(print(sm))
expect_true(sum(grepl("^Component [12]: proportion", out)) == 2)

# Every family: fits, parameters of the right shapes, predictions, and the
# mixture density against independent references (mvtnorm, sn).
x <- faithful[seq(1, 272, by = 2), ]
alpha_of <- function(omega, delta) {
  oi <- solve(omega, delta)
  sqrt(diag(omega)) * oi / sqrt(1 - sum(delta * oi))
}
for (fam in c("normal", "t", "skew-normal", "skew-t")) {
  set.seed(2)
  # the skew fits creep towards their maximum and may stop at maxit
  f <- suppressWarnings(mvmix(x, 2, family = fam, nstart = 2))
  expect_true(f$status %in% 0:1, info = fam)
  cf <- coef(f)
  expect_identical(names(cf), c("prop", "mu", "sigma",
                                if (fam %in% c("t", "skew-t")) "dof",
                                if (fam %in% c("skew-normal", "skew-t")) "delta"), info = fam)
  if (!is.null(f$delta)) expect_identical(dimnames(f$delta), dimnames(f$mu), info = fam)
  if (!is.null(f$dof)) expect_identical(names(f$dof), c("1", "2"), info = fam)
  extra <- switch(fam, normal = 0, t = 2, "skew-normal" = 4, "skew-t" = 6)
  expect_identical(f$df, 11L + as.integer(extra), info = fam)
  expect_equal(BIC(f), f$BIC, tolerance = 1e-12, info = fam)
  p <- predict(f, x[1:8, ], type = "posterior")
  expect_equal(unname(rowSums(p)), rep(1, 8), info = fam)
  expect_identical(unname(predict(f, x[1:8, ])), unname(max.col(p, "last")), info = fam)
  d <- predict(f, x[1:8, ], type = "density")
  ref <- Reduce(`+`, lapply(1:2, function(k) {
    mu <- f$mu[, k]; S <- f$sigma[, , k]
    f$prop[k] * switch(fam,
      normal = mvtnorm::dmvnorm(x[1:8, ], mu, S),
      t = mvtnorm::dmvt(x[1:8, ], mu, S, df = f$dof[k], log = FALSE),
      "skew-normal" = {
        om <- S + tcrossprod(f$delta[, k])
        sn::dmsn(x[1:8, ], xi = mu, Omega = om, alpha = alpha_of(om, f$delta[, k]))
      },
      "skew-t" = {
        om <- S + tcrossprod(f$delta[, k])
        sn::dmst(x[1:8, ], xi = mu, Omega = om, alpha = alpha_of(om, f$delta[, k]),
                 nu = f$dof[k])
      })
  }))
  # the skew densities bound the skew argument below at -10, which moves
  # the far tail of a component slightly away from the exact density
  expect_equal(unname(d), unname(ref), tolerance = if (fam %in% c("normal", "t")) 1e-10 else 1e-4,
               info = fam)
  # every other eruption of faithful is short: 61 short, 75 long
  expect_equal(sort(as.vector(table(f$classification))), c(61, 75), tolerance = 0.1,
               info = fam)
}

# Starting from given labels, and from each start method.
lab <- ifelse(faithful$eruptions > 3, 2L, 1L)
fl <- mvmix(faithful, 2, start = lab)
expect_identical(fl$start$method, "labels")
expect_equal(fl$loglik, fit$loglik, tolerance = 1e-8)
expect_equal(mvmix(faithful, 2, start = factor(lab))$loglik, fl$loglik)
expect_equal(mvmix(faithful, 2, start = "hclust")$loglik, fit$loglik, tolerance = 1e-8)
set.seed(4)
expect_equal(mvmix(faithful, 2, start = "random", nstart = 3)$loglik, fit$loglik,
             tolerance = 1e-8)

# One variable, one component, a vector of data.
f1 <- mvmix(faithful$waiting, 2)
expect_identical(rownames(f1$mu), "x")
expect_equal(sort(as.vector(table(f1$classification))), c(99L, 173L), tolerance = 0.05)
g1 <- mvmix(faithful, 1, covariance = "common")
expect_equal(unname(g1$mu[, 1]), unname(colMeans(faithful)), tolerance = 1e-10)
expect_identical(g1$df, 5L)

# Reproducible under set.seed().
set.seed(9); a <- mvmix(faithful, 3, family = "t", start = "random", nstart = 3)
set.seed(9); b <- mvmix(faithful, 3, family = "t", start = "random", nstart = 3)
a$call <- b$call <- NULL
expect_identical(a, b)

# The iteration limit: a warning, and a fit that says it did not converge
# (the classic routines test convergence from iteration 20 on; the
# engine's limit is tested in test_frontend_engine.R).
expect_warning(short <- mvmix(faithful, 2, maxit = 5, start = "hclust", engine = "classic"),
               "did not converge within maxit = 5")
expect_false(short$converged)
expect_identical(short$status, 1L)
expect_identical(short$iterations, 5L)
expect_identical(short$status_message, "iteration limit reached before convergence")
# print says why a fit did not converge, whatever the reason
expect_true(any(grepl("not converged: iteration limit reached before convergence after 5 iterations",
                      capture.output(print(short)), fixed = TRUE)))
failed <- short
failed$status <- 4L
failed$status_message <- "the log-likelihood was not finite (numerical failure)"
expect_true(any(grepl("not converged: the log-likelihood was not finite (numerical failure)",
                      capture.output(print(failed)), fixed = TRUE)))

# A fit that cannot predict is an R error that says why: proportions all
# 0 (an edited fit) are refused before the routines are called, which had
# reported status 6 (no usable component).
broken <- fit
broken$prop[] <- 0
expect_error(predict(broken, type = "posterior"),
             "cannot predict from this fit: the mixing proportions are not a distribution")
huge <- cbind(a = c(1e300, -1e300, 1e300, -1e300, 0, 1), b = c(1, 2, 3, 4, 5, 7))
expect_error(mvmix(huge, 1, engine = "classic"), "the fit of the normal mixture with 1 component \\(unrestricted covariance\\) failed: .*\\(status [0-9]+\\)")
# A row too far from every component for any density above 0 has no
# posterior probabilities: an error that names it, for every family.
for (fam in c("normal", "skew-normal")) {
  ff <- mvmix(faithful, 2, family = fam, start = "hclust")
  expect_error(predict(ff, data.frame(eruptions = c(3, 1e155), waiting = c(70, -1e155))),
               "row 2 of 'newdata' is too far from every component", info = fam)
}

# A classic fit's degrees of freedom at a bound are named as an engine
# fit's are (iris wants a normal tail: the routines' upper bound 200).
said <- character()
ct <- withCallingHandlers(mvmix(iris[, 1:4], 1, family = "t", engine = "classic"),
                          warning = function(w) {
                            said <<- c(said, conditionMessage(w)); invokeRestart("muffleWarning")
                          })
expect_equal(unname(ct$dof), 200)
expect_identical(unname(ct$boundary$dof), 1L)
expect_true(any(grepl("degrees of freedom of component 1 are at the upper bound 200", said)))

# Classic fits that degenerate (collinear variables, a component left
# empty) are fitted as the routines fit them, with warnings that say so.
warnings_of <- function(expr) {
  said <- character()
  withCallingHandlers(expr, warning = function(w) {
    said <<- c(said, conditionMessage(w)); invokeRestart("muffleWarning")
  })
  said
}
collinear <- cbind(u = 1:100, v = 1:100)
said <- warnings_of(mvmix(collinear, 1, engine = "classic"))
expect_true(any(grepl("the variables u, v are linearly dependent", said)))
expect_true(any(grepl("component 1 ended with a singular scale matrix", said)))
said <- warnings_of(mvmix(faithful, 2, start = rep(1, 272), engine = "classic"))
expect_true(any(grepl("component 2 ended empty \\(no weight\\)", said)))
# The accelerated engine's error where every start fails names the collinear
# variables as the likely cause.
set.seed(1)
expect_error(suppressWarnings(mvmix(collinear, 2)),
             "every start failed .*; the variables u, v are linearly dependent \\(collinear\\)$")

# The accelerated engine names the variable whose spread overflows.
expect_error(mvmix(huge, 1), "the spread of variable a of 'x' is too large .*: rescale it")
expect_error(mvmix_select(cbind(huge, c = huge[, 1]), 1:2, progress = FALSE),
             "the spread of variables a, c of 'x' is too large .*: rescale them")

# The plots draw without error for one, two and more variables.
pdf(NULL)
expect_silent(plot(fit))
expect_silent(plot(fit, what = "loglik"))
expect_silent(plot(f1))
expect_silent(plot(mvmix(iris[, 1:3], 2, start = "hclust")))
dev.off()

# A group of rows in which a variable is constant gives a component a
# singular scale matrix; where the fit returned is the best clean run, far
# below such a repaired one, a note says so, with the group and variable.
set.seed(3)
tied <- rbind(cbind(a = rnorm(150, 0), b = rnorm(150, 0), c = rnorm(150, 0)),
              cbind(a = rnorm(150, 4), b = 2, c = rnorm(150, 4)),
              cbind(a = rnorm(150, -4), b = rnorm(150, 5), c = rnorm(150, 0)))
set.seed(3)
said <- warnings_of(ft <- mvmix(tied, 3, threads = 1))
expect_true(any(grepl("a fit with a singular scale matrix reaches a log-likelihood [0-9.]+ higher, with a component of about 150 rows in which b has no spread",
                      said)))
expect_true(ft$start$repaired_above$gain > 100 && nrow(ft$repaired) == 0L)
expect_true(any(grepl("reaches a log-likelihood", capture.output(print(ft)))))
# Which repaired runs count: only large components that keep some spread;
# a collapse onto at most p + 1 rows, or onto identical rows, is spurious.
above <- mvmix:::repaired_run_above
run <- function(ll, prop, repaired = matrix(integer(), 0L, 2L))
  list(loglik = ll, status = 0L, iterations = 5L, par = list(prop = prop), repaired = repaired)
clean <- run(-100, c(0.5, 0.5))
cases <- list(
  list(run(-50, c(0.9, 0.1), cbind(2L, 2L)), 100, TRUE),        # 10 rows, b constant
  list(run(-50, c(0.96, 0.04), cbind(2L, 2L)), 100, FALSE),     # 4 rows: spurious
  list(run(-50, c(0.9, 0.1), cbind(2L, 1:3)), 100, FALSE),      # no spread left
  list(run(-99.5, c(0.9, 0.1), cbind(2L, 2L)), 100, FALSE),     # not far enough above
  list(run(-150, c(0.9, 0.1), cbind(2L, 2L)), 100, FALSE))      # below
for (k in seq_along(cases)) {
  got <- above(list(clean, cases[[k]][[1]]), clean,
               list(total = cases[[k]][[2]], scale = rep(1, 3)), c("a", "b", "c"))
  expect_identical(!is.null(got), cases[[k]][[3]], info = k)
}
got <- above(list(clean, cases[[1]][[1]]), clean, list(total = 100, scale = rep(1, 3)),
             c("a", "b", "c"))
expect_equal(got[c("gain", "sizes")], list(gain = 50, sizes = 10))
expect_identical(got$variables, list("b"))
