# The default partitions of every g of a selection in one engine call.
#
# known_partitions() makes a model's default partitions one g at a time:
# k-means runs on the standardised and on the sphered data, random
# partitions, Ward's and the model-based trees' cuts and, for spherical
# models, k-means runs and Ward's cut on the data on one common scale,
# each partition an R call or more. Here the random numbers are drawn as
# they draw them, from the same streams, and every partition of every g is
# made by one engine call (mvmix_engine_partitions, each piece a task of
# the pool); the partitions go into the cache under the keys
# known_partitions() looks for, so that it finds them made. Where R would
# have drawn again (two initial k-means centres the same point, a random
# partition with an empty group) or found no k-means partition, that g is
# left to known_partitions(), which draws from the start of its streams.

# zp: the data the partitions are formed on (every variable standardised);
# zc: the spherical models' data (one common scale; NULL: no spherical
# model); gs: the numbers of components.
cache_default_partitions <- function(cache, zp, zc, w, gs, nstart, tree, seed) {
  n <- nrow(zp)
  gs <- gs[gs > 1L & gs < n]
  kinds <- c("own", if (!is.null(zc)) "common")
  # (a g tried once, and left to known_partitions(), is not tried again)
  tried <- function(g) sprintf("partitions tried %d %d %s", g, nstart, paste(kinds, collapse = " "))
  todo <- Filter(function(g) is.null(cache[[tried(g)]]) && any(vapply(kinds, function(kind)
    is.null(cache[[sprintf("distinct partitions %s %d %d", kind, g, nstart)]]), TRUE)), gs)
  if (!length(todo) || is.null(seed) || n > ward_rows || !is.double(zp) || anyNA(zp) ||
      (!is.null(zc) && anyNA(zc)) ||
      !is.loaded("mvmix_engine_partitions", PACKAGE = "mvmix", type = "Call"))
    return(invisible(NULL))
  if (is.null(tree))
    tree <- cached(cache, "ward trees", function()
      stats::setNames(ward_trees(list(zp, sphere(zp, w))), c("ward", "white")))
  trees <- start_trees(tree)
  common_tree <- if (!is.null(zc)) cached(cache, "common ward tree", function() ward_tree(zc, w))
  if (is.null(trees$ward) || is.null(trees$white) || !is.null(trees$ward$sample_rows) ||
      (!is.null(zc) && is.null(common_tree)))
    return(invisible(NULL))
  model <- cached(cache, "model trees", function() model_trees(zp, ward = trees$ward))
  spherical <- if (!is.null(zc))
    cached(cache, "spherical model trees", function() model_trees(zp, 2L, trees$ward))
  data <- list(zp, cached(cache, "sphered", function() sphere(zp, w)), zc)
  if (is.null(zc)) data <- data[1:2]

  # every g's draws, from its streams, and its jobs
  random <- max(1L, nstart %/% 4L)
  draws <- function(count, g) matrix(vapply(seq_len(count), function(i) sample.int(n, g),
                                            integer(g)), g, count)
  kmeans_job <- function(data, rows) list(kind = "kmeans", data = data, rows = rows,
                                          iter_max = 100L)
  cuts <- function(mt, g) {
    if (is.null(mt)) return(list())
    lapply(Filter(function(t) ncol(t$merges) + 1L >= g, mt$trees), function(t)
      list(kind = "agglomeration", initial = t$initial, merges = t$merges, g = g))
  }
  plans <- lapply(todo, function(g) {
    own <- with_stream(partition_stream(seed, g, 0L, cache), function()
      list(kmeans = draws(nstart, g), white = draws(nstart, g), random = draws(random, g)))
    jobs <- list(kmeans = kmeans_job(1L, own$kmeans), white = kmeans_job(2L, own$white),
                 random = list(kind = "nearest", data = 1L, rows = own$random),
                 ward = list(kind = "hclust", merge = trees$ward$merge, k = g),
                 white_ward = list(kind = "hclust", merge = trees$white$merge, k = g))
    jobs$model <- cuts(model, g)
    if (!is.null(zc)) {
      rows <- with_stream(partition_stream(seed, g, 1L, cache), function() draws(nstart, g))
      jobs$common <- kmeans_job(3L, rows)
      jobs$common_ward <- list(kind = "hclust", merge = common_tree$merge, k = g)
      jobs$spherical <- cuts(spherical, g)
    }
    jobs
  })
  flat <- unlist(lapply(plans, function(jobs)
    c(jobs[setdiff(names(jobs), c("model", "spherical"))], jobs$model, jobs$spherical)),
    recursive = FALSE, use.names = FALSE)
  made <- .Call("mvmix_engine_partitions", data, flat, PACKAGE = "mvmix")

  at <- 0L
  take <- function(count) {
    r <- made[at + seq_len(count)]
    at <<- at + count
    r
  }
  for (i in seq_along(todo)) {
    g <- todo[i]
    assign(tried(g), TRUE, envir = cache)
    jobs <- plans[[i]]
    fixed <- setdiff(names(jobs), c("model", "spherical"))
    r <- stats::setNames(take(length(fixed)), fixed)
    r$model <- take(length(jobs$model))
    r$spherical <- take(length(jobs$spherical))
    kmeans_jobs <- intersect(c("kmeans", "white", "common"), fixed)
    redrawn <- any(vapply(r[kmeans_jobs], function(k) any(k$tied) || !any(k$ok), TRUE)) ||
      !all(r$random$ok)
    if (redrawn) next
    own <- list(kmeans = kmeans_set(r$kmeans), white = kmeans_set(r$white),
                ward = join_sets(list(made_set(r$ward), made_set(r$white_ward))),
                model = join_sets(lapply(r$model, made_set)), random = made_set(r$random))
    if (is.null(cache[[sprintf("partitions %d %d", g, nstart)]]))
      assign(sprintf("partitions %d %d", g, nstart),
             list(kmeans = own$kmeans$parts, white_kmeans = own$white$parts,
                  random = own$random$parts, ward = own$ward$parts), envir = cache)
    if (is.null(cache[[sprintf("model partitions %d", g)]]))
      assign(sprintf("model partitions %d", g), own$model$parts, envir = cache)
    own_parts <- join_sets(own[c("kmeans", "white", "ward", "model", "random")])
    store_distinct(cache, sprintf("distinct partitions own %d %d", g, nstart), own_parts)
    if (!is.null(zc)) {
      common <- join_sets(list(kmeans_set(r$common), made_set(r$common_ward)))
      spherical_parts <- join_sets(lapply(r$spherical, made_set))
      if (is.null(cache[[sprintf("common partitions %d %d", g, nstart)]]))
        assign(sprintf("common partitions %d %d", g, nstart), common$parts, envir = cache)
      if (is.null(cache[[sprintf("spherical model partitions %d", g)]]))
        assign(sprintf("spherical model partitions %d", g), spherical_parts$parts, envir = cache)
      store_distinct(cache, sprintf("distinct partitions common %d %d", g, nstart),
                     join_sets(list(own_parts, common, spherical_parts)))
    }
  }
  invisible(NULL)
}

