# Many starting partitions in one engine call (mvmix_engine_partitions)
# and a selection's default partitions made so (cache_default_partitions):
# every piece against the R code it stands for (cutree(), the cut of a
# model-based tree, start_random()'s nearest centres, the k-means entry,
# partition_key(), distinct_key()), and the cache it fills against the one known_partitions()
# fills g by g, on data with repeated rows and ties, where some g are left
# to it; the entry's refusals.
ns <- asNamespace("mvmix")
call_partitions <- function(data, jobs)
  .Call("mvmix_engine_partitions", data, jobs, PACKAGE = "mvmix")

reg <- getDLLRegisteredRoutines("mvmix")$.Call
expect_equal(reg[["mvmix_engine_partitions"]]$numParameters, 2L)

# the model-based trees of at least g groups
tall <- function(mt, g) Filter(function(t) ncol(t$merges) + 1L >= g, mt$trees)

set.seed(11)
sets <- list(
  iris = ns$standardise(as.matrix(iris[, 1:4])),             # repeated rows
  rounded = matrix(round(rnorm(240), 1), 60, 4),               # ties in every column
  few_points = cbind(rep(1:4, 10), rep(c(0, 1), 20)) + 0,      # 8 distinct points
  wide = matrix(rexp(150 * 7) * 10^runif(150 * 7, -3, 3), 150, 7))
for (nm in names(sets)) {
  z <- sets[[nm]]
  attributes(z) <- list(dim = dim(z))
  n <- nrow(z)
  w <- rep(1, n)
  tree <- ns$ward_tree(z, w)
  mt <- ns$model_trees(z, 0:2, tree)
  gs <- c(2L, 3L, 5L)
  rows <- lapply(gs, function(g) matrix(replicate(4, sample.int(n, g)), g))
  jobs <- c(lapply(gs, function(g) list(kind = "hclust", merge = tree$merge, k = g)),
            lapply(seq_along(gs), function(i) list(kind = "nearest", data = 1L, rows = rows[[i]])),
            lapply(seq_along(gs), function(i)
              list(kind = "kmeans", data = 1L, rows = rows[[i]], iter_max = 100L)),
            unlist(lapply(gs, function(g) lapply(tall(mt, g), function(t)
              list(kind = "agglomeration", initial = t$initial, merges = t$merges, g = g))),
              recursive = FALSE))
  r <- call_partitions(list(z), jobs)
  k <- length(gs)
  info <- nm
  for (i in seq_along(gs)) {
    g <- gs[i]
    expect_identical(r[[i]]$labels[, 1L], as.integer(stats::cutree(tree, g)), info = info)
    # start_random() from the same centre rows, its first draw
    near <- r[[k + i]]
    for (j in 1:4) {
      d2 <- vapply(seq_len(g), function(l)
        rowSums((z - rep(z[rows[[i]][l, j], ], each = n))^2), numeric(n))
      ref <- max.col(-matrix(d2, n, g), ties.method = "first")
      filled <- length(unique(ref)) == g
      expect_identical(near$ok[j], filled, info = info)
      if (filled) expect_identical(near$labels[, j], ref, info = info)
    }
    km <- r[[2L * k + i]]
    ref <- .Call("mvmix_engine_kmeans", z, rows[[i]], 100L, PACKAGE = "mvmix")
    made <- !(ref$fault %in% c(1L, 3L))
    expect_identical(km$ok, made, info = info)
    expect_identical(km$tied, ref$tied, info = info)
    expect_identical(km$labels[, made, drop = FALSE], ref$labels[, made, drop = FALSE], info = info)
    expect_identical(km$wss[made], vapply(which(made), function(j) sum(ref$wss[, j]), 0),
                     info = info)
  }
  cuts <- r[-seq_len(3L * k)]
  ref <- unlist(lapply(gs, function(g) lapply(tall(mt, g), ns$cut_merges, g = g)),
                recursive = FALSE)
  expect_identical(lapply(cuts, function(x) x$labels[, 1L]), ref, info = info)
  distinct <- unlist(lapply(r, function(x) x$distinct[x$ok]))
  keys <- unlist(lapply(r, function(x) x$key[x$ok]))
  parts <- unlist(lapply(r, function(x) lapply(which(x$ok), function(j) x$labels[, j])),
                  recursive = FALSE)
  expect_identical(distinct, vapply(parts, ns$distinct_key, ""), info = info)
  expect_identical(keys, vapply(parts, ns$partition_key, ""), info = info)
}
# more than 255 groups: the numbers joined by commas
z <- matrix(rnorm(600), 300, 2)
tree <- ns$ward_tree(z, NULL)
r <- call_partitions(list(z), list(list(kind = "hclust", merge = tree$merge, k = 280L)))
expect_identical(r[[1L]]$distinct, ns$distinct_key(as.integer(stats::cutree(tree, 280L))))

