# The starts from model-based agglomeration: the .Call entry's arguments,
# the partitions cut from its trees (also past the rows Ward's method takes
# whole), clusters that k-means and Ward's method cut across, and the
# default fits that reach mclust's where k-means and Ward starts alone did
# not.
library(mvmix)
ns <- asNamespace("mvmix")
agg <- function(y, alpha = 1, form = 0L, initial = NULL)
  .Call("mvmix_engine_agglomerate", y, alpha, form, initial, PACKAGE = "mvmix")

y <- matrix(c(0, 1, 5, 6, 0, 0, 1, 1), 4)
tree <- agg(y)
expect_identical(tree$initial, 1:4)
expect_identical(dim(tree$merges), c(2L, 3L))
expect_identical(ns$cut_merges(tree, 2L), c(1L, 1L, 2L, 2L))
expect_identical(ns$cut_merges(tree, 4L), 1:4)
# every cut of a tree of 60 initial groups is the partition that replaying
# its merges one by one gives
set.seed(3)
big <- agg(matrix(rnorm(240), 120), initial = rep(sample(60L), 2L))
replay <- function(tree, g) {
  into <- seq_len(ncol(tree$merges) + 1L)
  for (s in seq_len(length(into) - g)) into[into == tree$merges[2L, s]] <- tree$merges[1L, s]
  l <- into[tree$initial]
  match(l, unique(l))
}
for (g in c(1L, 2L, 7L, 59L, 60L)) expect_identical(ns$cut_merges(big, g), replay(big, g), info = g)
for (bad in list(list(y = 1:8), list(y = as.numeric(y)), list(alpha = 0), list(alpha = c(1, 2)),
                 list(form = 3L), list(initial = c(1L, 2L)), list(initial = c(1, 1, 2, 2)),
                 list(initial = c(1L, 1L, 3L, 3L)), list(y = y[1, , drop = FALSE])))
  expect_null(do.call(agg, modifyList(list(y = y), bad)), info = names(bad))
expect_identical(agg(y, initial = c(2L, 2L, 1L, 1L))$initial, c(2L, 2L, 1L, 1L))
# Several forms in one call (made at the same time on the pool): the trees
# of one call per form, at one thread and at several.
set.seed(3)
yy <- matrix(rnorm(600), 150)
alphas <- c(0.5, 0.5, 0.05)
one_by_one <- lapply(1:3, function(k) agg(yy, alphas[k], k - 1L))
for (k in c(1L, 4L)) {
  old_threads <- mvmix_threads(k)
  expect_identical(agg(yy, alphas, 0:2), one_by_one, info = k)
  mvmix_threads(old_threads)
}
expect_null(agg(yy, alphas[1:2], 0:2))

# Two long thin parallel clusters along the diagonal: k-means and Ward's
# method cut both across; a partition of the agglomeration follows them,
# and so does the default fit.
set.seed(1)
j <- 0:239
along <- 20 * (j %% 120) / 119 + 0.05 * rnorm(240)
across <- ifelse(j < 120, 0, 1.5) + 0.1 * rnorm(240)
x <- cbind(along + across, along - across)
truth <- ifelse(j < 120, 1L, 2L)
same <- function(l) length(unique(paste(l, truth))) == 2L
expect_false(same(cutree(hclust(dist(scale(x)), "ward.D2"), 2)))
expect_false(same(kmeans(scale(x), 2, nstart = 10)$cluster))
parts <- ns$model_partitions(ns$model_trees(scale(x)), 2L)
expect_true(length(parts) >= 1L)
expect_true(any(vapply(parts, same, TRUE)))
fit <- mvmix(x, 2, progress = FALSE)
expect_true(same(fit$classification))
from_truth <- mvmix(x, 2, start = truth, progress = FALSE)
expect_true(fit$loglik >= from_truth$loglik - 1e-6)

# Past the rows Ward's method clusters whole, every row gets a group of
# the sample's tree: the g groups, every one non-empty.
if (!nzchar(Sys.getenv("MVMIX_VALGRIND"))) {
  set.seed(2)
  big <- rbind(matrix(rnorm(4600), ncol = 2), matrix(rnorm(4600, 6), ncol = 2))
  mt <- ns$model_trees(scale(big))
  expect_true(length(mt$rows) < nrow(big))
  for (l in ns$model_partitions(mt, 3L)) {
    expect_identical(length(l), nrow(big))
    expect_identical(sort(unique(l)), 1:3)
  }
}

# Cells where the default fit's other starts end below Mclust's fit (its
# starts come from a model-based agglomeration too).
if (requireNamespace("mclust", quietly = TRUE) && !nzchar(Sys.getenv("MVMIX_VALGRIND"))) {
  # Mclust() evaluates its calls where it is called from: attach it
  suppressPackageStartupMessages(library(mclust))
  data(list = c("thyroid", "banknote", "wdbc"), package = "mclust", envir = environment())
  cells <- list(list(thyroid[, 2:6], "spherical", "VII", 6L), list(banknote[, 2:7], "diagonal", "VVI", 4L),
                list(wdbc[, 3:8], "spherical", "VII", 4L), list(wdbc[, 3:8], "unrestricted", "VVV", 4L))
  for (cc in cells) {
    m <- Mclust(cc[[1]], G = cc[[4]], modelNames = cc[[3]], verbose = FALSE)
    set.seed(7)
    f <- suppressWarnings(mvmix(cc[[1]], cc[[4]], covariance = cc[[2]], progress = FALSE))
    expect_true(f$loglik >= m$loglik - 1e-6 * abs(m$loglik),
                info = sprintf("%s g = %d: %.3f vs mclust %.3f", cc[[3]], cc[[4]], f$loglik, m$loglik))
  }
  # A normal fit's kept runs all go on to convergence: here the one that
  # ends highest climbs slowly after its short run and was ranked third
  # (the lead alone ended 1.2 below Mclust's fit).
  m <- Mclust(faithful, G = 6, modelNames = "VVV", verbose = FALSE)
  set.seed(2245)
  f <- suppressWarnings(mvmix(faithful, 6, covariance = "unrestricted", progress = FALSE))
  expect_true(f$loglik >= m$loglik - 1, info = sprintf("%.3f vs mclust %.3f", f$loglik, m$loglik))
}
