# mvmix_select(): every combination of number of components, family and
# covariance structure, fitted serially or on a cluster of R processes, with a
# BIC table and the fit of smallest BIC.

mvmix_select <- function(x, g = 1:6, family = "normal",
                         covariance = c("common", "common-diagonal", "unrestricted",
                                        "diagonal", "spherical"),
                         start = "kmeans",
                         nstart = 5L, maxit = 1000L, tol = 1e-6, initmaxit = 10L,
                         parallel = NULL, progress = interactive()) {
  call <- match.call()
  family <- match_name(family, mvmix_families, "family", several = TRUE)
  covariance <- match_name(covariance, mvmix_covariances, "covariance", several = TRUE)
  xm <- as_data_matrix(x)
  n <- nrow(xm)
  if (!is.numeric(g) || length(g) < 1L || anyNA(g) || any(g != round(g)) || any(g < 1))
    stop("'g' must be a vector of whole numbers of at least 1", call. = FALSE)
  g <- sort(unique(as.integer(g)))
  if (any(g >= n))
    stop(sprintf("g = %s need more observations than the data have (%d)",
                 paste(g[g >= n], collapse = ", "), n), call. = FALSE)
  if (!is.character(start) || length(start) != 1L)
    stop("'start' must be one of \"kmeans\", \"hclust\", \"random\" when several models are fitted",
         call. = FALSE)
  start <- match_name(start, c(kmeans = 1L, hclust = 2L, random = 3L), "start")
  settings <- list(start = start, nstart = check_count(nstart, "nstart"),
                   maxit = check_count(maxit, "maxit"), tol = check_tol(tol),
                   initmaxit = check_count(initmaxit, "initmaxit", min = 0))
  cl <- select_cluster(parallel)
  if (!is.null(cl$stop)) on.exit(cl$stop(), add = TRUE)

  grid <- expand.grid(g = g, covariance = covariance, family = family,
                      stringsAsFactors = FALSE)[, c("family", "covariance", "g")]
  streams <- make_streams(nrow(grid))
  jobs <- lapply(seq_len(nrow(grid)), function(i)
    list(g = grid$g[i], family = grid$family[i], covariance = grid$covariance[i],
         stream = streams[[i]]))

  results <- run_jobs(jobs, xm, settings, cl$cluster,
                      progress = isTRUE(progress) && interactive() && length(jobs) > 3L)

  table <- data.frame(grid,
    loglik = vapply(results, function(r) if (is.null(r$fit)) NA_real_ else r$fit$loglik, 0),
    df = vapply(results, function(r) if (is.null(r$fit)) NA_integer_ else r$fit$df, 0L),
    AIC = vapply(results, function(r) if (is.null(r$fit)) NA_real_ else r$fit$AIC, 0),
    BIC = vapply(results, function(r) if (is.null(r$fit)) NA_real_ else r$fit$BIC, 0),
    iterations = vapply(results, function(r)
      if (is.null(r$fit)) NA_integer_ else r$fit$iterations, 0L),
    converged = vapply(results, function(r) !is.null(r$fit) && r$fit$converged, TRUE),
    status = vapply(results, function(r) r$status, 0L),
    message = vapply(results, function(r) r$message, ""),
    stringsAsFactors = FALSE)
  failed <- is.na(table$BIC)
  if (all(failed))
    stop("every fit failed: ", paste(unique(table$message), collapse = "; "), call. = FALSE)
  if (any(failed))
    warning(sprintf("%d of %d fits failed and have no BIC: %s", sum(failed), nrow(table),
                    paste(unique(table$message[failed]), collapse = "; ")), call. = FALSE)
  best_row <- which.min(table$BIC)
  best <- results[[best_row]]$fit
  best$call <- NULL
  model <- paste(table$family, table$covariance, sep = ", ")
  bic <- matrix(NA_real_, length(g), length(unique(model)),
                dimnames = list(g = g, model = unique(model)))
  bic[cbind(match(table$g, g), match(model, colnames(bic)))] <- table$BIC
  structure(list(call = call, table = table, BIC = bic, best = best,
                 best_model = table[best_row, c("family", "covariance", "g")]),
            class = "mvmix_select")
}

