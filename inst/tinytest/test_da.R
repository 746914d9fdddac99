# mvmix_da(): predictions (classes and posterior probabilities), the
# per-class choice by BIC, reproducible cross-validation, and the test
# error on iris against mclust::MclustDA on the same split.
library(mvmix)

set.seed(1)
train <- sample(150, 75)
x <- iris[, 1:4]
y <- iris$Species
da <- mvmix_da(x[train, ], y[train])
expect_inherits(da, "mvmix_da")
expect_identical(da$classes, levels(y))
expect_equal(unname(da$prior), as.vector(table(y[train])) / 75)
pred <- predict(da, x[-train, ])
expect_inherits(pred$class, "factor")
expect_identical(levels(pred$class), levels(y))
expect_identical(dim(pred$posterior), c(75L, 3L))
expect_equal(unname(rowSums(pred$posterior)), rep(1, 75))
expect_identical(as.integer(pred$class), max.col(pred$posterior))
# The posterior is prior times class density, normalised.
dens <- sapply(da$models, function(f) predict(f, x[-train, ], type = "density"))
ref <- sweep(dens, 2, da$prior, "*")
expect_equal(unname(pred$posterior), unname(ref / rowSums(ref)), tolerance = 1e-10)
# One class model is the mvmix() fit of that class alone.
alone <- mvmix(x[train, ][y[train] == "setosa", ], 1)
expect_equal(da$models$setosa$loglik, alone$loglik, tolerance = 1e-10)
# Without newdata: the training data.
expect_identical(predict(da)$class, predict(da, x[train, ])$class)

# A vector g: every class's model is the best by BIC of its selection, the
# selections made class by class from the session's generator.
set.seed(2)
da2 <- mvmix_da(x[train, ], y[train], g = 1:2, covariance = c("common", "unrestricted"))
set.seed(2)
for (k in levels(y)) {
  s <- mvmix_select(x[train, ][y[train] == k, ], g = 1:2,
                    covariance = c("common", "unrestricted"), progress = FALSE)
  expect_equal(da2$models[[k]]$BIC, min(s$table$BIC, na.rm = TRUE), tolerance = 1e-10, info = k)
  expect_equal(da2$models[[k]]$loglik, s$best$loglik, tolerance = 1e-10, info = k)
}

expect_error(mvmix_da(x, y[-1]), "'class' has 149 labels")
expect_error(mvmix_da(x, rep("a", 150)), "at least two classes")
expect_error(mvmix_da(x, y, cv = 1), "'cv'")
# A g no class is large enough for, past the integer range too, names the
# class (without a warning about its conversion); progress goes to the
# class fits, checked as theirs.
expect_error(withCallingHandlers(mvmix_da(x, y, g = 1e10), warning = function(w) stop("warned")),
             "class setosa: 50 observations, too few for g = 1e+10", fixed = TRUE)
expect_error(mvmix_da(x, y, progress = NA), "'progress' must be TRUE or FALSE")
expect_error(mvmix_da(x, y, keep_repaired = 1), "'keep_repaired' must be TRUE or FALSE")
expect_identical(predict(mvmix_da(x[train, ], y[train], progress = TRUE), x[-train, ]), pred)

expect_error(predict(da, x[0, ]), "'newdata' has no rows")
# The training variables are taken from newdata by name, other columns of
# any type left out; a row no class can place (every class density 0 in
# double precision) is an error that names it, not a class NA.
expect_identical(predict(da, iris[-train, 5:1]), predict(da, x[-train, ]))
expect_error(predict(da, rbind(x[1, ], c(1e200, 0, 0, 0))),
             "row 2 of 'newdata' is too far from every class for posterior probabilities")

# A class's fit that fails says which class (and, in cross-validation,
# which fold) it was: b is constant on class u, or on u's rows without
# row 1 (the training rows of row 1's fold).
set.seed(1)
xc <- data.frame(a = rnorm(60), b = rnorm(60))
for (case in list(list(rows = 1:30, cv = 0, message = "^class u: variable b of 'x' is constant"),
                  list(rows = 2:30, cv = 3, message = "^fold [1-3], class u: variable b of 'x' is constant"))) {
  xc$b <- rnorm(60)
  xc$b[case$rows] <- 5
  expect_error(mvmix_da(xc, rep(c("u", "v"), each = 30), cv = case$cv), case$message,
               info = case$message)
}

# Case weights are split by class with the rows: each class's model is the
# weighted fit of its rows, in cross-validation too. A partition as start
# cannot be split so.
w <- rep(1:3, 50)
daw <- mvmix_da(x, y, weights = w)
for (k in levels(y))
  expect_equal(daw$models[[k]]$loglik, mvmix(x[y == k, ], 1, weights = w[y == k])$loglik,
               tolerance = 1e-10, info = k)
expect_true(mvmix_da(x, y, weights = w, cv = 3)$cv$error < 0.1)
expect_error(mvmix_da(x, y, weights = 1:3), "'weights' has 3 values, but the data have 150")
expect_error(mvmix_da(x, y, start = rep(1:2, 75)), "'start' must be")

# Whole-number case weights count as repeated rows: the weighted analysis
# (weights 0 to 3) and the unweighted one of the rows repeated as often as
# their weights have the same priors, error rates, confusion tables and
# predictions, in cross-validation too on the same folds (a row's copies in
# its fold). One normal component per class, so that the class fits agree
# whatever the starts; the sepals alone, so that enough rows are
# misclassified for counts and weights to differ.
set.seed(6)
xs <- x[, 1:2]
wr <- sample(0:3, 150, replace = TRUE)
r <- rep(seq_len(150), wr)
dacv <- mvmix_da(xs, y, weights = wr, cv = 3)
dar <- mvmix_da(xs[r, ], y[r])
cvr <- mvmix:::cross_validate(xs[r, ], y[r], list(g = 1L, family = "normal",
                              covariance = "unrestricted", args = list()), dacv$cv$folds[r], 3L)
