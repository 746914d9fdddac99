# Agreement of a clustering with known classes: the adjusted Rand index, the
# classification error after the best matching of clusters to classes, and
# the confusion table.

mvmix_agreement <- function(fit_or_labels, truth, matching = c("one-to-one", "many-to-one")) {
  matching <- match.arg(matching)
  labels <- if (inherits(fit_or_labels, "mvmix")) fit_or_labels$classification
            else fit_or_labels
  if (inherits(fit_or_labels, "mvmix") && is.null(labels))
    stop("the fit carries no labels (a fit of row shards); give its predicted labels instead",
         call. = FALSE)
  if (is.null(labels) || !is.atomic(labels) || !is.null(dim(labels)))
    stop("'fit_or_labels' must be a fit of class \"mvmix\" or a vector of labels",
         call. = FALSE)
  if (!is.atomic(truth) || !is.null(dim(truth)))
    stop("'truth' must be a vector of class labels", call. = FALSE)
  if (length(truth) != length(labels))
    stop(sprintf("'truth' has %d labels, but there are %d cluster labels", length(truth),
                 length(labels)), call. = FALSE)
  if (!length(labels))
    stop("there are no labels to compare ('fit_or_labels' and 'truth' are empty)", call. = FALSE)
  if (anyNA(labels) || anyNA(truth))
    stop("the labels and 'truth' must not have missing values", call. = FALSE)
  confusion <- table(cluster = as.vector(labels), class = as.vector(truth))
  if (is.factor(truth))
    confusion <- table(cluster = as.vector(labels),
                       class = factor(as.vector(truth), levels = levels(droplevels(truth))))
  map <- match_clusters(unclass(confusion), matching)
  correct <- sum(confusion[cbind(seq_len(nrow(confusion)), map)[!is.na(map), , drop = FALSE]])
  mapping <- stats::setNames(colnames(confusion)[map], rownames(confusion))
  structure(list(ARI = adjusted_rand(confusion),
                 error = 1 - correct / length(labels),
                 errors = length(labels) - as.integer(correct),
                 n = length(labels), matching = matching, mapping = mapping,
                 confusion = confusion),
            class = "mvmix_agreement")
}

print.mvmix_agreement <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Adjusted Rand index %s\n", format(x$ARI, digits = digits)))
  cat(sprintf("Classification error %s (%d of %d observations)\n",
              format(x$error, digits = digits), x$errors, x$n))
  cat(sprintf("after the best %s matching of clusters to classes:\n", x$matching))
  unmatched <- is.na(x$mapping)
  cat(strwrap(paste(sprintf("%s -> %s", names(x$mapping),
                           ifelse(unmatched, "(none)", x$mapping)), collapse = ", "),
              width = min(80L, getOption("width")), indent = 2L, exdent = 2L), sep = "\n")
  cat("\nConfusion table:\n")
  print(x$confusion)
  invisible(x)
}

# The adjusted Rand index of the partitions a contingency table crosses
# (Hubert and Arabie's correction for chance). Two partitions that are both a
# single group agree perfectly: 1; so do any two of a single observation,
# which have no pairs.
adjusted_rand <- function(tab) {
  tab <- unclass(tab)
  pairs <- function(v) sum(v * (v - 1) / 2)
  n <- sum(tab)
  if (n < 2) return(1)
  index <- pairs(tab)
  rows <- pairs(rowSums(tab)); cols <- pairs(colSums(tab))
  expected <- rows * cols / (n * (n - 1) / 2)
  top <- (rows + cols) / 2
  if (top == expected) return(1)
  (index - expected) / (top - expected)
}

# For every cluster (row of the table) the class (column) it is matched to:
# one-to-one, the assignment of distinct classes that maximises the number
# of observations on the diagonal (clusters beyond the number of classes
# stay unmatched, NA, and count as errors); many-to-one, each cluster's most
# frequent class.
match_clusters <- function(tab, matching = "one-to-one") {
  if (matching == "many-to-one") return(max.col(tab, ties.method = "first"))
  assignment(max(tab) - tab)
}

# The assignment problem: for a cost matrix (rows to columns, either may be
# the longer side) the column of each row that minimises the total cost,
# each column used at most once; NA for rows left over when there are more
# rows than columns. The Hungarian algorithm with potentials (O(k^3)), on
# the matrix padded square with zero costs.
assignment <- function(cost) {
  nr <- nrow(cost); nc <- ncol(cost)
  k <- max(nr, nc)
  a <- matrix(0, k, k)
  a[seq_len(nr), seq_len(nc)] <- cost
  u <- double(k + 1L); v <- double(k + 1L)
  owner <- integer(k + 1L)  # owner[j + 1]: the row given column j (0 = none)
  way <- integer(k + 1L)
  for (i in seq_len(k)) {
    owner[1L] <- i
    j0 <- 0L
    minv <- rep(Inf, k + 1L)
    used <- logical(k + 1L)
    repeat {
      used[j0 + 1L] <- TRUE
      i0 <- owner[j0 + 1L]
      free <- which(!used[-1L])
      cur <- a[i0, free] - u[i0 + 1L] - v[free + 1L]
      better <- cur < minv[free + 1L]
      minv[free[better] + 1L] <- cur[better]
      way[free[better] + 1L] <- j0
      j1 <- free[which.min(minv[free + 1L])]
      delta <- minv[j1 + 1L]
      hit <- which(used) - 1L
      u[owner[hit + 1L] + 1L] <- u[owner[hit + 1L] + 1L] + delta
      v[hit + 1L] <- v[hit + 1L] - delta
      minv[free + 1L] <- minv[free + 1L] - delta
      j0 <- j1
      if (owner[j0 + 1L] == 0L) break
    }
    repeat {
      j1 <- way[j0 + 1L]
      owner[j0 + 1L] <- owner[j1 + 1L]
      j0 <- j1
      if (j0 == 0L) break
    }
  }
  col <- integer(k)
  col[owner[-1L]] <- seq_len(k)
  col <- col[seq_len(nr)]
  col[col > nc] <- NA_integer_
  col
}
