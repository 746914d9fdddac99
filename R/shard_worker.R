# The worker side of row shards. Each worker of a cluster keeps its rows in an
# environment of this package's namespace (never in the user's global
# environment), under the key of the shards object, and answers the master's
# requests on them: checks, sums, samples, E-step sums, labels. Every request
# names an operation; shard_worker() runs it on the entry of the key.

# key -> environment with x (the rows, standardised once the master has sent
# the centre and scale), shard (its number) and, after a fit, that fit's
# labels and posterior probabilities.
shard_store <- new.env(parent = emptyenv())

# The function the master sends with every request. It is built from a
# language object so that it carries no byte code and no reference to this
# namespace (a worker may not have loaded the package yet): a few hundred
# bytes per message.
shard_entry <- function() {
  as.function(c(alist(op = , key = , args = ),
                quote(getNamespace("mvmix")$shard_worker(op, key, args))),
              envir = globalenv())
}

shard_worker <- function(op, key, args) {
  if (op == "ping") return(TRUE)
  if (op == "create") return(shard_op_create(key, args))
  entry <- shard_store[[key]]
  if (is.null(entry)) {
    if (op == "release") return(FALSE)
    stop("this worker holds no rows under the shards' key (released, or the worker restarted)",
         call. = FALSE)
  }
  switch(op,
         deviations = shard_op_deviations(entry, args),
         standardise = shard_op_standardise(entry, args),
         prepare = shard_op_prepare(entry, args),
         sums = shard_op_sums(entry, args),
         sample = {
           shard_use_scale(entry, args$scale)
           entry$x[args$index, , drop = FALSE]
         },
         classify = shard_op_classify(entry, args),
         predict = shard_op_predict(entry, args),
         fetch = shard_op_fetch(entry, args),
         threads = shard_set_threads(args$threads),
         release = {
           rm(list = key, envir = shard_store)
           TRUE
         },
         stop(sprintf("unknown shard operation \"%s\"", op), call. = FALSE))
}

# Reads (or takes) one shard's rows, checks them and keeps them. Problems
# come back as a description (file, row, column) for the master to word,
# not as an error, so that the master can name the shard.
shard_op_create <- function(key, args) {
  pieces <- if (!is.null(args$x)) list(list(data = args$x, file = NA_character_))
            else lapply(args$files, function(f) list(data = NULL, file = f))
  mats <- vector("list", length(pieces))
  info <- list(pid = Sys.getpid(), host = Sys.info()[["nodename"]],
               cores = parallel::detectCores())
  for (i in seq_along(pieces)) {
    piece <- pieces[[i]]
    data <- piece$data
    if (is.null(data)) {
      data <- tryCatch(shard_read(piece$file, args$read, args$read_args),
                       error = function(e) structure(conditionMessage(e), class = "shard_problem"))
      if (inherits(data, "shard_problem"))
        return(c(info, list(ok = FALSE, file = piece$file, row = NA_integer_,
                            problem = paste("cannot be read:", unclass(data)))))
    }
    m <- shard_matrix(data)
    if (is.character(m))
      return(c(info, list(ok = FALSE, file = piece$file, row = NA_integer_, problem = m)))
    bad <- which(rowSums(!is.finite(m)) > 0)
    if (length(bad)) {
      row <- bad[1L]
      kind <- if (anyNA(m[row, ])) "a missing value" else "an infinite value"
      col <- colnames(m)[which(!is.finite(m[row, ]))[1L]]
      return(c(info, list(ok = FALSE, file = piece$file, row = row,
                          problem = sprintf("has %s in column %s%s", kind, col,
                                            if (length(bad) > 1L)
                                              sprintf(" (and %d more bad rows)", length(bad) - 1L)
                                            else ""))))
    }
    if (i > 1L && !identical(colnames(m), colnames(mats[[1L]])))
      return(c(info, list(ok = FALSE, file = piece$file, row = NA_integer_,
                          problem = sprintf("has columns %s, not %s as in file '%s'",
                                            paste(colnames(m), collapse = ", "),
                                            paste(colnames(mats[[1L]]), collapse = ", "),
                                            pieces[[1L]]$file))))
    mats[[i]] <- m
  }
  rows <- vapply(mats, nrow, 0L)
  x <- if (length(mats) == 1L) mats[[1L]] else do.call(rbind, mats)
  mats <- NULL
  entry <- new.env(parent = emptyenv())
  entry$x <- x
  entry$shard <- args$shard
  entry$files <- args$files
  entry$file_rows <- rows
  assign(key, entry, envir = shard_store)
  if (!is.null(args$threads)) shard_set_threads(args$threads)
  c(info, list(ok = TRUE, rows = nrow(x), file_rows = rows, names = colnames(x),
               sums = colSums(x), threads = shard_set_threads(NULL)))
}

# The default reader: RDS files by their extension, CSV files otherwise; a
# user's reader (a function of the file name) replaces it.
shard_read <- function(file, read, read_args) {
  if (!is.null(read)) return(do.call(read, c(list(file), read_args)))
  if (grepl("\\.rds$", file, ignore.case = TRUE)) return(readRDS(file))
  do.call(utils::read.csv, c(list(file), read_args))
}

