# ICL beside AIC and BIC: the fit's ICL is BIC plus twice the entropy of its
# posterior, summary() shows it, and a selection's table prints in 80
# columns by the criterion it was made by.
library(mvmix)

entropy <- function(tau) -sum(ifelse(tau > 0, tau * log(tau), 0))
x <- faithful[seq(1, 272, by = 3), ]
set.seed(11)
for (family in c("normal", "t", "skew-normal", "skew-t")) {
  fit <- suppressWarnings(mvmix(x, 2, family = family, maxit = 200))
  icl <- fit$BIC + 2 * entropy(fit$posterior)
  expect_equal(mvmix:::fit_icl(fit), icl, tolerance = 1e-12, info = family)
  expect_equal(summary(fit)$criteria[["ICL"]], icl, tolerance = 1e-12, info = family)
  expect_equal(unname(mvmix:::fit_uncertainty(fit)), unname(1 - apply(fit$posterior, 1, max)),
               tolerance = 1e-12, info = family)
  expect_true(icl >= fit$BIC, info = family)
}
# Without ICL in the fit (an older fit object) it is recomputed alike.
old <- fit
old$ICL <- NULL
old$uncertainty <- NULL
expect_equal(mvmix:::fit_icl(old), fit$BIC + 2 * entropy(fit$posterior), tolerance = 1e-12)
out <- capture.output(print(summary(fit)))
expect_true(any(grepl("ICL", out)))

# A selection's criterion table by number of components and model: every
# model of a full grid (four families, five structures) printed within 80
# columns, the smallest value starred and the key of the short names shown.
families <- c("normal", "t", "skew-normal", "skew-t")
covariances <- c("common", "common-diagonal", "unrestricted", "diagonal", "spherical")
grid <- expand.grid(g = 1:6, covariance = covariances, family = families,
                    stringsAsFactors = FALSE)[, c("family", "covariance", "g")]
set.seed(3)
grid$BIC <- 123456.789 + round(runif(nrow(grid), -5000, 5000), 3)
grid$ICL <- grid$BIC + runif(nrow(grid), 0, 100)
grid$AIC <- grid$BIC - 50
best <- which.min(grid$ICL)
sel <- structure(list(table = grid, best_model = grid[best, c("family", "covariance", "g")],
                      criterion = "ICL"), class = "mvmix_select")
old_width <- options(width = 80)
out <- capture.output(print(sel))
options(old_width)
expect_true(all(nchar(out) <= 80), info = paste(out[nchar(out) > 80], collapse = "\n"))
expect_true(grepl("^ICL of every model", out[1]))
expect_identical(sum(grepl("*", out, fixed = TRUE)), 1L)  # the starred cell
expect_true(any(grepl("^Best: 6-component skew-normal mixture, diagonal covariance", out)))
expect_true(any(grepl("SN = skew-normal", out)) && any(grepl("cdiag = common-diagonal", out)))
starred <- function(out) {
  cells <- unlist(strsplit(out, " +"))
  as.numeric(sub("*", "", grep("^[0-9.]+[*]$", cells, value = TRUE), fixed = TRUE))
}
expect_equal(starred(out), min(grid$ICL), tolerance = 0.051, scale = 1)
# By another criterion on request; a criterion the table lacks is an error.
out_bic <- capture.output(print(sel, criterion = "BIC"))
expect_equal(starred(out_bic), min(grid$BIC), tolerance = 0.051, scale = 1)
sel_no_icl <- sel
sel_no_icl$table$ICL <- NULL
sel_no_icl$criterion <- NULL
expect_true(grepl("^BIC of every model", capture.output(print(sel_no_icl))[1]))
expect_error(print(sel_no_icl, criterion = "ICL"), "no ICL column")
m <- mvmix:::criterion_matrix(sel, "ICL")
expect_identical(dim(m), c(6L, 20L))
expect_equal(m[cbind(grid$g, rep(1:20, each = 6))], grid$ICL)

# A real selection: its criterion matrix is its BIC matrix.
set.seed(5)
s <- mvmix_select(x, g = 1:2, covariance = c("common", "unrestricted"), progress = FALSE)
expect_equal(mvmix:::criterion_matrix(s, "BIC"), s$BIC, check.attributes = FALSE)
expect_true(length(capture.output(print(s))) > 3L)
