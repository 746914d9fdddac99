# The front end's checks of the user's input: each bad input is an R error
# that says what is wrong, and the user's data are never changed.
library(mvmix)

x <- faithful[1:40, ]

bad_calls <- list(
  list(quote(mvmix(iris, 2)), "non-numeric columns: Species"),
  list(quote(mvmix(matrix(letters[1:6], 3), 1)), "must be numeric"),
  list(quote(mvmix(list(1, 2), 1)), "numeric matrix or data frame"),
  list(quote(mvmix(x)), "'g'.*missing"),
  list(quote(mvmix(x, 0)), "at least 1"),
  list(quote(mvmix(x, 2.5)), "whole number"),
  list(quote(mvmix(x, 40)), "g = 40 components need more than 40 observations; the data have 40"),
  list(quote(mvmix(x[1:3, ], 3)), "more than 3 observations"),
  list(quote(mvmix(x, 2, family = "gamma")), "unknown family \"gamma\""),
  list(quote(mvmix(x, 2, family = "skew")), "ambiguous family \"skew\"; use \"normal\", \"t\", \"skew-normal\", \"skew-t\""),
  list(quote(mvmix(x, 2, family = c("t", "normal"))), "'family' must be one of"),
  list(quote(mvmix(x, 2, covariance = "full")), "unknown covariance \"full\""),
  list(quote(mvmix(x, 2, start = "ward")), "unknown start \"ward\""),
  list(quote(mvmix(x, 2, start = rep(1:2, 10))), "has 20 labels, but the data have 40"),
  list(quote(mvmix(x, 2, start = rep(1:4, 10))), "labels outside 1..2 \\(observations 3, 4, 7"),
  list(quote(mvmix(x, 2, start = c(NA, rep(1:2, length.out = 39)))), "outside 1..2 \\(observation 1\\)"),
  list(quote(mvmix(x, 2, maxit = 0)), "'maxit' must be a whole number of at least 1"),
  list(quote(mvmix(x, 2, tol = 0)), "'tol' must be a positive number"),
  list(quote(mvmix(x, 2, tol = -1e-6)), "'tol' must be a positive number"),
  list(quote(mvmix(x, 2, nstart = 0)), "'nstart' must be a whole number"),
  list(quote(mvmix_select(x, g = 0:2)), "at least 1"),
  list(quote(mvmix_select(x, g = c(2, 40))), "g = 40 need more observations"),
  list(quote(mvmix_select(x, family = c("t", "beta"))), "unknown family \"beta\""),
  list(quote(mvmix_select(x, start = rep(1, 40))), "'start' must be one of"),
  list(quote(mvmix_select(x, parallel = "yes")), "'parallel' must be a cluster")
)
for (case in bad_calls)
  expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))

# Missing and infinite values: the message names the rows.
holes <- x
holes$waiting[c(3, 17)] <- NA
expect_error(mvmix(holes, 2), "missing values in rows 3, 17")
holes$eruptions[5] <- Inf
expect_error(mvmix(holes, 2), "missing or infinite values in rows 3, 5, 17")
many <- as.matrix(x)
many[1:12, 1] <- -Inf
expect_error(mvmix(many, 2), "infinite values in rows 1, 2, .*, 10 and 2 more")
expect_error(predict(mvmix(x, 2, start = "hclust"), holes), "'newdata' has missing")

# Prediction data must have the fit's variables.
fit <- mvmix(x, 2, start = "hclust")
expect_error(predict(fit, cbind(1:3)), "must have the fit's 2 variables \\(eruptions, waiting\\)")
expect_error(predict(fit, type = "labels"), "should be one of")

# An absent label leaves its component empty: a warning, not silence.
expect_warning(mvmix(x, 3, start = rep(1:2, 20), maxit = 30),
               "leaves component 3 empty")

# Abbreviated names are accepted.
expect_equal(mvmix(x, 2, covariance = "sph", start = "hc")$covariance, "spherical")

# The user's data are not changed by a fit, a prediction or a selection.
d <- x
m <- as.matrix(x)
keep_d <- d; keep_m <- m
set.seed(3)
f1 <- mvmix(d, 2)
f2 <- mvmix(m, 2, family = "t", start = "random", nstart = 2)
predict(f1, m, type = "density")
mvmix_select(d, g = 1:2, covariance = "common", progress = FALSE)
expect_identical(d, keep_d)
expect_identical(m, keep_m)