# A selection's cache: the batch against known_partitions() g by g, from the
# same seed, for every kind of model; the g whose draws R makes again are
# left to it.
kinds <- list(own = function(z, zc) list(z = z, kind = "own", own = TRUE),
              common = function(z, zc) list(z = zc, kind = "common", own = FALSE))
batch_left <- 0L
for (nm in c("iris", "rounded", "few_points")) {
  x <- sets[[nm]] * 3 + 1
  w <- rep(1, nrow(x))
  scaling <- ns$data_scaling(x, NULL)
  zp <- ns$standardise_data(x, scaling)
  zc <- ns$standardise_data(x, ns$data_scaling(x, NULL, "spherical"))
  tree <- stats::setNames(ns$ward_trees(list(zp, ns$sphere(zp, w))), c("ward", "white"))
  gs <- if (nm == "few_points") 2:4 else 2:6
  batch <- new.env(parent = emptyenv())
  ns$cache_default_partitions(batch, zp, zc, w, gs, 5L, tree, 77L)
  plain <- new.env(parent = emptyenv())
  for (g in gs) for (kind in kinds) {
    k <- kind(zp, zc)
    expected <- ns$known_partitions(k$z, zp, w, g, "normal", 5L, tree, 77L, plain, k$kind, k$own)
    key <- sprintf("distinct partitions %s %d 5", k$kind, g)
    made <- batch[[key]]
    if (is.null(made)) {
      batch_left <- batch_left + 1L
      next
    }
    info <- paste(nm, g, k$kind)
    expect_identical(made$partitions, expected$partitions, info = info)
    expect_identical(made$distinct, expected$distinct, info = info)
    expect_identical(made$keys, expected$keys, info = info)
  }
  # what the batch left is made as before, from the start of its streams
  for (g in gs) for (kind in kinds) {
    k <- kind(zp, zc)
    expect_identical(
      ns$known_partitions(k$z, zp, w, g, "normal", 5L, tree, 77L, batch, k$kind, k$own)$partitions,
      plain[[sprintf("distinct partitions %s %d 5", k$kind, g)]]$partitions,
      info = paste(nm, g, k$kind, "after"))
  }
}
expect_true(batch_left > 0L)  # 8 distinct points: tied centres drawn

# refusals: errors, not crashes
z <- sets$iris
attributes(z) <- list(dim = dim(z))
merge <- ns$ward_tree(z, NULL)$merge
bad <- list(
  list(list(kind = "kmeans", data = 2L, rows = matrix(1:3, 3), iter_max = 10L)),
  list(list(kind = "kmeans", data = 1L, rows = matrix(c(1L, 2L, 999L), 3), iter_max = 10L)),
  list(list(kind = "nearest", data = 1L, rows = matrix(NA_integer_, 2))),
  list(list(kind = "hclust", merge = matrix(1L, nrow(z) - 1L, 2L), k = 2L)),
  list(list(kind = "hclust", merge = merge, k = 0L)),
  list(list(kind = "hclust", merge = merge * 2L, k = 2L)),
  list(list(kind = "agglomeration", initial = rep(1L, nrow(z)), merges = matrix(c(1L, 9L), 2),
            g = 1L)),
  list(list(kind = "spectral")),
  list("kmeans"))
for (jobs in bad) expect_error(call_partitions(list(z), jobs), "mvmix engine")
expect_error(call_partitions(list(z, z[-1L, ]), list()), "same rows")
