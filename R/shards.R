# Fits, selections and predictions on row shards (see mvmix_shards()): the
# rows stay on the workers. Each EM step sends the parameters to every
# worker, which returns the E-step's sufficient statistics of its rows; the
# master adds them in shard order and makes the M-step. That step map is
# handed to the engine, whose accelerated loop drives it exactly as it
# drives an in-process fit, so from the same start the two give the same
# iterations and the same parameters up to rounding.

# mvmix(shards, ...) lands here with mvmix()'s arguments as the user gave
# them, plus sample_size (rows gathered for the starts) and collect (bring
# the posterior probabilities and labels back into the fit). threads sets
# the thread count of every worker for this fit. A selection passes the
# sample of rows and its Ward tree it made once (.sample, .tree).
fit_sharded <- function(shards, g, family = "normal", covariance = "unrestricted",
                        start = "default", nstart = NULL, maxit = 1000L, tol = NULL,
                        initmaxit = NULL, engine = "accelerated", weights = NULL,
                        threads = NULL, progress = interactive(),
                        sample_size = shard_sample_size(shards), collect = FALSE,
                        call = sys.call(-1L), .sample = NULL, .tree = NULL) {
  if (!identical(engine[1L], "accelerated") && !identical(engine, c("accelerated", "classic")))
    stop("shards are fitted by the accelerated engine only ('engine' = \"accelerated\")",
         call. = FALSE)
  if (!engine_available())
    stop("fits on shards need the accelerated engine, which this build lacks", call. = FALSE)
  if (!is.null(weights))
    stop("'weights' are not available for shards (the rows stay on the workers)", call. = FALSE)
  family <- match_name(family, mvmix_families, "family")
  covariance <- match_name(covariance, mvmix_covariances, "covariance")
  if (missing(g)) stop("'g' (the number of components) is missing", call. = FALSE)
  g <- check_g(g, shards$n)
  if (!inherits(start, "mvmix")) {
    if (!is.character(start) || length(start) != 1L)
      stop("on shards, 'start' must be \"default\", \"kmeans\", \"hclust\", \"random\" or a fitted mvmix object (labels of every row are not gathered)",
           call. = FALSE)
    start <- match_name(start, c(default = 0L, kmeans = 1L, hclust = 2L, random = 3L), "start")
  }
  nstart <- check_nstart(nstart)
  maxit <- check_count(maxit, "maxit")
  tol <- check_tol(if (is.null(tol)) default_tol("accelerated") else tol)
  initmaxit <- check_count(if (is.null(initmaxit)) default_initmaxit("accelerated")
                           else initmaxit, "initmaxit", min = 0)
  threads <- check_threads(threads)
  sample_size <- check_count(sample_size, "sample_size")
  check_flag(collect, "collect")
  shard_check_alive(shards, seq_along(shards$rows))
  codes <- engine_codes(family, covariance)
  scaling <- shard_fit_scaling(shards, covariance)
  if (inherits(start, "mvmix")) {
    # (its variables checked against the shards' names, in their order)
    check_start_fit(start, matrix(0, 0L, shards$p, dimnames = list(NULL, shards$names)), g,
                    family)
    par <- standardise_par(extend_par(coef_par(start, covariance), family), scaling)
    par <- sample_skewness_start(shards, scaling, par, family, covariance, maxit, tol,
                                 sample_size)
    start_info <- list(method = "fit", nstart = 1L)
  } else {
    first <- shard_sample_fit(shards, scaling, g, family, covariance, start, nstart, maxit,
                              tol, initmaxit, sample_size, .sample, .tree)
    # the sample's fit is on the shards' standardised scale already
    par <- extend_par(coef_par(first, covariance), family)
    start_info <- list(method = start, nstart = first$start$nstart, sample_size = first$n,
                       sample_loglik = first$loglik +
                         loglik_shift(list(scale = scaling$scale, total = first$n)))
  }
  ticker <- progress_ticker(isTRUE(progress), loglik_shift(scaling))
  on.exit(ticker$close(), add = TRUE)
  ticker$label(sprintf("%s on %d shards", family, length(shards$rows)))
  worker_threads <- if (is.null(threads)) shards$threads_wanted else threads
  # threads given for this fit are the workers' for the fit only: after it
  # each goes back to the count it had
  if (!is.null(threads)) on.exit(shard_restore_threads(shards), add = TRUE)
  result <- shard_em(shards, codes[["family"]], codes[["covtype"]], par, maxit, tol, ticker,
                     worker_threads, scaling$scale)
  if (result$status >= 3L)
    stop(fit_error(sprintf("the fit of the %s mixture with %d component%s (%s covariance) on the shards failed: %s",
                           family, g, if (g > 1L) "s" else "", covariance,
                           engine_status_words(result$status)), result$status))
  fit_id <- shard_key("mvmix_fit")
  final <- shard_classify(shards, result$par, codes[["family"]], fit_id, collect)
  posterior <- if (collect) do.call(rbind, lapply(final, `[[`, "posterior"))
  entropy <- sum(vapply(final, `[[`, 0, "entropy"))
  fit <- new_engine_fit(result, scaling, family, covariance, n = shards$n,
                        variables = shards$names, posterior = posterior, entropy = entropy,
                        start = start_info,
                        control = list(maxit = maxit, tol = tol, initmaxit = initmaxit,
                                       sample_size = sample_size))
  fit$sizes <- stats::setNames(as.integer(Reduce(`+`, lapply(final, `[[`, "sizes"))),
                               as.character(seq_len(g)))
  fit$shards <- list(key = shards$key, rows = shards$rows, fit_id = fit_id)
  fit$call <- call
  if (!fit$converged)
    warning(sprintf("the EM algorithm did not converge within maxit = %d iterations", maxit),
            call. = FALSE)
  for (d in fit_doubts(fit)) warning(d, call. = FALSE)
  fit
}

