# The accelerated engine's fits of every family through mvmix(): scale
# invariance, the log-likelihood of the returned parameters against
# mvtnorm's and sn's densities, nested families, and the selection's
# model streams.
if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")
library(mvmix)

families <- c("normal", "t", "skew-normal", "skew-t")

# The mixture log-likelihood of a fit's parameters from independent
# densities (mvtnorm, sn).
reference_loglik <- function(f, x) {
  x <- as.matrix(x)
  alpha_of <- function(omega, delta) {
    oi <- solve(omega, delta)
    sqrt(diag(omega)) * oi / sqrt(1 - sum(delta * oi))
  }
  dens <- vapply(seq_len(f$g), function(k) {
    mu <- f$mu[, k]; S <- f$sigma[, , k]
    f$prop[k] * switch(f$family,
      normal = mvtnorm::dmvnorm(x, mu, S),
      t = mvtnorm::dmvt(x, mu, S, df = f$dof[k], log = FALSE),
      "skew-normal" = {
        om <- S + tcrossprod(f$delta[, k])
        sn::dmsn(x, xi = mu, Omega = om, alpha = alpha_of(om, f$delta[, k]))
      },
      "skew-t" = {
        om <- S + tcrossprod(f$delta[, k])
        sn::dmst(x, xi = mu, Omega = om, alpha = alpha_of(om, f$delta[, k]), nu = f$dof[k])
      })
  }, numeric(nrow(x)))
  sum(log(rowSums(matrix(dens, nrow(x)))))
}

# Every family on faithful and on two variables of the Australian athletes
# (both g = 2, maxima inside the parameter space):
# the reported log-likelihood is that of the returned parameters; the fit
# of k * x is the fit of x rescaled, for k = 1e-3 and 1e3.
data(ais, package = "sn")
cases <- list(faithful = list(x = faithful, g = 2L),
              ais = list(x = ais[, c("BMI", "Bfat")], g = 2L))
fits <- list()
for (nm in names(cases)) for (fam in families) {
  x <- cases[[nm]]$x; g <- cases[[nm]]$g
  set.seed(11)
  f <- suppressWarnings(mvmix(x, g, family = fam, progress = FALSE))
  fits[[nm]][[fam]] <- f
  info <- paste(nm, fam)
  expect_equal(f$loglik, reference_loglik(f, x), tolerance = 1e-8, info = info)
  for (k in c(1e-3, 1e3)) {
    set.seed(11)
    fk <- suppressWarnings(mvmix(k * x, g, family = fam, progress = FALSE))
    expect_equal(fk$loglik, f$loglik - nrow(x) * ncol(x) * log(k), tolerance = 1e-8,
                 info = paste(info, k))
    # the parameters to the accuracy the convergence rule gives them (the
    # skew-t likelihood is flat in the degrees of freedom near 200)
    ptol <- if (fam == "skew-t") 1e-3 else 1e-5
    expect_equal(fk$mu / k, f$mu, tolerance = ptol, info = paste(info, k))
    expect_equal(fk$sigma / k^2, f$sigma, tolerance = ptol, info = paste(info, k))
    if (!is.null(f$delta)) expect_equal(fk$delta / k, f$delta, tolerance = ptol,
                                        info = paste(info, k))
    expect_identical(fk$classification, f$classification, info = paste(info, k))
  }
}

# Nested families at the same g: skew-normal >= normal, t >= normal,
# skew-t >= t and >= skew-normal, to 1e-3.
for (nm in names(fits)) {
  ll <- vapply(fits[[nm]], function(f) f$loglik, 0)
  expect_true(ll[["skew-normal"]] >= ll[["normal"]] - 1e-3, info = nm)
  expect_true(ll[["t"]] >= ll[["normal"]] - 1e-3, info = nm)
  expect_true(ll[["skew-t"]] >= ll[["t"]] - 1e-3, info = nm)
  expect_true(ll[["skew-t"]] >= ll[["skew-normal"]] - 1e-3, info = nm)
}