expect_equal(dacv$prior, dar$prior, tolerance = 1e-12)
expect_equal(dacv$training_error, dar$training_error, tolerance = 1e-12)
expect_equal(dacv$cv$error, cvr$error, tolerance = 1e-12)
expect_identical(unname(dacv$cv$class[r]), unname(cvr$class))
expect_identical(predict(dacv, xs)$class, predict(dar, xs)$class)
expect_equal(predict(dacv, xs)$posterior, predict(dar, xs)$posterior, tolerance = 1e-8)
sw <- summary(dacv)
expect_equal(sw$confusion, summary(dar)$confusion)
expect_equal(sw$cv_confusion, table(class = y[r], predicted = cvr$class))
expect_equal(sw$models$weight, as.vector(table(y[r])))
expect_identical(grep("Training error", capture.output(print(dacv)), value = TRUE),
                 grep("Training error", capture.output(print(dar)), value = TRUE))

# The arguments of the selection are taken for every class, also where a
# class is too small for more than one g (and so fitted by mvmix()).
small <- as.character(y)
small[c(1, 51)] <- "small"
for (extra in list(list(keep_repaired = TRUE), list(criterion = "AIC"), list(parallel = 1))) {
  das <- suppressWarnings(do.call(mvmix_da, c(list(x, small, g = 1:2, covariance = "spherical"),
                                              extra)))
  expect_identical(das$models$small$g, 1L, info = names(extra))
}

# A level of 'class' without rows gets no model: it keeps its place among
# the levels of the predictions, with posterior 0, and is never predicted.
y4 <- factor(y, levels = c("setosa", "none", "versicolor", "virginica"))
expect_warning(da4 <- mvmix_da(x[train, ], y4[train], cv = 3),
               "level none of 'class' has no rows")
expect_identical(names(da4$models), levels(y))
p4 <- predict(da4, x[-train, ])
expect_identical(levels(p4$class), levels(y4))
expect_identical(levels(da4$cv$class), levels(y4))
expect_identical(colnames(p4$posterior), levels(y4))
expect_true(all(p4$posterior[, "none"] == 0))
expect_false(any(p4$class == "none"))
expect_true(mean(p4$class != y4[-train]) < 0.1)
# So does a class whose rows all have weight 0 (it had been an error): the
# others' models are those of the rows of positive weight.
w0 <- ifelse(y == "setosa", 0, 1)
expect_warning(da0 <- mvmix_da(x, y, weights = w0, cv = 3),
               "class setosa has weight 0: it gets no model and is never predicted")
expect_identical(names(da0$models), c("versicolor", "virginica"))
expect_equal(unname(da0$prior), c(0, 0.5, 0.5))
expect_false(any(predict(da0, x)$class == "setosa"))
expect_error(mvmix_da(x, y, weights = ifelse(y == "virginica", 1, 0)),
             "at least two classes of positive weight")

if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")

# The other families: the posterior is prior times each class's own
# mixture density, normalised.
for (family in c("t", "skew-normal", "skew-t")) {
  set.seed(5)
  daf <- suppressWarnings(mvmix_da(x[train, ], y[train], family = family, maxit = 200))
  pf <- predict(daf, x[-train, ])
  # (in logs: a component at the skewness boundary gives some test rows
  # densities that underflow)
  logd <- sapply(daf$models, function(f) predict(f, x[-train, ], type = "density", log = TRUE))
  ref <- exp(sweep(logd, 2, log(daf$prior), "+") - apply(logd, 1, max))
  expect_equal(unname(pf$posterior), unname(ref / rowSums(ref)), tolerance = 1e-10,
               info = family)
  expect_identical(vapply(daf$models, function(f) f$family, ""),
                   stats::setNames(rep(family, 3), levels(y)), info = family)
}

# Cross-validation: reproducible under set.seed(), folds of equal sizes.
set.seed(4)
cv1 <- mvmix_da(x, y, cv = 5)
set.seed(4)
cv2 <- mvmix_da(x, y, cv = 5)
expect_identical(cv1$cv, cv2$cv)
expect_identical(as.vector(table(cv1$cv$folds)), rep(30L, 5))
expect_equal(cv1$cv$error, mean(cv1$cv$class != y))
expect_true(cv1$cv$error < 0.1)
out <- capture.output(print(cv1), print(summary(cv1)))
expect_true(any(grepl("5-fold cross-validated error", out)))

# Test error on iris (train on a random half, test on the other half) no
# worse than MclustDA's on the same split.
if (requireNamespace("mclust", quietly = TRUE)) {
  suppressPackageStartupMessages(library(mclust))  # MclustDA calls mclustBIC unqualified
  set.seed(123)
  train <- sample(150, 75)
  mc <- mclust::MclustDA(x[train, ], y[train], verbose = FALSE)
  err_mclust <- mean(predict(mc, x[-train, ])$classification != y[-train])
  set.seed(1)
  ours <- mvmix_da(x[train, ], y[train])
  err <- mean(predict(ours, x[-train, ])$class != y[-train])
  expect_true(err <= err_mclust, info = sprintf("mvmix %.4f, MclustDA %.4f", err, err_mclust))
}