# Rows gathered from the shards for the starts unless the caller says.
shard_sample_size <- function(shards) min(shards$n, 10000L)

# The standardisation of a fit, as the front end makes it for data in
# memory: the shards' centre and standard deviations, or for a spherical
# fit one scale for all variables (their geometric mean), so that a
# spherical scale matrix stays spherical.
shard_fit_scaling <- function(shards, covariance) {
  scaling <- shards$scaling
  if (identical(covariance, "spherical")) scaling$scale[] <- exp(mean(log(scaling$scale)))
  scaling
}

# Every reachable worker's thread count set back to the one it reported
# when the shards were made (a worker that cannot be reached is left).
shard_restore_threads <- function(shards) {
  live <- which(!shards$state$dead & !is.na(shards$threads))
  if (!length(live)) return(invisible())
  try(shard_request(shards, "threads", which = live,
                    shard_args = lapply(shards$threads, function(k) list(threads = k)),
                    what = "restoring the thread counts"), silent = TRUE)
  invisible()
}

# The EM loop over the shards: the engine's loop with the shards' step map,
# run as the front end runs one start in process (engine_runs): in chunks
# of engine_chunk iterations, stopping early where a skewness vector has
# run off to the boundary, the traces and counts of the chunks joined.
shard_em <- function(shards, family, covtype, par, maxit, tol, ticker, threads, scale) {
  shard_request(shards, "prepare", list(threads = threads, scale = unname(scale)),
                what = "preparing the fit")
  step <- function(par) {
    sums <- shard_sums(shards, family, covtype, par)
    .Call("mvmix_engine_mstep", sums, as.integer(family), as.integer(covtype), par,
          engine_control(), PACKAGE = "mvmix")
  }
  run <- function(par, iterations) {
    control <- engine_control(maxit = iterations, tol = tol, progress = ticker$callback,
                              min_size = 0.5)
    r <- .Call("mvmix_engine_fit_map", step, as.integer(family), as.integer(covtype), par,
               control, PACKAGE = "mvmix")
    if (r$status == 2L) signal_interrupt()
    if (length(r$trace) > r$iterations) r$trace <- r$trace[-1L]
    r
  }
  r <- list(par = par, loglik = -Inf, status = 1L, iterations = 0L, evaluations = 0L,
            trace = numeric())
  repeat {
    if (r$status != 1L || r$iterations >= maxit || isTRUE(r$boundary_stop)) break
    ticker$advance(r$iterations)
    r1 <- run(r$par, min(engine_chunk, maxit - r$iterations))
    r1$trace <- c(r$trace, r1$trace)
    r1$iterations <- r$iterations + r1$iterations
    r1$evaluations <- r$evaluations + r1$evaluations
    if (r1$status == 1L && !is.null(r1$par$delta) && any(skewness_size(r1$par) > skew_stop))
      r1$boundary_stop <- TRUE
    r <- r1
  }
  r
}

# The E-step sums of every shard at par, added in shard order.
shard_sums <- function(shards, family, covtype, par) {
  parts <- shard_request(shards, "sums",
                         list(family = as.integer(family), covtype = as.integer(covtype),
                              par = par),
                         what = "the E-step sums")
  total <- parts[[1L]]
  for (k in seq_along(parts)[-1L]) total <- total + parts[[k]]
  total
}

