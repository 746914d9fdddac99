# The starts' k-means runs in one engine call: from the same seed, every
# partition and sum of squares is that of stats::kmeans(z, g, iter.max =
# 100), the run kmeans() stops on (too few distinct points) is missing, and
# the random numbers drawn are kmeans()'s, on data with ties, repeated rows
# (whose initial centres kmeans() redraws among the distinct rows), one
# variable and groups of one point.
library(mvmix)
ns <- asNamespace("mvmix")

set.seed(5)
data_sets <- list(
  iris = scale(iris[, 1:4]),                      # repeated rows
  faithful = scale(faithful),
  one_variable = matrix(rnorm(60)),
  rounded = matrix(round(rnorm(400), 1), 100, 4),   # ties everywhere
  few_points = cbind(rep(1:4, 10), rep(c(0, 1), 20)),  # 8 distinct points
  outliers = rbind(matrix(rnorm(60), 30, 2), c(40, 40), c(-40, 40)))
same_runs <- same_seed <- TRUE
missing_runs <- 0L
for (nm in names(data_sets)) {
  z <- data_sets[[nm]]
  attributes(z) <- list(dim = dim(z))
  for (g in c(2L, 3L, 5L, 9L)) for (seed in 1:6) {
    set.seed(seed)
    ref <- lapply(1:4, function(i)
      tryCatch(suppressWarnings(stats::kmeans(z, centers = g, iter.max = 100L)),
               error = function(e) NULL))
    after_ref <- .Random.seed
    set.seed(seed)
    got <- ns$kmeans_runs(z, g, 4L)
    same_seed <- same_seed && identical(.Random.seed, after_ref)
    for (i in 1:4) {
      if (is.null(ref[[i]])) {
        missing_runs <- missing_runs + 1L
        same_runs <- same_runs && is.null(got[[i]])
      } else {
        same_runs <- same_runs && !is.null(got[[i]]) &&
          identical(as.integer(ref[[i]]$cluster), got[[i]]$cluster) &&
          identical(ref[[i]]$tot.withinss, got[[i]]$tot.withinss)
      }
    }
  }
}
expect_true(same_runs)
expect_true(same_seed)
expect_true(missing_runs > 0L)  # g = 9 of 8 distinct points

# The starts take the best run's partition and the others', as before.
z <- data_sets$faithful
attributes(z) <- list(dim = dim(z))
set.seed(3)
runs <- ns$start_kmeans_runs(z, 3L, 5L, others = 5L)
set.seed(3)
ref <- lapply(1:5, function(i) stats::kmeans(z, centers = 3L, iter.max = 100L))
best <- which.min(vapply(ref, `[[`, 0, "tot.withinss"))
expect_identical(runs, lapply(ref[c(best, setdiff(1:5, best))],
                              function(km) as.integer(km$cluster)))
