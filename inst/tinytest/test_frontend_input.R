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
  list(quote(mvmix_select(x, g = c(1, 1e10))), "g = 1e\\+10 need more observations"),
  list(quote(mvmix_select(x, family = c("t", "beta"))), "unknown family \"beta\""),
  list(quote(mvmix_select(x, start = rep(1, 40))), "'start' must be one of"),
  list(quote(mvmix_select(x, parallel = "yes")), "'parallel' must be a cluster"),
  list(quote(mvmix(x[1, ], 1)), "g = 1 component needs more than 1 observation; the data have 1"),
  list(quote(mvmix(x, 2, weights = c(0, 2, rep(0, 38)))),
       "'weights' are positive for one observation only \\(row 2\\)"),
  list(quote(mvmix(x[rep(1:3, 10), ], 4)),
       "g = 4 components need as many distinct observations; the data have 3"),
  list(quote(mvmix(x, 2, weights = c(1, 1e300, rep(1, 38)))),
       "negligible beside that of row 2 \\(1e\\+300\\)"),
  list(quote(mvmix(x, 2, start = mvmix(iris[1:40, 1:2], 2))),
       "'start' fit is of the variables Sepal.Length, Sepal.Width, but the data's are eruptions, waiting"),
  list(quote(predict(fit_for_checks, x[0, ])), "'newdata' has no rows"),
  list(quote(mvmix(x, 2, progress = "yes")), "'progress' must be TRUE or FALSE"),
  list(quote(mvmix(x, 2, progress = c(TRUE, FALSE))), "'progress' must be TRUE or FALSE"),
  list(quote(mvmix(x, 2, progress = NA)), "'progress' must be TRUE or FALSE"),
  list(quote(mvmix_select(x, g = 1:2, progress = NA)), "'progress' must be TRUE or FALSE"),
  list(quote(mvmix_select(x, g = 1:2, keep_repaired = "no")), "'keep_repaired' must be TRUE or FALSE"),
  list(quote(predict(fit_for_checks, x[1:2, ], type = "density", log = NA)),
       "'log' must be TRUE or FALSE")
)
fit_for_checks <- mvmix(x, 2, start = "hclust")
for (case in bad_calls)
  expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))

# A g past the integer range, or Inf, is refused in the selection's words
# for either engine, without a warning about its conversion first.
no_warning <- function(expr)
  withCallingHandlers(expr, warning = function(w) stop("warned: ", conditionMessage(w)))
for (g in c(1e10, 2^31, Inf)) for (engine in c("accelerated", "classic"))
  expect_error(no_warning(mvmix(x, g, engine = engine)),
               sprintf("g = %s need more observations than the data have (40)", g), fixed = TRUE,
               info = paste(g, engine))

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

# An absent label leaves its component empty: a warning, not silence, once,
# in the words of the engine that fits (the accelerated one starts the
# component at a row; the classic one leaves it without weight).
expect_warning(mvmix(x, 3, start = rep(1:2, 20), maxit = 30),
               "leaves component 3 empty; it starts at the row farthest")
said <- character()
withCallingHandlers(mvmix(x, 3, start = rep(1:2, 20), maxit = 30, engine = "classic"),
                    warning = function(w) {
                      said <<- c(said, conditionMessage(w)); invokeRestart("muffleWarning")
                    })
expect_equal(sum(grepl("leaves component 3 empty; it keeps no weight", said)), 1L)

# Every variable gets a name of its own: empty names are filled in and
# repeated ones made unique, so that prediction on the fit's own data
# matches every column to its variable.
set.seed(1)
twin <- data.frame(a = c(rnorm(30), rnorm(30, 5)), b = c(rnorm(30, 5), rnorm(30)))
names(twin) <- c("a", "a")
ft <- mvmix(twin, 2)
expect_identical(rownames(ft$mu), c("a", "a.1"))
expect_identical(predict(ft, twin), ft$classification)
blank <- unname(as.matrix(twin))
colnames(blank) <- c("z", "")
fb <- mvmix(blank, 2)
expect_identical(rownames(fb$mu), c("z", "V2"))
expect_identical(predict(fb, blank), fb$classification)

# A bad thread count set as an option is named as the option.
op <- options(mvmix.threads = -1)
expect_error(mvmix(x, 2), "option mvmix.threads must be a whole number")
options(op)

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