# Labels of every row at par, kept on the workers under the fit's id; the
# component sizes and the posterior entropy come back (and the posterior
# probabilities when collected).
shard_classify <- function(shards, par, family, fit_id, collect) {
  shard_request(shards, "classify",
                list(family = as.integer(family), par = par, fit_id = fit_id,
                     keep_posterior = FALSE, collect = collect),
                what = "the final labels")
}

# The starts: a random sample of sample_size rows (the same rows however the
# data are split: row numbers are drawn over the whole data), gathered from
# the shards already standardised, fitted in process from the front end's
# starts; the best of those fits starts the whole data. A selection gathers
# its sample (on the shards' own scale) and Ward's tree of it once for all
# its models.
shard_sample_fit <- function(shards, scaling, g, family, covariance, start, nstart, maxit,
                             tol, initmaxit, sample_size, sample = NULL, tree = NULL) {
  z <- if (is.null(sample))
    shard_gather_sample(shards, min(sample_size, shards$n), scaling$scale)
  else sample * rep(unname(shards$scaling$scale / scaling$scale), each = nrow(sample))
  if (nrow(z) <= g)
    stop(sprintf("a sample of %d rows is too small for %d components; raise 'sample_size'",
                 nrow(z), g), call. = FALSE)
  colnames(z) <- shards$names
  withCallingHandlers(
    fit_engine(z, g, family, covariance, start, nstart, maxit, tol, initmaxit, tree = tree),
    warning = function(w) invokeRestart("muffleWarning"))
}

# A normal or t fit starting a skew fit on the shards: the EM does not
# leave its skewness 0, so the skewness starts of its partition
# (skewness_starts_of_fit) are fitted on a gathered sample beside it, and
# the best of those sample fits, where it ends above the start itself on
# the sample, starts the whole data instead. par otherwise.
sample_skewness_start <- function(shards, scaling, par, family, covariance, maxit, tol,
                                  sample_size) {
  if (!at_zero_skewness(par, family)) return(par)
  z <- shard_gather_sample(shards, min(sample_size, shards$n), scaling$scale)
  pars <- c(list(par), skewness_starts_of_fit(z, NULL, par, family, covariance))
  if (length(pars) == 1L) return(par)
  runs <- engine_runs(z, NULL, family, covariance, pars, maxit, tol, short = 0L,
                      ticker = progress_ticker(FALSE))$continued
  best <- runs[[best_run(runs)]]
  at_start <- call_engine_estep(z, NULL, mvmix_families[[family]], par)$loglik
  if (usable_run(best) && best$loglik > at_start) best$par else par
}

shard_gather_sample <- function(shards, m, scale) {
  idx <- sort(sample.int(shards$n, m))
  ends <- cumsum(shards$rows)
  owner <- findInterval(idx, c(0L, ends), left.open = TRUE)
  local <- idx - c(0L, ends)[owner]
  which <- sort(unique(owner))
  args <- vector("list", length(shards$rows))
  for (k in which) args[[k]] <- list(index = local[owner == k], scale = unname(scale))
  parts <- shard_request(shards, "sample", which = which, shard_args = args,
                         what = "the rows of the starting sample")
  do.call(rbind, parts[which])
}

