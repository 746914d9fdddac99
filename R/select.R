# mvmix_select(): every combination of number of components, family and
# covariance structure, fitted serially or on a cluster of R processes, with a
# BIC table and the fit of smallest BIC.

mvmix_select <- function(x, g = 1:6, family = "normal",
                         covariance = c("common", "common-diagonal", "unrestricted",
                                        "diagonal", "spherical"),
                         start = "default", nstart = NULL, maxit = 1000L, tol = NULL,
                         initmaxit = NULL, engine = c("accelerated", "classic"),
                         weights = NULL, criterion = c("BIC", "ICL", "AIC"),
                         keep_repaired = FALSE, parallel = NULL, threads = NULL,
                         progress = interactive(), sample_size = NULL, ...) {
  # (matched here, so that the best fit's call names the data as x, on
  # shards as in memory)
  call <- match.call()
  check_flag(progress, "progress")
  if (inherits(x, "mvmix_shards"))
    return(select_sharded(x, g = g, family = family, covariance = covariance,
                          start = start, nstart = nstart, maxit = maxit, tol = tol,
                          initmaxit = initmaxit, engine = engine, weights = weights,
                          criterion = criterion, keep_repaired = keep_repaired,
                          parallel = parallel, threads = threads, progress = progress,
                          sample_size = if (is.null(sample_size)) shard_sample_size(x)
                                        else sample_size, call = call, ...))
  if (...length())
    stop(sprintf("unused argument%s %s", if (...length() > 1L) "s" else "",
                 paste(names(list(...)), collapse = ", ")), call. = FALSE)
  family <- match_name(family, mvmix_families, "family", several = TRUE)
  covariance <- match_name(covariance, mvmix_covariances, "covariance", several = TRUE)
  engine <- match_name(engine[1L], c(accelerated = 1L, classic = 2L), "engine")
  criterion <- match_name(criterion[1L], stats::setNames(1:3, c("BIC", "ICL", "AIC")),
                          "criterion")
  xm <- as_data_matrix(x)
  n <- nrow(xm)
  g <- check_g_grid(g, n)
  if (!is.character(start) || length(start) != 1L)
    stop("'start' must be one of \"default\", \"kmeans\", \"hclust\", \"random\" when several models are fitted",
         call. = FALSE)
  start <- match_name(start, c(default = 0L, kmeans = 1L, hclust = 2L, random = 3L), "start")
  weights <- check_weights(weights, n)
  if (engine == "classic" && !is.null(weights))
    stop("'weights' need the accelerated engine; engine = \"classic\" fits unweighted data only",
         call. = FALSE)
  check_flag(keep_repaired, "keep_repaired")
  threads <- check_threads(threads)
  if (engine != "classic") check_huge_spread(xm, weights)
  settings <- list(start = start, nstart = check_nstart(nstart),
                   maxit = check_count(maxit, "maxit"),
                   tol = check_tol(if (is.null(tol)) default_tol(engine) else tol),
                   initmaxit = check_count(if (is.null(initmaxit)) default_initmaxit(engine)
                                           else initmaxit, "initmaxit", min = 0),
                   engine = engine, weights = weights, threads = threads, tree = NULL,
                   sample_size = check_sample_size(sample_size),
                   # the starting partitions of every g and their moments, made
                   # once for all models (on a cluster: once per worker)
                   cache = new.env(parent = emptyenv()))
  # (the check above is engine_scalable()'s, made once)
  if (engine != "classic") assign("scalable", engine_available(), envir = settings$cache)
  searched_on_sample <- start == "default" && n > 2 * settings$sample_size
  if (engine == "accelerated" && start %in% c("default", "hclust") && any(g > 1L) &&
      !searched_on_sample && scalable_cached(settings$cache, xm, weights)) {
    # Ward's trees of the standardised and of the sphered data, shared by
    # every model
    z <- standardise_data(xm, cached_scaling(settings$cache, xm, weights))
    w <- if (is.null(weights)) rep(1, n) else weights
    settings$tree <- stats::setNames(ward_trees(list(z, sphere(z, w))), c("ward", "white"))
  }
  cl <- select_cluster(parallel)
  if (!is.null(cl$stop)) on.exit(cl$stop(), add = TRUE)
  # workers of a cluster use one thread each unless told otherwise
  if (!is.null(cl$cluster) && is.null(threads)) settings$threads <- 1L

  grid <- expand.grid(g = g, covariance = covariance, family = family,
                      stringsAsFactors = FALSE)[, c("family", "covariance", "g")]
  seed <- stream_seed()
  jobs <- lapply(seq_len(nrow(grid)), function(i)
    list(g = grid$g[i], family = grid$family[i], covariance = grid$covariance[i],
         seed = seed,
         stream = cached_model_stream(settings$cache, seed, grid$family[i],
                                      grid$covariance[i], grid$g[i])))

  # serially, the fits are made for the table alone, and the best once
  # more whole (from the cache, at the cost of its fit object)
  whole <- NULL
  if (is.null(cl$cluster)) {
    batch_searches(jobs, xm, settings, isTRUE(progress))
    full <- settings
    whole <- function(i) select_job(jobs[[i]], xm, full)$fit
    settings$table_only <- TRUE
  }
  results <- run_jobs(jobs, xm, settings, cl$cluster, progress = isTRUE(progress))

  selection_object(grid, results, call, criterion, keep_repaired, whole)
}