# In mvmix_select() a model's fit depends only on the seed and the model:
# the same model in a small and in a large grid, and serially and on two
# workers, gives the same fit.
x <- faithful[seq(1, 272, by = 2), ]
set.seed(21)
big <- mvmix_select(x, g = 1:3, family = c("normal", "t"),
                    covariance = c("common", "unrestricted"), progress = FALSE)
set.seed(21)
small <- mvmix_select(x, g = 3, family = "t", covariance = "unrestricted", progress = FALSE)
row <- big$table[big$table$family == "t" & big$table$covariance == "unrestricted" &
                 big$table$g == 3, ]
expect_identical(small$table$loglik, row$loglik)
expect_identical(small$table$iterations, row$iterations)
expect_identical(names(big$table)[8], "ICL")
# the criterion picks the best model; the BIC matrix stays
set.seed(21)
by_icl <- mvmix_select(x, g = 1:3, family = c("normal", "t"),
                       covariance = c("common", "unrestricted"), criterion = "ICL",
                       progress = FALSE)
expect_identical(by_icl$criterion, "ICL")
expect_equal(by_icl$best$ICL, min(by_icl$table$ICL, na.rm = TRUE))
expect_identical(by_icl$BIC, big$BIC)
cl <- parallel::makePSOCKcluster(2)
set.seed(21)
par_sel <- mvmix_select(x, g = 1:3, family = c("normal", "t"),
                        covariance = c("common", "unrestricted"), parallel = cl,
                        progress = FALSE)
parallel::stopCluster(cl)
expect_identical(par_sel$table, big$table)

# A heavy-tailed, skewed variable (Boston's crim): the degrees of freedom at
# their lower bound, the skewness growing along crim while its variance in
# sigma goes to 0. The fit reaches sn::selm's maximum with nu held at
# 2.0001 (-1573.601), nothing repaired, stopped at the boundary and saying
# so (a run of the search that ends there is not reported as stopped at its
# iteration limit); were a run to fail numerically, its last iterate with a
# finite log-likelihood would be kept, with a warning saying so. It stays
# above the nested fits.
if (requireNamespace("MASS", quietly = TRUE)) {
  xb <- MASS::Boston[, c("crim", "nox", "dis")]
  set.seed(50)
  warned <- character()
  st <- withCallingHandlers(mvmix(xb, 1, family = "skew-t", progress = FALSE),
                            warning = function(w) {
                              warned <<- c(warned, conditionMessage(w))
                              invokeRestart("muffleWarning")
                            })
  set.seed(50)
  sn1 <- suppressWarnings(mvmix(xb, 1, family = "skew-normal", progress = FALSE))
  if (st$status == 4L)
    expect_true(any(grepl("numerical failure", warned)))
  expect_true(is.finite(st$loglik))
  expect_equal(st$loglik, reference_loglik(st, xb), tolerance = 1e-8)
  expect_true(st$loglik >= sn1$loglik - 1e-3)
  expect_true(st$loglik >= -1573.60107374209 - 0.05, info = sprintf("%.4f", st$loglik))
  expect_identical(nrow(st$repaired), 0L)
  expect_true(st$boundary$stopped)
  expect_false(any(grepl("iteration limit|did not converge", c(warned, st$status_message))))
}

# A fit stopped at the skewness boundary is not converged (status 1),
# whichever way it got there: setosa's best skew-normal fit is found by
# the search along the ridge, which had left it with status 0.
set.seed(1)
fs <- suppressWarnings(mvmix(iris[1:50, 1:4], 1, family = "skew-normal", progress = FALSE))
expect_true(fs$boundary$stopped)
expect_identical(fs$status, 1L)
expect_false(fs$converged)

