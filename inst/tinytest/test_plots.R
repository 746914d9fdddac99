# Every plot runs without error for every family and one, two and three
# variables, on a null device; the pairs plot's margins are the family's
# bivariate margins.
library(mvmix)

pdf(NULL)
on.exit(dev.off(), add = TRUE)
set.seed(4)
data <- list(`1` = faithful$waiting[seq(1, 272, by = 2)],
             `2` = faithful[seq(1, 272, by = 2), ],
             `3` = iris[seq(1, 150, by = 2), 1:3])
# Under valgrind one symmetric and one skew family, with short fits.
light <- nzchar(Sys.getenv("MVMIX_VALGRIND"))
families <- if (light) c("t", "skew-normal") else c("normal", "t", "skew-normal", "skew-t")
for (family in families) {
  for (p in names(data)) {
    fit <- suppressWarnings(mvmix(data[[p]], 2, family = family, maxit = if (light) 20 else 100,
                                  nstart = 1))
    for (what in c("classification", "uncertainty", "loglik"))
      expect_silent(plot(fit, what = what), info = sprintf("%s, p = %s, %s", family, p, what))
  }
}
# The user's graphical arguments replace the plot's own ones.
fit2 <- mvmix(data[["2"]], 2, start = "hclust")
fit1 <- mvmix(data[["1"]], 2, start = "hclust")
fit3 <- mvmix(data[["3"]], 2, start = "hclust")
own_args <- list(
  list(fit2, list(xlab = "E", ylab = "W")), list(fit2, list(what = "uncertainty", xlab = "E")),
  list(fit2, list(what = "loglik", type = "b", xlab = "step")),
  list(fit1, list(breaks = 20, xlab = "minutes")), list(fit3, list(labels = c("a", "b", "c"))))
for (case in own_args)
  expect_silent(do.call(plot, c(list(case[[1]]), case[[2]])), info = deparse(case[[2]]))
expect_error(plot(fit2, ngrid = 1), "'ngrid' must be a whole number of at least 2")

# One component: every uncertainty is 0, drawn at the smallest size (it had
# been 0/0, an error with three variables and no points with two). A fit
# the search along the skewness ridge found has no EM iteration: its trace
# is its one log-likelihood.
for (p in names(data))
  expect_silent(plot(mvmix(data[[p]], 1), what = "uncertainty"), info = p)
set.seed(1)
ridge <- suppressWarnings(mvmix(iris[1:50, 1:4], 1, family = "skew-normal", progress = FALSE))
expect_silent(plot(ridge, what = "loglik"))

sel <- mvmix_select(data[["2"]], g = 1:2, family = c("normal", "t"),
                    covariance = c("common", "unrestricted"), progress = FALSE)
expect_silent(plot(sel))
expect_silent(plot(sel, legend_position = NULL))
expect_silent(plot(sel, criterion = "AIC"))
if ("ICL" %in% names(sel$table)) expect_silent(plot(sel, criterion = "ICL"))

# The bivariate margin the pairs plot draws: for a skew-normal fit, the
# density of variables (1, 3) on a grid equals the skew-normal density with
# the sub-vectors and sub-matrix, here from the routines' g = 1 density of
# the two variables alone, and it integrates to about one.
fit <- suppressWarnings(mvmix(data[["3"]], 2, family = "skew-normal", maxit = 200))
vars <- c(1L, 3L)
g1 <- seq(min(data[["3"]][, 1]) - 2, max(data[["3"]][, 1]) + 2, length.out = 60)
g2 <- seq(min(data[["3"]][, 3]) - 2, max(data[["3"]][, 3]) + 2, length.out = 60)
z <- mvmix:::margin_density(fit, 2L, vars, g1, g2)
gx <- as.matrix(expand.grid(g1, g2))
ref <- .C("ddmix", gx, nrow(gx), 2L, 1L, 3L, as.double(fit$mu[vars, 2]),
          as.double(fit$sigma[vars, vars, 2]), 0, as.double(fit$delta[vars, 2]),
          den = double(nrow(gx)), status = 0L, PACKAGE = "mvmix")
expect_equal(as.vector(z), exp(ref$den), tolerance = 1e-12)
expect_equal(sum(z) * diff(g1[1:2]) * diff(g2[1:2]), 1, tolerance = 0.02)
# A skew-normal margin by simulation: the share of draws of the component
# below its medians in both variables matches the margin's mass there.
one <- fit
one$prop <- c(0, 1)
draws <- mvmix:::simulate_mixture(one, 20000)$x[, vars]
m <- apply(draws, 2, median)
cell <- diff(g1[1:2]) * diff(g2[1:2])
mass <- sum(z[g1 + diff(g1[1:2]) / 2 <= m[1], g2 + diff(g2[1:2]) / 2 <= m[2]]) * cell
share <- mean(draws[, 1] <= max(g1[g1 + diff(g1[1:2]) / 2 <= m[1]]) + diff(g1[1:2]) / 2 &
              draws[, 2] <= max(g2[g2 + diff(g2[1:2]) / 2 <= m[2]]) + diff(g2[1:2]) / 2)
expect_equal(mass, share, tolerance = 0.02, scale = 1)