# mvmix_select(shards, ...) lands here: every model in turn on the shards
# (the shards' cluster does the work of each fit, so `parallel` has no use),
# each with the random stream it has in process; the table and the choice
# as in process.
select_sharded <- function(shards, g = 1:6, family = "normal",
                           covariance = c("common", "common-diagonal", "unrestricted",
                                          "diagonal", "spherical"),
                           start = "default", nstart = NULL, maxit = 1000L, tol = NULL,
                           initmaxit = NULL, engine = "accelerated", weights = NULL,
                           criterion = c("BIC", "ICL", "AIC"), keep_repaired = FALSE,
                           parallel = NULL, threads = NULL, progress = interactive(),
                           sample_size = shard_sample_size(shards), collect = FALSE,
                           call = sys.call(-1L)) {
  if (!is.null(parallel) && !isFALSE(parallel))
    stop("'parallel' does not apply to shards: their cluster fits every model", call. = FALSE)
  family <- match_name(family, mvmix_families, "family", several = TRUE)
  covariance <- match_name(covariance, mvmix_covariances, "covariance", several = TRUE)
  criterion <- match_name(criterion[1L], stats::setNames(1:3, c("BIC", "ICL", "AIC")),
                          "criterion")
  g <- check_g_grid(g, shards$n)
  if (!is.character(start) || length(start) != 1L)
    stop("'start' must be one of \"default\", \"kmeans\", \"hclust\", \"random\" when several models are fitted",
         call. = FALSE)
  start <- match_name(start, c(default = 0L, kmeans = 1L, hclust = 2L, random = 3L), "start")
  check_flag(keep_repaired, "keep_repaired")
  grid <- expand.grid(g = g, covariance = covariance, family = family,
                      stringsAsFactors = FALSE)[, c("family", "covariance", "g")]
  seed <- stream_seed()
  sample_size <- check_count(sample_size, "sample_size")
  sample <- shard_gather_sample(shards, min(sample_size, shards$n), shards$scaling$scale)
  tree <- if (start %in% c("default", "hclust") && any(g > 1L))
    ward_tree(standardise_data(sample, data_scaling(sample)), NULL)
  counter <- progress_counter(isTRUE(progress), nrow(grid))
  on.exit(counter$close())
  results <- vector("list", nrow(grid))
  for (i in seq_len(nrow(grid))) {
    stream <- model_stream(seed, grid$family[i], grid$covariance[i], grid$g[i])
    notes <- character()
    fit <- tryCatch(withCallingHandlers(
      with_stream(stream, function()
        fit_sharded(shards, grid$g[i], grid$family[i], grid$covariance[i], start = start,
                    nstart = nstart, maxit = maxit, tol = tol, initmaxit = initmaxit,
                    engine = engine, weights = weights, threads = threads, progress = FALSE,
                    sample_size = sample_size, collect = collect, call = NULL,
                    .sample = sample, .tree = tree)),
      warning = function(w) {
        notes <<- c(notes, conditionMessage(w))
        invokeRestart("muffleWarning")
      }),
      mvmix_fit_error = function(e) e)
    results[[i]] <- if (inherits(fit, "mvmix_fit_error"))
      list(fit = NULL, status = as.integer(fit$status), message = conditionMessage(fit))
    else {
      note <- paste(unique(notes), collapse = "; ")
      if (!fit$converged && !nzchar(note)) note <- fit$status_message
      list(fit = fit, status = fit$status, message = note)
    }
    counter$step(i)
  }
  selection_object(grid, results, call, criterion, keep_repaired)
}

# predict(fit, shards): labels, posterior probabilities or mixture densities
# of the shards' rows, computed on the workers. By default a list with one
# element per shard; gather = TRUE binds them in shard order.
predict_sharded <- function(object, shards, type = c("class", "posterior", "density"),
                            log = FALSE, gather = FALSE, ...) {
  type <- match.arg(type)
  check_flag(gather, "gather")
  cols <- shard_columns(object, shards)
  # the workers' rows are standardised by the shards' scaling, column by
  # column: the fit's parameters go to the same units in the fit's order
  scaling <- shards$scaling
  fit_scaling <- list(center = scaling$center[cols], scale = scaling$scale[cols],
                      total = scaling$total)
  par <- standardise_par(coef_par(object, object$covariance), fit_scaling)
  family <- mvmix_families[[object$family]]
  out <- NULL
  if (type == "class" && identical(object$shards$key, shards$key)) {
    out <- shard_request(shards, "fetch", list(what = "labels", fit_id = object$shards$fit_id),
                         what = "the fit's labels")
    if (any(vapply(out, is.null, TRUE))) out <- NULL
  }
  if (is.null(out))
    out <- shard_request(shards, "predict",
                         list(family = as.integer(family), par = par, type = type,
                              scale = unname(scaling$scale),
                              columns = if (!identical(cols, seq_len(shards$p))) cols),
                         what = sprintf("prediction (%s)", type))
  if (type == "density") {
    shift <- -sum(log(fit_scaling$scale))
    out <- lapply(out, function(d) if (log) d + shift else exp(d + shift))
  }
  if (type == "posterior")
    out <- lapply(out, function(m) {
      colnames(m) <- names(object$prop)
      m
    })
  names(out) <- paste0("shard", seq_along(out))
  if (!gather) return(out)
  if (type == "posterior") do.call(rbind, unname(out)) else unlist(out, use.names = FALSE)
}

# The shards' columns that hold the fit's variables, in the fit's order, as
# prediction_data() takes them from data in memory: by name where the shards
# have every variable of the fit (other columns are left out), otherwise by
# position where they have as many columns as the fit has variables.
shard_columns <- function(object, shards) {
  vars <- rownames(object$mu)
  have <- if (is.null(shards$names)) character(shards$p) else shards$names
  cols <- fit_columns(vars, have, object$p, "shards' columns", named = !is.null(shards$names))
  if (is.null(cols))
    stop(sprintf("the shards' variables (%s) are not the fit's (%s)",
                 paste(shards$names, collapse = ", "), paste(vars, collapse = ", ")),
         call. = FALSE)
  cols
}