# One skew component whose maximum lies at the skewness boundary (sn::selm's
# |alpha| in the hundreds of thousands): the fit follows the ridge past
# where EM is stopped and ends within 0.05 of selm's maximum; its reported
# log-likelihood is sn's density at the returned parameters, and it is
# flagged at the boundary.
boundary_cases <- list(
  life = LifeCycleSavings[, c("sr", "pop15", "dpi")],
  stackloss = stackloss,
  attitude = attitude[, c("rating", "complaints", "privileges")])
# mclust's diabetes (insulin, sspg): the EM from skewness 0.9 of the way to
# the boundary along insulin ends at an interior local maximum 1.6 below;
# from 0.99 of the way it reaches the boundary
if (requireNamespace("mclust", quietly = TRUE)) {
  e <- new.env()
  utils::data("diabetes", package = "mclust", envir = e)
  boundary_cases$diabetes <- e$diabetes[, c("insulin", "sspg")]
  # (glucose, insulin): every EM run from the moment starts ends at an
  # interior local maximum 0.84 below (|alpha| 27); the maximum is the limit
  # of a half-normal component in the half-space glucose >= its smallest
  # value, and is reached from a start there
  boundary_cases$diabetes_glucose <- e$diabetes[, c("glucose", "insulin")]
}
for (nm in names(boundary_cases)) {
  xb <- as.matrix(boundary_cases[[nm]])
  set.seed(151)
  fb <- suppressWarnings(mvmix(xb, 1, family = "skew-normal", progress = FALSE))
  peer <- sn::selm.fit(x = matrix(1, nrow(xb), 1), y = xb, family = "SN")$logL
  expect_true(fb$loglik >= peer - 0.05, info = sprintf("%s: %.4f vs selm %.4f", nm, fb$loglik, peer))
  expect_equal(fb$loglik, reference_loglik(fb, xb), tolerance = 1e-8, info = nm)
  expect_true(isTRUE(fb$boundary$skewness[[1]]), info = nm)
}

# The starts at the half-normal limit come from the rows of positive weight
# only: a row of weight 0 below every other one moves none of them.
if (!is.null(boundary_cases$diabetes_glucose)) {
  ns <- asNamespace("mvmix")
  xg <- as.matrix(boundary_cases$diabetes_glucose)
  zg <- ns$standardise_data(xg, ns$data_scaling(xg))
  zw <- rbind(zg, c(-10, 0))
  hs <- ns$half_space_runs(zg, NULL, "skew-normal", "unrestricted")
  hw <- ns$half_space_runs(zw, c(rep(1, nrow(zg)), 0), "skew-normal", "unrestricted")
  expect_identical(length(hw), length(hs))
  expect_equal(lapply(hw, `[[`, "par"), lapply(hs, `[[`, "par"), tolerance = 1e-12)
}

# One variable (a half-normal sample): every structure is the same model and
# reaches selm's maximum, whichever search it takes.
set.seed(1)
xh <- abs(rnorm(200))
peer <- sn::selm.fit(x = matrix(1, 200, 1), y = xh, family = "SN")$logL
for (cv in c("unrestricted", "diagonal", "spherical")) {
  set.seed(2)
  fh <- suppressWarnings(mvmix(xh, 1, family = "skew-normal", covariance = cv, progress = FALSE))
  expect_true(fh$loglik >= peer - 1e-3, info = cv)
}