# The partitions (label vectors) of an engine job's result that it made,
# in the given order, with their distinct keys and keys.
made_set <- function(r, order = which(r$ok)) {
  list(parts = lapply(order, function(j) r$labels[, j]), distinct = r$distinct[order],
       keys = r$key[order])
}

# Those of a job's k-means runs, the best (least within-group sum of
# squares, the first of equal ones) first, as start_kmeans_runs() orders
# them.
kmeans_set <- function(r) {
  ok <- which(r$ok)
  best <- ok[which.min(r$wss[ok])]
  made_set(r, c(best, setdiff(ok, best)))
}

# The sets of a list one after the other.
join_sets <- function(sets) {
  parts <- unlist(lapply(sets, `[[`, "parts"), recursive = FALSE)
  list(parts = if (is.null(parts)) list() else parts,
       distinct = unlist(lapply(sets, `[[`, "distinct")),
       keys = unlist(lapply(sets, `[[`, "keys")))
}

# known_partitions()'s value from the partitions of a kind: each partition
# once (by its distinct key), the first of equal ones kept.
store_distinct <- function(cache, key, set) {
  if (!is.null(cache[[key]])) return(invisible(NULL))
  first <- !duplicated(set$distinct)
  assign(key, list(partitions = set$parts[first], distinct = set$distinct[first],
                   keys = set$keys[first]), envir = cache)
}