# A piece of a shard as a double matrix with column names, or a sentence
# saying why it cannot be one.
shard_matrix <- function(data) {
  if (is.data.frame(data)) {
    numeric_col <- vapply(data, function(col) is.numeric(col) && is.null(dim(col)), TRUE)
    if (!all(numeric_col))
      return(sprintf("has non-numeric columns: %s",
                     paste(names(data)[!numeric_col], collapse = ", ")))
    m <- matrix(unlist(lapply(data, as.double), use.names = FALSE), nrow = nrow(data),
                dimnames = list(NULL, names(data)))
  } else if (is.matrix(data) && is.numeric(data)) {
    m <- data
    storage.mode(m) <- "double"
    attributes(m) <- list(dim = dim(m), dimnames = list(NULL, colnames(m)))
  } else {
    return(sprintf("is not a numeric matrix or data frame (it is a %s)", class(data)[1L]))
  }
  if (ncol(m) == 0L) return("has no columns")
  if (nrow(m) == 0L) return("has no rows")
  if (is.null(colnames(m))) colnames(m) <- paste0("V", seq_len(ncol(m)))
  m
}

# Sets this worker's thread count (NULL: leaves it) and returns the count in
# force (NA where the package has no thread pool).
shard_set_threads <- function(threads) {
  if (!exists("mvmix_threads", mode = "function")) return(NA_integer_)
  if (!is.null(threads)) mvmix_threads(threads)
  tryCatch(as.integer(mvmix_threads()), error = function(e) NA_integer_)
}

# Sums of squared deviations from the overall means, column by column (the
# second pass of the standard deviations).
shard_op_deviations <- function(entry, args) {
  x <- entry$x
  vapply(seq_len(ncol(x)), function(j) sum((x[, j] - args$centre[j])^2), 0)
}

# The rows centred and scaled in place, column by column.
shard_op_standardise <- function(entry, args) {
  for (j in seq_len(ncol(entry$x)))
    entry$x[, j] <- (entry$x[, j] - args$centre[j]) / args$scale[j]
  entry$scale <- args$scale
  TRUE
}

# The rows brought (in place) to the scale of a fit: every variable by its
# own standard deviation, or all by their geometric mean (spherical fits).
shard_use_scale <- function(entry, scale) {
  if (is.null(scale) || identical(scale, entry$scale)) return(invisible())
  for (j in seq_len(ncol(entry$x)))
    if (scale[j] != entry$scale[j]) entry$x[, j] <- entry$x[, j] * (entry$scale[j] / scale[j])
  entry$scale <- scale
  invisible()
}

shard_op_prepare <- function(entry, args) {
  entry$fit <- NULL
  shard_use_scale(entry, args$scale)
  shard_set_threads(args$threads)
}

# The E-step's sufficient statistics of this shard's rows at par.
# NULL from the engine means it took an interrupt (SIGINT from the master):
# the interrupt goes on as R's, so that the worker sends no reply.
shard_op_sums <- function(entry, args) {
  shard_use_scale(entry, args$scale)
  sums <- .Call("mvmix_engine_sums", entry$x, NULL, args$family, args$covtype, args$par,
                PACKAGE = "mvmix")
  if (is.null(sums)) {
    signalCondition(structure(class = c("interrupt", "condition"),
                              list(message = "interrupted", call = NULL)))
    stop("the E-step sums were interrupted", call. = FALSE)
  }
  sums
}

# Posterior probabilities, labels and component log-densities at par: of
# the columns args$columns of the rows, in that order, where the master
# gives them (a fit whose variables are in another order), else of all.
shard_estep <- function(entry, args) {
  shard_use_scale(entry, args$scale)
  x <- if (is.null(args$columns)) entry$x else entry$x[, args$columns, drop = FALSE]
  r <- .Call("mvmix_engine_estep", x, NULL, args$family, args$par, PACKAGE = "mvmix")
  r$labels <- call_tau2clust(r$posterior)
  r
}

# The labels of a fit, kept on the worker; the sizes of the components (and,
# when asked, the labels and posteriors) go back.
shard_op_classify <- function(entry, args) {
  r <- shard_estep(entry, args)
  g <- length(args$par$prop)
  entry$fit <- list(id = args$fit_id, labels = r$labels,
                    posterior = if (args$keep_posterior) r$posterior)
  list(sizes = tabulate(r$labels, g), loglik = r$loglik,
       entropy = posterior_entropy(r$posterior),
       labels = if (args$collect) r$labels,
       posterior = if (args$collect) r$posterior)
}

# Labels, posteriors or mixture log-densities (on the standardised scale) of
# this shard's rows at par.
shard_op_predict <- function(entry, args) {
  r <- shard_estep(entry, args)
  switch(args$type,
         class = r$labels,
         posterior = r$posterior,
         density = {
           keep <- args$par$prop > 0
           b <- sweep(r$logdensity[, keep, drop = FALSE], 2L, log(args$par$prop[keep]), "+")
           top <- apply(b, 1L, max)
           top[!is.finite(top)] <- 0
           top + log(rowSums(exp(b - top)))
         })
}

# The labels or posteriors a fit left on this worker.
shard_op_fetch <- function(entry, args) {
  fit <- entry$fit
  if (is.null(fit) || !identical(fit$id, args$fit_id)) return(NULL)
  fit[[args$what]]
}