# The selection object from the fits of the grid (in memory or on row
# shards): the table of criteria, fits without criteria named in warnings,
# the best model by the criterion; whole(i), when given, makes the whole fit
# of row i (the results' fits being those of the table alone).
selection_object <- function(grid, results, call, criterion, keep_repaired, whole = NULL) {
  value <- function(name, empty) vapply(results, function(r)
    if (is.null(r$fit)) empty else r$fit[[name]], empty)
  # data.frame(grid, ...) would make the same table, at many times the cost
  table <- structure(c(as.list(grid), list(
    loglik = value("loglik", NA_real_), df = value("df", NA_integer_),
    AIC = value("AIC", NA_real_), BIC = value("BIC", NA_real_),
    ICL = value("ICL", NA_real_), iterations = value("iterations", NA_integer_),
    converged = vapply(results, function(r) !is.null(r$fit) && r$fit$converged, TRUE),
    status = vapply(results, function(r) r$status, 0L),
    message = vapply(results, function(r) r$message, ""),
    repaired = vapply(results, function(r)
      !is.null(r$fit) && !is.null(r$fit$repaired) && nrow(r$fit$repaired) > 0L, TRUE))),
    class = "data.frame", row.names = .set_row_names(nrow(grid)))
  failed <- is.na(table$loglik)
  if (all(failed))
    stop("every fit failed: ", paste(unique(table$message), collapse = "; "), call. = FALSE)
  if (any(failed))
    warning(sprintf("%d of %d fits failed and have no BIC: %s", sum(failed), nrow(table),
                    paste(unique(table$message[failed]), collapse = "; ")), call. = FALSE)
  models <- function(k) paste(sprintf("%s, %s, g = %d", table$family[k], table$covariance[k],
                                      table$g[k]), collapse = "; ")
  # Fits with a repaired scale matrix, and fits that stopped at a numerical
  # failure (the next iterate's log-likelihood was not finite: a component
  # collapsing onto too few observations), are degenerate: no criteria.
  dropped <- table$repaired & !keep_repaired
  if (any(dropped)) {
    table[dropped, c("AIC", "BIC", "ICL")] <- NA_real_
    warning(sprintf("%d of %d fits had a repaired (singular) scale matrix and have no BIC (keep_repaired = TRUE keeps them): %s",
                    sum(dropped), nrow(table), models(dropped)), call. = FALSE)
  }
  collapsed <- !failed & table$status == 4L & !table$repaired & !keep_repaired
  if (any(collapsed)) {
    table[collapsed, c("AIC", "BIC", "ICL")] <- NA_real_
    warning(sprintf("%d of %d fits stopped at a numerical failure (a degenerate fit) and have no BIC (keep_repaired = TRUE keeps them): %s",
                    sum(collapsed), nrow(table), models(collapsed)), call. = FALSE)
  }
  if (all(is.na(table[[criterion]])))
    stop(sprintf("no fit has a %s: every fit failed, had a repaired scale matrix or stopped at a numerical failure (see keep_repaired)",
                 criterion), call. = FALSE)
  best_row <- which.min(table[[criterion]])
  # mvmix() would have warned about the best model: so does the selection
  if (nzchar(table$message[best_row]))
    warning(sprintf("the best model (%s) was fitted with warnings: %s", models(best_row),
                    table$message[best_row]), call. = FALSE)
  best <- if (is.null(whole)) results[[best_row]]$fit else whole(best_row)
  best$call <- best_call(call, table[best_row, ])
  g <- sort(unique(table$g))
  model <- paste(table$family, table$covariance, sep = ", ")
  bic <- matrix(NA_real_, length(g), length(unique(model)),
                dimnames = list(g = g, model = unique(model)))
  bic[cbind(match(table$g, g), match(model, colnames(bic)))] <- table$BIC
  structure(list(call = call, table = table, BIC = bic, best = best,
                 best_model = table[best_row, c("family", "covariance", "g")],
                 criterion = criterion),
            class = "mvmix_select")
}

