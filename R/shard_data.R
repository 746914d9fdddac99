# mvmix_shards(): a data set held by rows on the workers of a parallel
# cluster, one shard per worker, either split from a matrix in this session
# or read by each worker from its own files. The shards are checked where
# they live, then standardised there with the centre and scale of the whole
# data (as the front end standardises data in memory), computed from the
# shards' sums in two passes (means, then squared deviations).

mvmix_shards <- function(cluster, x = NULL, files = NULL, sizes = NULL, read = NULL,
                         threads = NULL, ...) {
  if (!inherits(cluster, "cluster") || length(cluster) < 1L)
    stop("'cluster' must be a cluster from the parallel package (makePSOCKcluster, say)",
         call. = FALSE)
  if (is.null(x) == is.null(files))
    stop("give either 'x' (the data, split here by rows) or 'files' (read by the workers)",
         call. = FALSE)
  if (!is.null(read) && !is.function(read))
    stop("'read' must be a function of a file name", call. = FALSE)
  if (!is.null(threads)) threads <- check_thread_count(threads)
  read_args <- list(...)
  prepare_workers(cluster)

  if (!is.null(x)) {
    xm <- as_data_matrix(x)
    rows <- shard_sizes(nrow(xm), length(cluster), sizes)
    ends <- cumsum(rows)
    shard_args <- lapply(seq_along(rows), function(k)
      list(shard = k, x = xm[seq.int(ends[k] - rows[k] + 1L, length.out = rows[k]), ,
                             drop = FALSE], threads = threads))
    files <- NULL
  } else {
    if (!is.null(sizes)) stop("'sizes' applies to 'x' only", call. = FALSE)
    files <- shard_files(files, length(cluster))
    shard_args <- lapply(seq_along(files), function(k)
      list(shard = k, files = files[[k]], read = read, read_args = read_args,
           threads = threads))
  }
  nshard <- length(shard_args)
  shards <- structure(list(
    cluster = cluster, workers = seq_len(nshard), rows = integer(nshard), n = NA_integer_,
    p = NA_integer_, names = NULL, files = files,
    key = shard_key(),
    scaling = NULL, pid = rep(NA_integer_, nshard),
    host = rep(NA_character_, nshard), threads = rep(NA_integer_, nshard),
    threads_wanted = threads,
    state = shard_state(nshard)), class = "mvmix_shards")
  ok <- FALSE
  on.exit(if (!ok) shard_release_quietly(shards))
  info <- shard_request(shards, "create", shard_args = shard_args, what = "reading the shard")
  shards$pid <- vapply(info, function(r) as.integer(r$pid), 0L)
  shards$host <- vapply(info, function(r) as.character(r$host), "")
  for (k in seq_len(nshard)) {
    r <- info[[k]]
    if (!isTRUE(r$ok))
      stop(shard_problem(k, r), call. = FALSE)
  }
  shards$rows <- vapply(info, function(r) as.integer(r$rows), 0L)
  shards$threads <- vapply(info, function(r) as.integer(r$threads), 0L)
  names1 <- info[[1L]]$names
  for (k in seq_len(nshard)[-1L]) {
    if (!identical(info[[k]]$names, names1))
      stop(sprintf("shard %d%s has columns %s, but shard 1%s has %s", k, shard_file_words(files, k),
                   paste(info[[k]]$names, collapse = ", "), shard_file_words(files, 1L),
                   paste(names1, collapse = ", ")), call. = FALSE)
  }
  n <- sum(as.double(shards$rows))
  if (n > .Machine$integer.max)
    stop("the shards hold more rows than an R integer counts", call. = FALSE)
  shards$n <- as.integer(n)
  shards$p <- length(names1)
  shards$names <- names1
  # The front end's scaling: means, and standard deviations with the number
  # of rows as divisor, from the shards' column sums and their squared
  # deviations from those means.
  center <- Reduce(`+`, lapply(info, function(r) r$sums)) / n
  dev <- Reduce(`+`, shard_request(shards, "deviations", list(centre = center),
                                   what = "the standard deviations"))
  scale <- sqrt(dev / n)
  flat <- !is.finite(scale) | scale <= 0
  if (any(flat))
    stop(sprintf("variable%s %s of the shards %s no spread (every row has the same value)",
                 if (sum(flat) > 1L) "s" else "", paste(names1[flat], collapse = ", "),
                 if (sum(flat) > 1L) "have" else "has"), call. = FALSE)
  names(center) <- names(scale) <- names1
  shard_request(shards, "standardise", list(centre = unname(center), scale = unname(scale)),
                what = "standardising the rows")
  shards$scaling <- list(center = center, scale = scale, total = n)
  ok <- TRUE
  shards
}

# A key unique to these shards (and a fit's id): the process, the time and
# a random draw that leaves the session's generator where it was.
shard_key <- function(prefix = "mvmix_shards") {
  draw <- preserving_rng(function() {
    set.seed(NULL)
    paste(sample(c(letters, 0:9), 12L, replace = TRUE), collapse = "")
  })
  sprintf("%s_%d_%s", prefix, Sys.getpid(), draw)
}

# Mutable bookkeeping shared by every copy of a shards object: request tags,
# workers that died or owe a reply, bytes each way, and whether the rows
# were released.
shard_state <- function(nshard) {
  state <- new.env(parent = emptyenv())
  state$tag <- 0L
  state$released <- FALSE
  state$dead <- logical(nshard)
  state$owed <- logical(nshard)
  state$sent <- 0
  state$received <- 0
  state$timeouts <- 0L
  state
}

