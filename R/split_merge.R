# Split-and-merge restarts of a fit (after Ueda, Nakano, Ghahramani and
# Hinton's SMEM). At a local maximum two components often share a group of
# the data that one would fit, while another component covers two groups:
# no EM path from there moves a component across. A restart merges two
# components and splits a third, keeping g, and runs from that partition;
# where such a run ends higher it becomes the fit and the search goes on
# from it. Everything here is deterministic (no random draws), so a fit's
# random stream is the same with or without it.

# Rounds of restarts at most, and the pairs of components tried for a merge
# in each (those whose posterior probabilities overlap most).
split_merge_rounds <- 3L
split_merge_pairs <- 1L

# Whether a model's default search is followed by split-and-merge
# restarts: normal fits of three or more components (a restart needs a
# merge and a split; the normal family's runs cost tens of E-steps).
split_merge_applies <- function(family, start, g) {
  identical(start, "default") && family == "normal" && g >= 3L
}

# The candidate partitions from a fit's posterior probabilities (n x g):
# for each of the split_merge_pairs pairs (i, j) of largest normalised
# overlap tau_i' tau_j / |tau_i| |tau_j|, component j is merged into i, and
# each other component k is split in two at its mean along the first
# principal axis of its rows (of the most probable labels), the half above
# taking label j. Partitions with a group of fewer than two rows are left
# out.
split_merge_partitions <- function(z, posterior, g) {
  labels <- max.col(posterior, "first")
  overlap <- crossprod(posterior)
  norm <- sqrt(pmax(diag(overlap), .Machine$double.xmin))
  overlap <- overlap / outer(norm, norm)
  # the pairs i < j (positions in the upper triangle, column by column)
  at <- which(upper.tri(overlap))
  first <- (at - 1L) %% g + 1L
  second <- (at - 1L) %/% g + 1L
  top <- order(-overlap[at], first, second)
  top <- top[seq_len(min(length(top), split_merge_pairs))]
  out <- list()
  for (r in top) {
    i <- first[r]; j <- second[r]
    merged <- labels
    merged[merged == j] <- i
    for (k in setdiff(seq_len(g), c(i, j))) {
      side <- split_side(z[labels == k, , drop = FALSE])
      if (is.null(side)) next
      l <- merged
      l[which(labels == k)[side]] <- j
      if (all(tabulate(l, g) >= 2L)) out[[length(out) + 1L]] <- as.integer(l)
    }
  }
  distinct_partitions(out)
}

# Which rows of a group lie above its mean along its first principal axis;
# NULL when the group cannot be split (fewer than four rows, no spread).
split_side <- function(zk) {
  if (nrow(zk) < 4L) return(NULL)
  r <- zk - rep(colMeans(zk), each = nrow(zk))
  # svd()'s v is La.svd()'s vt transposed
  v <- tryCatch(La.svd(r, nu = 0L, nv = 1L)$vt[1L, ], error = function(e) NULL)
  if (is.null(v) || !all(is.finite(v))) return(NULL)
  side <- drop(r %*% v) > 0
  if (!any(side) || all(side)) NULL else side
}

# Restarts after a model's default search (its engine_runs() result):
# the runs from each round's candidate partitions go through the same short
# runs and continuation; the best of them joins the continued runs when it
# ranks above the best run so far (as best_run() ranks them), and the next
# round starts from it. cache and scale_key: where partition moments are
# kept (see cached_moments).
split_merge_runs <- function(runs, z, weights, g, family, covariance, maxit, tol, short,
                             ticker, cache = NULL, scale_key = "own") {
  clean <- clean_first(family, g)
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  for (round in seq_len(split_merge_rounds)) {
    best <- runs$continued[[best_run(runs$continued, clean)]]
    if (!usable_run(best)) break
    post <- call_engine_estep(z, weights, mvmix_families[[family]], best$par)$posterior
    if (is.null(post) || !all(is.finite(post))) break
    parts <- split_merge_partitions(z, post, g)
    if (!length(parts)) break
    # the moments of a candidate are kept with those of the default
    # partitions: other models of the same g often reach the same candidates
    pars <- unlist(lapply(parts, function(l)
      partition_pars(z, w, l, g, family, covariance,
                     m = cached_moments(cache, scale_key, z, w, l, g))), recursive = FALSE)
    # only the best restart goes on to convergence: most end where the fit is
    found <- engine_runs(z, weights, family, covariance, pars, maxit, tol, short, ticker,
                         all = FALSE)
    ok <- vapply(found$continued, usable_run, TRUE)
    if (!any(ok)) break
    cand <- found$continued[[best_run(found$continued, clean)]]
    # a restart that only reaches the fit again (or less) ends the search
    if (cand$loglik <= best$loglik + tol * (1 + abs(best$loglik)) ||
        best_run(list(best, cand), clean) != 2L) break
    runs$continued <- c(runs$continued, list(cand))
  }
  runs
}