# A cluster to use (and a function to stop it, when this call made it).
select_cluster <- function(parallel) {
  if (is.null(parallel) || isFALSE(parallel)) return(list(cluster = NULL))
  if (inherits(parallel, "cluster")) {
    prepare_workers(parallel)
    return(list(cluster = parallel))
  }
  if (!is.numeric(parallel) || length(parallel) != 1L || is.na(parallel) ||
      parallel != round(parallel) || parallel < 1)
    stop("'parallel' must be a cluster from the parallel package or a number of cores",
         call. = FALSE)
  if (parallel == 1) return(list(cluster = NULL))
  cl <- parallel::makePSOCKcluster(as.integer(parallel))
  stopper <- function() parallel::stopCluster(cl)
  ok <- FALSE
  on.exit(if (!ok) stopper())
  prepare_workers(cl)
  ok <- TRUE
  list(cluster = cl, stop = stopper)
}

# Every worker must be able to load this package; where it cannot as it
# stands, the library paths of this session are added to its own.
prepare_workers <- function(cl) {
  bootstrap <- function(paths) {
    if (!requireNamespace("mvmix", quietly = TRUE)) {
      .libPaths(c(.libPaths(), paths))
      if (!requireNamespace("mvmix", quietly = TRUE)) return(FALSE)
    }
    TRUE
  }
  # Defined here but run elsewhere: its environment must not refer to this
  # package, which the worker may not have loaded yet.
  environment(bootstrap) <- globalenv()
  ok <- unlist(parallel::clusterCall(cl, bootstrap, .libPaths()))
  if (!all(ok))
    stop(sprintf("package mvmix cannot be loaded on %d of the %d workers",
                 sum(!ok), length(ok)), call. = FALSE)
  invisible(TRUE)
}

# One model of the selection, with its own random-number stream. A failed fit
# gives no fit but its status and message; warnings are kept as the message.
select_job <- function(job, x, settings) {
  note <- ""
  fit <- tryCatch(withCallingHandlers(
    with_stream(job$stream, function()
      fit_mixture(x, job$g, job$family, job$covariance, settings$start, settings$nstart,
                  settings$maxit, settings$tol, settings$initmaxit)),
    warning = function(w) {
      note <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    }),
    mvmix_fit_error = function(e) e)
  if (inherits(fit, "mvmix_fit_error"))
    return(list(fit = NULL, status = as.integer(fit$status), message = conditionMessage(fit)))
  if (!fit$converged && !nzchar(note))
    note <- status_words(fit$status)
  list(fit = fit, status = fit$status, message = note)
}

# Runs the jobs serially or, on a cluster, in rounds of one job per worker;
# the progress bar advances after each job (serially) or each round.
run_jobs <- function(jobs, x, settings, cluster, progress) {
  bar <- if (progress) utils::txtProgressBar(max = length(jobs), style = 3) else NULL
  if (!is.null(bar)) on.exit(close(bar))
  results <- vector("list", length(jobs))
  if (is.null(cluster)) {
    for (i in seq_along(jobs)) {
      results[[i]] <- select_job(jobs[[i]], x, settings)
      if (!is.null(bar)) utils::setTxtProgressBar(bar, i)
    }
  } else {
    size <- if (is.null(bar)) length(jobs) else length(cluster)
    for (first in seq(1L, length(jobs), by = size)) {
      idx <- first:min(first + size - 1L, length(jobs))
      results[idx] <- parallel::clusterApplyLB(cluster, jobs[idx], select_job, x, settings)
      if (!is.null(bar)) utils::setTxtProgressBar(bar, max(idx))
    }
  }
  results
}
