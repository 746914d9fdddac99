# Ward's trees of the starts, made by the engine: the partitions cut from
# them are those of hclust(dist(y), "ward.D2") on data sets with repeated
# rows and ties, the heights are hclust's where the trees are the same,
# several trees in one call are the trees made one at a time, and the
# object serves as an "hclust" tree does.
library(mvmix)
ns <- asNamespace("mvmix")

set.seed(7)
data_sets <- list(
  iris = scale(iris[, 1:4]),                       # repeated rows
  faithful = scale(faithful),                      # rounded values
  one_variable = matrix(rnorm(50)),
  groups = rbind(matrix(rnorm(80), 40), matrix(rnorm(80, 4), 40)),
  sphered = ns$sphere(scale(as.matrix(datasets::trees)), rep(1, 31)))
for (nm in names(data_sets)) {
  y <- data_sets[[nm]]
  attributes(y) <- list(dim = dim(y))
  ref <- stats::hclust(stats::dist(y), method = "ward.D2")
  tree <- ns$ward_trees(list(y))[[1L]]
  expect_inherits(tree, "hclust")
  ks <- c(2:8, if (nrow(y) > 40) 30L)
  expect_identical(lapply(ks, function(k) stats::cutree(tree, k)),
                   lapply(ks, function(k) stats::cutree(ref, k)), info = nm)
  if (nm %in% c("one_variable", "groups", "sphered"))
    expect_equal(tree$height, ref$height, tolerance = 1e-12, info = nm)
  expect_identical(sort(tree$order), seq_len(nrow(y)), info = nm)
}

# Several trees at once are those made one at a time.
ys <- lapply(data_sets[1:3], function(y) { attributes(y) <- list(dim = dim(y)); y })
expect_identical(ns$ward_trees(ys), lapply(ys, function(y) ns$ward_trees(list(y))[[1L]]))

# Past ward_rows rows the tree is of evenly spaced rows, as before.
big <- matrix(rnorm(2 * (ns$ward_rows + 10)), ncol = 2)
tree <- ns$ward_trees(list(big))[[1L]]
expect_identical(tree$sample_rows, ns$ward_sample(nrow(big)))
expect_identical(length(tree$order), length(tree$sample_rows))

# What the engine refuses (a value that is not finite, a single row) is
# made by hclust itself, or fails as it does.
expect_null(.Call("mvmix_engine_ward", list(matrix(c(1, NaN, 2, 3), 2)), PACKAGE = "mvmix")[[1L]])
expect_null(.Call("mvmix_engine_ward", list(matrix(1, 1, 2), 1:3), PACKAGE = "mvmix")[[2L]])
expect_null(.Call("mvmix_engine_ward", matrix(1, 3, 2), PACKAGE = "mvmix"))
expect_identical(getDLLRegisteredRoutines("mvmix")$.Call$mvmix_engine_ward$numParameters, 1L)