# The mvmix() call of the best model: the selection's data and settings
# with the model's g, family and structure, so that update() of the best
# fit works as for a fit of mvmix() (refitting it from its own call draws
# from the session's stream, not the selection's).
best_call <- function(call, model) {
  if (is.null(call)) return(NULL)
  args <- as.list(call)[-1L]
  shared <- c("start", "nstart", "maxit", "tol", "initmaxit", "engine", "weights", "threads",
              "progress", "sample_size", "collect")
  as.call(c(list(quote(mvmix)), args["x"],
            list(g = model$g, family = model$family, covariance = model$covariance),
            args[intersect(names(args), shared)]))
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

# Every worker must be able to load this package: the installation this
# session runs (its library first, which need not be on the workers' paths:
# library(mvmix, lib.loc = ...)), else one found on the worker's paths with
# this session's added. The error gives a worker's reason.
prepare_workers <- function(cl) {
  bootstrap <- function(own, paths) {
    if (isNamespaceLoaded("mvmix")) return("")
    loaded <- tryCatch({
      loadNamespace("mvmix", lib.loc = own)
      ""
    }, error = function(e) conditionMessage(e))
    if (!nzchar(loaded)) return("")
    .libPaths(c(.libPaths(), paths))
    tryCatch({
      loadNamespace("mvmix")
      ""
    }, error = function(e) conditionMessage(e))
  }
  # Defined here but run elsewhere: its environment must not refer to this
  # package, which the worker may not have loaded yet.
  environment(bootstrap) <- globalenv()
  own <- dirname(getNamespaceInfo("mvmix", "path"))
  why <- unlist(parallel::clusterCall(cl, bootstrap, own, .libPaths()))
  if (any(nzchar(why)))
    stop(sprintf("package mvmix cannot be loaded on %d of the %d workers: %s",
                 sum(nzchar(why)), length(why), why[nzchar(why)][1L]), call. = FALSE)
  invisible(TRUE)
}

# One model of the selection, with its own random-number stream. A failed fit
# gives no fit but its status and message; warnings are kept as the message.
select_job <- function(job, x, settings) {
  made <- batched_job(job, x, settings)
  if (!is.null(made)) return(made)
  notes <- character()
  fit <- tryCatch(withCallingHandlers(
    with_stream(job$stream, function() fit_model(x, job, settings)),
    warning = function(w) {
      notes <<- c(notes, conditionMessage(w))
      invokeRestart("muffleWarning")
    }),
    mvmix_fit_error = function(e) e)
  job_result(fit, notes)
}

# A job's result from its fit (or its error of class mvmix_fit_error) and
# the words of its warnings.
job_result <- function(fit, notes) {
  if (inherits(fit, "mvmix_fit_error"))
    return(list(fit = NULL, status = as.integer(fit$status), message = conditionMessage(fit)))
  note <- paste(unique(notes), collapse = "; ")
  if (!fit$converged && !nzchar(note))
    note <- fit$status_message
  list(fit = fit, status = fit$status, message = note)
}

# select_job() of a normal model fitted for the table, whose default search
# a batch made (batch_searches): its fit from the runs in the cache and the
# words of the warnings fit_engine() and fit_model() give, without their
# stream, threads and condition handlers (none of it draws a random number
# or needs the threads: the E-step is the same for every number). NULL
# where that does not apply.
batched_job <- function(job, x, settings) {
  cache <- settings$cache
  if (!isTRUE(settings$table_only) || job$family != "normal" ||
      settings$engine != "accelerated" || !identical(settings$start, "default") ||
      nrow(x) > 2 * settings$sample_size || !isTRUE(cache[["scalable"]]))
    return(NULL)
  nstart <- selection_nstart(settings, "normal", x)
  runs <- cache[[runs_key("normal", job$covariance, job$g, nstart, settings$maxit,
                          settings$tol, settings$initmaxit, job$seed)]]
  if (is.null(runs)) return(NULL)
  data <- model_data(x, settings$weights, job$covariance, cache)
  fit <- tryCatch(
    fit_from_runs(runs$continued, runs, x, data$z, settings$weights, data$scaling, job$g,
                  "normal", job$covariance, "default", nstart, settings$maxit,
                  settings$tol, settings$initmaxit, table_only = TRUE,
                  collinear = data$collinear),
    mvmix_fit_error = function(e) e)
  job_result(fit, if (inherits(fit, "mvmix_fit_error")) character()
                  else c(data$collinear, fit_warnings(fit, settings$maxit)))
}

# One model fitted as mvmix() fits it, with the selection's settings.
fit_model <- function(x, job, settings) {
  run_with_threads(settings$threads, work = fit_work(nrow(x), job$g, ncol(x), job$family), {
    if (settings$engine == "classic" || !scalable_cached(settings$cache, x, settings$weights)) {
      st <- if (settings$start == "default") "kmeans" else settings$start
      fit <- fit_mixture(x, job$g, job$family, job$covariance, st,
                         selection_nstart(settings, job$family, x, "classic"),
                         settings$maxit, settings$tol, settings$initmaxit)
    } else {
      fit <- fit_engine(x, job$g, job$family, job$covariance, settings$start,
                        settings$nstart, settings$maxit, settings$tol, settings$initmaxit,
                        weights = settings$weights, tree = settings$tree, seed = job$seed,
                        cache = settings$cache, sample_size = settings$sample_size,
                        table_only = isTRUE(settings$table_only))
    }
    for (w in fit_warnings(fit, settings$maxit)) warning(w, call. = FALSE)
    fit
  })
}

# The words of the warnings a selection's fit gives: a numerical stop or no
# convergence within maxit iterations, then its doubts (fit_doubts).
fit_warnings <- function(fit, maxit) {
  c(if (identical(fit$status, 4L)) numerical_stop_words
    else if (!fit$converged && !isTRUE(fit$boundary$stopped))
      sprintf("the EM algorithm did not converge within maxit = %d iterations", maxit),
    fit_doubts(fit))
}

# Runs the jobs serially or, on a cluster, in rounds of one job per worker;
# the progress line counts the models done (after each job serially, each
# round on a cluster).
run_jobs <- function(jobs, x, settings, cluster, progress) {
  counter <- progress_counter(progress, length(jobs))
  on.exit(counter$close())
  results <- vector("list", length(jobs))
  if (is.null(cluster)) {
    for (i in seq_along(jobs)) {
      results[[i]] <- select_job(jobs[[i]], x, settings)
      counter$step(i)
    }
  } else {
    size <- if (!progress) length(jobs) else length(cluster)
    for (first in seq(1L, length(jobs), by = size)) {
      idx <- first:min(first + size - 1L, length(jobs))
      results[idx] <- parallel::clusterApplyLB(cluster, jobs[idx], select_job, x, settings)
      counter$step(max(idx))
    }
  }
  results
}

# The default searches of a selection's models, made in one engine call
# for each family (engine_searches()) and kept in the selection's cache,
# where each model's fit takes its runs from (see engine_best()): the same
# runs each fit would make by itself, but at the same time on the pool,
# where on small data one model's search cannot fill it, and without the R
# code between their pieces. The normal searches are those of the normal
# models and of the wider families' nested normal fits (every g and
# structure of the grid); then, each from the nested fits before it, the t
# searches (of the t models and of the skew-t models' nested t fits), the
# skew-normal ones (likewise) and the skew-t ones. On more than batch_rows
# rows, where every E-step spreads over the pool itself, the fits make their
# searches one by one (with their progress lines); here the progress line
# says the search is under way. A model
# whose inputs cannot be made (a variable without spread, say) is left to
# its fit, which reports it.
batch_rows <- 4096L

batch_searches <- function(jobs, x, settings, progress = FALSE) {
  short <- min(settings$initmaxit, settings$maxit)
  if (settings$engine != "accelerated" || settings$start != "default" ||
      nrow(x) > batch_rows || nrow(x) > 2 * settings$sample_size ||
      !native_search("normal", short, list()) ||
      !scalable_cached(settings$cache, x, settings$weights))
    return(invisible(NULL))
  # the skew models' fits of narrower structures (narrower_nested_fit)
  # are searched with the models of the grid
  jobs <- c(jobs, narrower_jobs(jobs))
  # the (structure, g) of the models of the families given
  job_family <- vapply(jobs, function(job) job$family, "")
  job_model <- vapply(jobs, function(job) paste(job$covariance, job$g), "")
  models_of <- function(families, family) {
    take <- which(job_family %in% families)
    lapply(jobs[take[!duplicated(job_model[take])]], function(job) replace(job, "family", family))
  }
  cache_model_trees(jobs, x, settings)
  batch_partitions(jobs, x, settings)
  batch_family(models_of(names(mvmix_families), "normal"), x, settings, short, progress)
  batch_family(models_of(c("t", "skew-t"), "t"), x, settings, short, progress)
  # the skew-normal searches from the narrowest structures on, each
  # structure's after the one whose fit starts it
  skew_normal <- models_of(c("skew-normal", "skew-t"), "skew-normal")
  depth <- vapply(skew_normal, function(job) structure_depth(job$g, job$covariance), 0L)
  for (d in sort(unique(depth)))
    batch_family(skew_normal[depth == d], x, settings, short, progress)
  # (a one-component skew-t fit starts from its nested skew-normal fit moved
  # along the ridge, which its fit makes)
  batch_family(Filter(function(job) job$g > 1L, models_of("skew-t", "skew-t")), x, settings,
               short, progress)
  invisible(NULL)
}

# The skew-normal models of narrower structures whose fits start the skew
# models of the jobs (narrower_structure), and those of theirs, not among
# the jobs.
narrower_jobs <- function(jobs) {
  have <- vapply(jobs, function(job) paste(job$family, job$covariance, job$g), "")
  out <- list()
  todo <- Filter(function(job) job$family %in% c("skew-normal", "skew-t"), jobs)
  while (length(todo)) {
    job <- todo[[1L]]
    todo <- todo[-1L]
    dc <- narrower_structure(job$g, job$family, job$covariance)
    if (is.null(dc)) next
    extra <- replace(replace(job, "family", "skew-normal"), "covariance", dc)
    key <- paste(extra$family, extra$covariance, extra$g)
    if (key %in% have) next
    have <- c(have, key)
    out <- c(out, list(extra))
    todo <- c(todo, list(extra))
  }
  out
}

# The number of narrower structures before a skew model's (0 for one
# whose search no narrower fit starts).
structure_depth <- function(g, covariance) {
  dc <- narrower_structure(g, "skew-normal", covariance)
  if (is.null(dc)) 0L else 1L + structure_depth(g, dc)
}

# The searches of the models of one family (jobs) in one engine call, each
# kept in the cache unless it is there already.
batch_family <- function(jobs, x, settings, short, progress) {
  keys <- character()
  models <- list()
  for (job in jobs) {
    key <- runs_key(job$family, job$covariance, job$g,
                    selection_nstart(settings, job$family, x), settings$maxit,
                    settings$tol, settings$initmaxit, job$seed)
    if (!is.null(settings$cache[[key]])) next
    m <- tryCatch(job_search_input(job, x, settings), error = function(e) NULL)
    if (is.null(m)) next
    keys <- c(keys, key)
    models <- c(models, list(m))
  }
  if (!length(models)) return(invisible(NULL))
  if (progress) {
    line <- sprintf("searching %d %s models at once", length(models), jobs[[1L]]$family)
    cat("\r", line, sep = "")
    utils::flush.console()
    on.exit(cat("\r", strrep(" ", nchar(line)), "\r", sep = ""), add = TRUE)
  }
  found <- with_threads(settings$threads,
                        engine_searches(models, settings$weights, settings$maxit, settings$tol,
                                        short))
  for (i in seq_along(keys))
    if (!is.null(found[[i]])) assign(keys[i], found[[i]], envir = settings$cache)
  invisible(NULL)
}

# A model's default search as fit_engine() makes it for the job (from the
# same cache and streams): its nested fits, then its own search's input.
job_search_input <- function(job, x, settings) {
  cache <- settings$cache
  covariance <- job$covariance
  data <- model_data(x, settings$weights, covariance, cache)
  # a normal model has no nested fits, and its starts are its default
  # partitions, drawn from the partitions' own streams: its own stream
  # is not drawn from
  if (job$family == "normal")
    return(search_input(data$z, job$g, "normal", covariance, settings$weights, "default",
                        selection_nstart(settings, "normal", x), list(), settings$tree,
                        data$zp, job$seed, cache))
  nested <- nested_fits(data$z, settings$weights, job$g, job$family, covariance,
                        settings$nstart, settings$maxit, settings$tol, settings$initmaxit,
                        settings$tree, progress_ticker(FALSE), data$zp, job$seed, cache)
  with_stream(cached_model_stream(cache, job$seed, job$family, covariance, job$g), function()
    search_input(data$z, job$g, job$family, covariance, settings$weights, "default",
                 selection_nstart(settings, job$family, x),
                 nested_inputs(nested, job$family, job$g), settings$tree,
                 data$zp, job$seed, cache))
}

# The model-based trees that the default partitions of every g > 1 are cut
# from, where a selection has spherical models beside others: the trees of
# both kinds made in one engine call (at the same time on the pool, where
# known_partitions() would make them one after the other), and kept in the
# cache where it looks for them.
cache_model_trees <- function(jobs, x, settings) {
  cache <- settings$cache
  covariances <- unique(vapply(Filter(function(job) job$g > 1L, jobs),
                               function(job) job$covariance, ""))
  if (!"spherical" %in% covariances || all(covariances == "spherical") ||
      !is.null(cache[["model trees"]]) || !is.null(cache[["spherical model trees"]]))
    return(invisible(NULL))
  data <- tryCatch(model_data(x, settings$weights, "common", cache), error = function(e) NULL)
  if (is.null(data)) return(invisible(NULL))
  trees <- model_trees_both(data$zp, ward = start_trees(settings$tree)$ward)
  if (!is.null(trees[[1L]])) assign("model trees", trees[[1L]], envir = cache)
  if (!is.null(trees[[2L]])) assign("spherical model trees", trees[[2L]], envir = cache)
  invisible(NULL)
}

# The default partitions of every g of the selection made at once (see
# cache_default_partitions).
batch_partitions <- function(jobs, x, settings) {
  gs <- unique(vapply(jobs, function(job) job$g, 0L))
  spherical <- any(vapply(jobs, function(job) job$covariance == "spherical" && job$g > 1L, TRUE))
  data <- tryCatch(list(own = model_data(x, settings$weights, "common", settings$cache),
                        common = if (spherical)
                          model_data(x, settings$weights, "spherical", settings$cache)),
                   error = function(e) NULL)
  if (is.null(data)) return(invisible(NULL))
  w <- if (is.null(settings$weights)) rep(1, nrow(x)) else settings$weights
  # (for each number of starts the models use: the skew families' default
  # is not the others')
  for (nstart in unique(vapply(jobs, function(job) selection_nstart(settings, job$family, x),
                               0L)))
    cache_default_partitions(settings$cache, data$own$zp, data$common$z, w, gs, nstart,
                             settings$tree, jobs[[1L]]$seed)
}

# The number of starts a model of the family makes in the selection (its
# default on the selection's rows unless nstart was given).
selection_nstart <- function(settings, family, x, engine = "accelerated") {
  family_nstart(settings$nstart, family, nrow(x), engine)
}

# engine_scalable() of a selection's data, found once for all its models.
scalable_cached <- function(cache, x, weights) {
  cached(cache, "scalable", function() engine_scalable(x, weights))
}