# Curved data (the second variable bent by the square of the first): from
# every skewness start of the one-component search in a full scale matrix
# EM climbs to a local maximum 37 below selm's (-7690.191), and below the
# fit of the diagonal structure (-7717.129), which the default search
# therefore also starts from. Both full structures reach selm's maximum,
# the skew-t, which starts from that skew-normal fit, at least as high;
# in mvmix_select() the full model's fit is the same whether or not the
# diagonal model is in the grid.
set.seed(1)
xc <- rbind(matrix(rnorm(2000), ncol = 2), matrix(rnorm(2000, 3), ncol = 2))
xc[, 2] <- xc[, 2] + 0.3 * xc[, 1]^2
peer <- sn::selm.fit(x = matrix(1, nrow(xc), 1), y = xc, family = "SN")$logL
set.seed(3)
fd <- mvmix(xc, 1, family = "skew-normal", covariance = "diagonal", progress = FALSE)
for (cv in c("unrestricted", "common")) {
  set.seed(3)
  fc <- mvmix(xc, 1, family = "skew-normal", covariance = cv, progress = FALSE)
  expect_true(fc$loglik >= peer - 1e-3, info = sprintf("%s: %.4f vs selm %.4f", cv, fc$loglik, peer))
  expect_true(fc$loglik > fd$loglik + 20, info = cv)
}
set.seed(3)
ft <- suppressWarnings(mvmix(xc, 1, family = "skew-t", progress = FALSE))
expect_true(ft$loglik >= peer - 1e-3, info = sprintf("skew-t: %.4f vs selm %.4f", ft$loglik, peer))
set.seed(4)
one <- mvmix_select(xc, g = 1, family = "skew-normal", covariance = "unrestricted",
                    progress = FALSE)
set.seed(4)
two <- mvmix_select(xc, g = 1, family = "skew-normal",
                    covariance = c("diagonal", "unrestricted"), progress = FALSE)
expect_identical(one$table$loglik,
                 two$table$loglik[two$table$covariance == "unrestricted"])
# With two components on mclust's wreath data the diagonal skew-normal
# search by itself ends 51 below the common-diagonal fit nested in it
# (-7137.601 against -7086.588); started from that fit too, it is above it.
data(wreath, package = "mclust", envir = environment())
set.seed(1)
f_cd <- mvmix(wreath, 2, family = "skew-normal", covariance = "common-diagonal",
              progress = FALSE)
set.seed(1)
f_d <- mvmix(wreath, 2, family = "skew-normal", covariance = "diagonal", progress = FALSE)
expect_true(f_d$loglik >= f_cd$loglik - 1e-3,
            info = sprintf("diagonal %.3f, common-diagonal %.3f", f_d$loglik, f_cd$loglik))

# The search along the ridge uses the exact gradient of the library's
# skew-normal log-likelihood (weighted): against central differences, and
# its value against the engine's at a point off the fitted one.
ns <- asNamespace("mvmix")
xb <- as.matrix(boundary_cases$life)
sc <- ns$data_scaling(xb, NULL, "unrestricted")
zb <- ns$standardise_data(xb, sc)
set.seed(2)
wb <- runif(nrow(zb), 0.5, 2)
fk <- suppressWarnings(mvmix(xb, 1, family = "skew-normal", start = "kmeans", progress = FALSE))
pb <- ns$standardise_par(ns$coef_par(fk, "unrestricted"), sc)
ridge <- ns$sn_ridge(pb, zb, wb)
th <- ridge$theta + rnorm(length(ridge$theta), sd = 0.05)
numeric_gradient <- vapply(seq_along(th), function(i) {
  h <- replace(numeric(length(th)), i, 1e-6)
  (ridge$objective(th + h) - ridge$objective(th - h)) / 2e-6
}, 0)
expect_equal(ridge$gradient(th), numeric_gradient, tolerance = 1e-6)
expect_equal(-ridge$objective(th), ns$call_engine_estep(zb, wb, 3L, ridge$from(th))$loglik,
             tolerance = 1e-12)