# Rows per shard: contiguous blocks of sizes differing by at most one (the
# first blocks take the extra rows), or the sizes given.
shard_sizes <- function(n, workers, sizes) {
  if (is.null(sizes)) {
    k <- min(workers, n)
    return(as.integer(n %/% k + (seq_len(k) <= n %% k)))
  }
  if (!is.numeric(sizes) || anyNA(sizes) || any(sizes != round(sizes)) || any(sizes < 1) ||
      length(sizes) > workers || sum(sizes) != n)
    stop(sprintf("'sizes' must be at most %d whole numbers of at least 1 adding up to the %d rows",
                 workers, n), call. = FALSE)
  as.integer(sizes)
}

# Files per shard: a list (element k for worker k) or a character vector
# split in order into contiguous groups over the workers.
shard_files <- function(files, workers) {
  if (is.character(files)) {
    if (!length(files) || anyNA(files)) stop("'files' has no file names", call. = FALSE)
    k <- min(workers, length(files))
    files <- split(files, rep(seq_len(k), shard_sizes(length(files), k, NULL)))
  }
  if (!is.list(files) || !length(files) ||
      !all(vapply(files, function(f) is.character(f) && length(f) > 0L && !anyNA(f), TRUE)))
    stop("'files' must be a character vector of file names or a list of them, one element per worker",
         call. = FALSE)
  if (length(files) > workers)
    stop(sprintf("'files' has %d elements but the cluster only %d workers", length(files),
                 workers), call. = FALSE)
  unname(files)
}

shard_file_words <- function(files, k, file = NULL) {
  if (!is.null(file) && !is.na(file)) return(sprintf(" (file '%s')", file))
  if (is.null(files)) return("")
  sprintf(" (file%s %s)", if (length(files[[k]]) > 1L) "s" else "",
          paste0("'", files[[k]], "'", collapse = ", "))
}

# A shard's report of a bad piece, worded for the user.
shard_problem <- function(k, r) {
  sprintf("shard %d%s%s %s", k, shard_file_words(NULL, k, r$file),
          if (!is.na(r$row)) sprintf(", row %d,", r$row) else "", r$problem)
}

print.mvmix_shards <- function(x, ...) {
  nshard <- length(x$rows)
  state <- x$state
  released <- isTRUE(state$released)
  cat(sprintf("mvmix shards%s: %s rows of %d variable%s %s %d shard%s on a cluster of %d worker%s\n",
              if (released) " (released)" else "",
              format(x$n, big.mark = ","), x$p, if (x$p > 1L) "s" else "",
              if (released) "were held in" else "in", nshard,
              if (nshard > 1L) "s" else "", length(x$cluster),
              if (length(x$cluster) > 1L) "s" else ""))
  cat("variables:", paste(x$names, collapse = ", "), "\n")
  tab <- data.frame(shard = seq_len(nshard), worker = x$workers, host = x$host, pid = x$pid,
                    rows = x$rows, threads = x$threads)
  if (!is.null(x$files))
    tab$files <- vapply(x$files, function(f) paste(basename(f), collapse = ", "), "")
  tab$state <- ifelse(state$dead, "dead",
                      if (released) "released" else ifelse(state$owed, "busy", "ready"))
  print(tab, row.names = FALSE)
  if (released)
    cat("The workers no longer hold these rows (mvmix_shards_release()); to fit or predict,",
        "make the shards again with mvmix_shards().\n")
  invisible(x)
}

# Drops the shards' rows (and any fit's labels) from the workers' memory;
# the shards (and every copy of them) are marked released. Releasing them
# again does nothing. A worker that cannot be reached (its process ended,
# its cluster stopped) holds no rows any more: the request is made again
# to the others (shard_request() marks it dead and stops at it), and a
# warning names the workers that were not reached. Other failures (a
# worker that does not answer, or fails) are errors: the rows may still
# be held.
mvmix_shards_release <- function(shards) {
  if (!inherits(shards, "mvmix_shards"))
    stop("'shards' must be made by mvmix_shards()", call. = FALSE)
  state <- shards$state
  if (isTRUE(state$released)) return(invisible(shards))
  lost <- character()
  repeat {
    live <- which(!state$dead)
    if (!length(live)) break
    dead_before <- state$dead
    done <- tryCatch({
      shard_request(shards, "release", which = live, what = "releasing the rows")
      TRUE
    }, error = function(e) {
      gone <- which(state$dead & !dead_before)
      if (!length(gone)) stop(e)
      lost <<- c(lost, vapply(gone, function(k) shard_worker_label(shards, k), ""))
      FALSE
    })
    if (done) break
  }
  state$released <- TRUE
  if (length(lost))
    warning(sprintf("the shards are released, but %s could not be reached (%s gone with %s process%s)",
                    paste(lost, collapse = ", "),
                    if (length(lost) > 1L) "their rows are" else "its rows are",
                    if (length(lost) > 1L) "their" else "its",
                    if (length(lost) > 1L) "es" else ""), call. = FALSE)
  invisible(shards)
}

shard_release_quietly <- function(shards) {
  live <- which(!shards$state$dead)
  if (length(live))
    try(shard_request(shards, "release", which = live, timeout = shard_grace()), silent = TRUE)
  invisible()
}