# The search in the box above the engine's repair floor: its gradient (the
# degrees of freedom by a difference) against central differences and its
# value against the engine's, for the skew-t with an unrestricted scale
# matrix and the skew-normal with a diagonal one (weighted), at points off
# a start inside the box.
for (case in list(list(family = "skew-t", cv = "unrestricted", dof = 7),
                  list(family = "skew-normal", cv = "diagonal", dof = NULL))) {
  pc <- ns$extend_par(list(prop = 1, mu = matrix(colMeans(zb)), sigma = array(0.6 * cov(zb), c(3, 3, 1)),
                           delta = matrix(c(0.5, -0.3, 0.2))), case$family, dof = case$dof)
  if (case$cv == "diagonal") pc$sigma[, , 1] <- diag(diag(pc$sigma[, , 1]))
  box <- ns$wall_ridge(pc, zb, wb, case$cv)
  set.seed(3)
  th <- pmin(pmax(box$theta + rnorm(length(box$theta), sd = 0.05), box$lower + 0.01),
             box$upper - 0.01)
  numeric_gradient <- vapply(seq_along(th), function(i) {
    h <- replace(numeric(length(th)), i, 1e-6)
    (box$objective(th + h) - box$objective(th - h)) / 2e-6
  }, 0)
  expect_equal(box$gradient(th), numeric_gradient, tolerance = 1e-5, info = case$family)
  expect_equal(-box$objective(th),
               ns$call_engine_estep(zb, wb, ns$mvmix_families[[case$family]],
                                    box$from(th))$loglik, tolerance = 1e-12, info = case$family)
}

# Where the skewness direction lies along a variable (quakes' depth), that
# variable's variance in sigma goes to 0 on the ridge: sn::selm's maximum,
# nu held at 200, is -7055.793 at a variance of 1e-12 of the standardised
# depth. The engine keeps such a variance where the skewness carries the
# variable's spread, so the fit reaches that maximum, with nothing
# repaired, flagged at the boundary (before, it stopped at a variance floor
# of 1e-4, at -7061.689).
xq <- as.matrix(quakes[, c("depth", "mag")])
set.seed(74)
fq <- suppressWarnings(mvmix(xq, 1, family = "skew-t", progress = FALSE))
expect_identical(nrow(fq$repaired), 0L)
expect_equal(fq$loglik, reference_loglik(fq, xq), tolerance = 1e-8)
expect_true(fq$sigma[1, 1, 1] / fq$scaling$scale[["depth"]]^2 < 1e-6)
expect_true(fq$loglik >= -7055.79333767677 - 0.05, info = sprintf("%.4f", fq$loglik))
expect_true(fq$boundary$stopped)
# predict() gives the fit's own densities: the variance is below the
# density routines' floor on the user's scale too (4.7e-6), where they
# would repair it
expect_equal(sum(predict(fq, type = "density", log = TRUE)), fq$loglik, tolerance = 1e-10)
expect_equal(predict(fq, type = "posterior"), fq$posterior, tolerance = 1e-12)

# A nested fit above the best continued run is continued too: from a poor
# run (one iteration from a random partition) and the normal fit of the same
# g as the nested fit, the t fit gets a run at least as high as the normal
# fit's parameters with 200 degrees of freedom.
zf <- ns$standardise_data(as.matrix(faithful), ns$data_scaling(as.matrix(faithful), NULL))
set.seed(9)
poor <- ns$call_engine_fit(zf, NULL, 2L, 3L,
                           ns$partition_pars(zf, rep(1, 272), sample(1:3, 272, TRUE), 3L, "t",
                                             "unrestricted")[[1]],
                           ns$engine_control(maxit = 1L))
normal3 <- ns$call_engine_fit(zf, NULL, 1L, 3L,
                              ns$partition_pars(zf, rep(1, 272), kmeans(zf, 3, nstart = 5)$cluster,
                                                3L, "normal", "unrestricted")[[1]],
                              ns$engine_control(maxit = 500L))
at200 <- ns$call_engine_estep(zf, NULL, 2L, ns$extend_par(normal3$par, "t"))$loglik
extra <- ns$runs_from_nested(list(poor), list(normal = list(par = normal3$par)), zf, NULL, "t",
                             "unrestricted", 1000L, 1e-9, ns$progress_ticker(FALSE), TRUE)
expect_identical(length(extra), 1L)
expect_true(extra[[1]]$loglik >= at200)
expect_true(at200 > poor$loglik)
# nothing to add when the best run is already above
expect_identical(ns$runs_from_nested(extra, list(normal = list(par = normal3$par)), zf, NULL,
                                     "t", "unrestricted", 1000L, 1e-9,
                                     ns$progress_ticker(FALSE), TRUE), list())
