# mvmix(): one mixture model fitted by EM. By default the accelerated
# fitting engine fits the standardised data from many starts (R/fit_engine
# in this file); engine = "classic" fits through the original routines from
# one or several starting partitions, keeping the fit with the largest
# log-likelihood.

mvmix <- function(x, g, family = "normal", covariance = "unrestricted",
                  start = "default", nstart = NULL, maxit = 1000L, tol = NULL,
                  initmaxit = NULL, engine = c("accelerated", "classic"), weights = NULL,
                  threads = NULL, progress = interactive(), sample_size = NULL, ...) {
  check_flag(progress, "progress")
  if (inherits(x, "mvmix_shards"))
    return(fit_sharded(x, g = g, family = family, covariance = covariance, start = start,
                       nstart = nstart, maxit = maxit, tol = tol, initmaxit = initmaxit,
                       engine = engine, weights = weights, threads = threads,
                       progress = progress,
                       sample_size = if (is.null(sample_size)) shard_sample_size(x)
                                     else sample_size, ...))
  if (...length())
    stop(sprintf("unused argument%s %s", if (...length() > 1L) "s" else "",
                 paste(names(list(...)), collapse = ", ")), call. = FALSE)
  call <- match.call()
  engine <- match_name(engine[1L], c(accelerated = 1L, classic = 2L), "engine")
  family <- match_name(family, mvmix_families, "family")
  covariance <- match_name(covariance, mvmix_covariances, "covariance")
  xm <- as_data_matrix(x)
  if (missing(g)) stop("'g' (the number of components) is missing", call. = FALSE)
  g <- check_g(g, nrow(xm))
  weights <- check_weights(weights, nrow(xm))
  if (engine == "classic" && !is.null(weights))
    stop("'weights' need the accelerated engine; engine = \"classic\" fits unweighted data only",
         call. = FALSE)
  if (!is.null(weights) && !engine_available())
    stop("'weights' need the accelerated engine, which this build lacks", call. = FALSE)
  start <- check_start(start, nrow(xm), g, xm, family, engine)
  nstart <- check_nstart(nstart)
  maxit <- check_count(maxit, "maxit")
  tol <- check_tol(if (is.null(tol)) default_tol(engine) else tol)
  initmaxit <- check_count(if (is.null(initmaxit)) default_initmaxit(engine) else initmaxit,
                           "initmaxit", min = 0)
  threads <- check_threads(threads)
  sample_size <- check_sample_size(sample_size)
  show <- progress
  # (past this check the accelerated engine can standardise the data:
  # engine_scalable() is then engine_available())
  if (engine != "classic") check_huge_spread(xm, weights)
  fit <- run_with_threads(threads, work = fit_work(nrow(xm), g, ncol(xm), family), {
    if (engine == "classic" || !engine_available()) {
      if (is.character(start) && start == "default") start <- "kmeans"
      if (inherits(start, "mvmix")) stop("'start' = a fit needs the accelerated engine", call. = FALSE)
      fit_mixture(xm, g, family, covariance, start,
                  family_nstart(nstart, family, nrow(xm), "classic"), maxit, tol, initmaxit,
                  progress = show && interactive())
    } else {
      fit_engine(xm, g, family, covariance, start, nstart, maxit, tol, initmaxit,
                 weights = weights, progress = show, sample_size = sample_size)
    }
  })
  fit$call <- call
  if (identical(fit$status, 4L))
    warning(numerical_stop_words, call. = FALSE)
  else if (!fit$converged && !isTRUE(fit$boundary$stopped))
    warning(sprintf("the EM algorithm did not converge within maxit = %d iterations%s",
                    maxit, if (maxit <= 20L && fit$engine == "classic")
                             " (convergence is tested from iteration 20 on)" else ""),
            call. = FALSE)
  for (d in fit_doubts(fit)) warning(d, call. = FALSE)
  fit
}

# The default strategy on large data searches its starts on a random sample
# of this many rows (see fit_from_sample), where the data have more than
# twice as many.
default_sample_size <- 50000L

check_sample_size <- function(sample_size) {
  if (is.null(sample_size)) return(default_sample_size)
  if (identical(sample_size, Inf)) return(Inf)
  check_count(sample_size, "sample_size")
}

default_tol <- function(engine) if (engine == "classic") 1e-6 else 1e-9
default_initmaxit <- function(engine) if (engine == "classic") 10L else 20L

# The number of starts a model of the family makes on n rows where nstart
# is not given (NULL): more partitions for the skew families on the engine
# on data of up to many_starts_rows rows, where their likelihoods have many
# more local maxima (each partition's skewness starts lead to one of them)
# and a start costs little. Over 100 default fits of five data sets of
# 145-272 rows (g = 2-3, five structures, both skew families), 5 k-means
# starts ended more than 1 below the best fit found in 18, 20 in 6; the
# fit took up to 1.5 times as long (milliseconds). On more rows every start
# costs its E-steps on all of them (a skew-normal fit of 20,000 rows took
# 4.3 s with 20 against 3.0 s with 5). Nested normal and t fits keep their
# own default.
many_starts_rows <- 10000L
default_nstart <- function(family, n, engine = "accelerated") {
  if (engine == "accelerated" && family %in% c("skew-normal", "skew-t") && n <= many_starts_rows)
    20L
  else 5L
}
family_nstart <- function(nstart, family, n, engine = "accelerated") {
  if (is.null(nstart)) default_nstart(family, n, engine) else nstart
}
check_nstart <- function(nstart) if (is.null(nstart)) NULL else check_count(nstart, "nstart")

# A start method name, a vector of labels checked against n and g, or (for
# the accelerated engine) a fitted mixture of the same g and variables.
check_start <- function(start, n, g, x = NULL, family = NULL, engine = "accelerated") {
  if (inherits(start, "mvmix")) {
    if (engine == "classic")
      stop("'start' may be a fit only with the accelerated engine", call. = FALSE)
    if (!is.null(x)) check_start_fit(start, x, g, family)
    return(start)
  }
  if (is.character(start) && length(start) == 1L)
    return(match_name(start, c(default = 0L, kmeans = 1L, hclust = 2L, random = 3L), "start"))
  if (is.null(start) || is.character(start))
    stop("'start' must be \"default\", \"kmeans\", \"hclust\", \"random\", a vector of labels 1..g or a fitted mvmix object",
         call. = FALSE)
  check_labels(start, n, g, engine)
}

# A fit given as start must have the same number of components and
# variables, and a family nested in the one fitted.
check_start_fit <- function(fit, x, g, family) {
  if (fit$g != g)
    stop(sprintf("the 'start' fit has %d components, but g = %d", fit$g, g), call. = FALSE)
  if (fit$p != ncol(x))
    stop(sprintf("the 'start' fit has %d variables, but the data have %d", fit$p, ncol(x)),
         call. = FALSE)
  # its parameters are taken variable by variable: the same names in the
  # same order (where the data have names: a sharded fit's columns are
  # numbered)
  vars <- rownames(fit$mu)
  if (!is.null(vars) && !is.null(colnames(x)) && !identical(vars, colnames(x)))
    stop(sprintf("the 'start' fit is of the variables %s, but the data's are %s",
                 paste(vars, collapse = ", "), paste(colnames(x), collapse = ", ")),
         call. = FALSE)
  if (!(fit$family %in% nested_families(family)))
    stop(sprintf("a %s fit cannot start a %s fit (its family must be nested in %s: %s)",
                 fit$family, family, family, paste(nested_families(family), collapse = ", ")),
         call. = FALSE)
  invisible(TRUE)
}

# Case weights: NULL, or non-negative finite numbers, one per row, not all zero.
check_weights <- function(weights, n) {
  if (is.null(weights)) return(NULL)
  if (!is.numeric(weights) || !is.null(dim(weights)) && length(dim(weights)) > 1L &&
      !all(dim(weights)[-1L] == 1L))
    stop("'weights' must be a numeric vector, one weight per observation", call. = FALSE)
  weights <- as.double(weights)
  if (length(weights) != n)
    stop(sprintf("'weights' has %d values, but the data have %d observations",
                 length(weights), n), call. = FALSE)
  if (anyNA(weights) || any(!is.finite(weights)))
    stop("'weights' must be finite (no missing values)", call. = FALSE)
  if (any(weights < 0)) stop("'weights' must not be negative", call. = FALSE)
  if (!any(weights > 0)) stop("'weights' are all zero", call. = FALSE)
  if (sum(weights > 0) < 2L)
    stop(sprintf("'weights' are positive for one observation only (row %d): the weighted data have no spread",
                 which(weights > 0)), call. = FALSE)
  # the others' weights lost in rounding beside the largest: to the
  # precision of doubles the weighted data are that one row
  top <- which.max(weights)
  if (sum(weights[-top]) <= .Machine$double.eps * weights[top])
    stop(sprintf("'weights' of the other observations are negligible beside that of row %d (%g): the weighted data have no spread",
                 top, weights[top]), call. = FALSE)
  weights
}

check_threads <- function(threads) {
  if (is.null(threads)) NULL else check_thread_count(threads)
}

# Evaluates expr with the pool's thread count set for this call (restored
# on exit); NULL: getOption("mvmix.threads"), or the pool as it is -
# except for small fits (work = rows x components x variables x a family's
# cost per density below serial_work), whose E-steps are too short for the
# pool's hand-over to pay: those run on one thread. Results never depend on
# the number of threads.
#
# Samples of fewer than threaded_rows rows are never cut into row tasks
# (every row loop is serial whatever the count); there the pool only makes
# a default search's independent runs at once, one run per task, whose
# hand-over is paid once per run, not per E-step: fit_work is Inf.
run_with_threads <- function(threads, expr, work = Inf) {
  if (is.null(threads) && is.null(getOption("mvmix.threads")) && work < serial_work)
    threads <- 1L
  with_threads(threads, expr)
}

serial_work <- 1e5

threaded_rows <- 4096

fit_work <- function(n, g, p, family) {
  if (n < threaded_rows) return(Inf)
  n * g * p * switch(family, normal = 1, t = 1, "skew-normal" = 2, "skew-t" = 10)
}

# Data whose spread overflows double precision cannot be standardised; they
# go through the classic routines, which report what fails.
engine_scalable <- function(x, weights) {
  engine_available() && !any(overflowing(data_scaling(x, weights)))
}

# The variables of a data_scaling() whose mean or standard deviation
# overflows.
overflowing <- function(scaling) !is.finite(scaling$scale) | !is.finite(scaling$center)

# Fits from every starting partition and keeps the successful fit with the
# largest log-likelihood. Restarts whose routine failed are reported in a
# warning; when every one failed the failure is an error.
fit_mixture <- function(x, g, family, covariance, start, nstart, maxit, tol, initmaxit,
                        progress = FALSE) {
  # (the same warning as the engine's; data that overflow are left to the
  # routines)
  tryCatch(check_collinear(standardise(x), NULL, colnames(x)), error = function(e) NULL)
  partitions <- starting_partitions(x, g, start, nstart)
  nfit <- length(partitions)
  bar <- if (progress && nfit > 3L) utils::txtProgressBar(max = nfit, style = 3) else NULL
  if (!is.null(bar)) on.exit(close(bar))
  best <- NULL
  loglik <- rep(NA_real_, nfit)
  status <- integer(nfit)
  for (i in seq_len(nfit)) {
    r <- call_vardofit1(x, g, mvmix_families[[family]], mvmix_covariances[[covariance]],
                        partitions[[i]], maxit, tol, initmaxit)
    status[i] <- r$status
    if (!status_failed(r$status)) {
      loglik[i] <- r$loglik
      if (is.null(best) || isTRUE(r$loglik > best$loglik) ||
          (is.na(best$loglik) && !is.na(r$loglik))) best <- r
    }
    if (!is.null(bar)) utils::setTxtProgressBar(bar, i)
  }
  failed <- status_failed(status)
  what <- sprintf("%s mixture with %d component%s (%s covariance)", family, g,
                  if (g > 1L) "s" else "", covariance)
  if (all(failed))
    stop(fit_error(sprintf("the fit of the %s failed: %s (status %d)", what,
                           status_words(status[1]), status[1]), status[1]))
  if (any(failed))
    warning(sprintf("%d of %d starts of the %s failed: %s", sum(failed), nfit, what,
                    paste(unique(sprintf("%s (status %d)", status_words(status[failed]),
                                         status[failed])), collapse = "; ")),
            call. = FALSE)
  if (!is.finite(best$loglik))
    stop(sprintf("the fit of the %s gave a log-likelihood of %s", what, best$loglik),
         call. = FALSE)
  degenerate_classic_warning(best, ncol(x), g)
  new_mvmix(best, x, family, covariance,
            start = list(method = if (is.character(start)) start else "labels",
                         nstart = nfit, loglik = loglik, status = status))
}

# The classic routines report a fit whose component lost every observation,
# or whose scale matrix is singular, as any other; the log-likelihood is
# then not that of a mixture of g proper densities. A warning says so,
# naming the components.
degenerate_classic_warning <- function(r, p, g) {
  sigma <- array(r$sigma, c(p, p, g))
  singular <- vapply(seq_len(g), function(k) {
    s <- matrix(sigma[, , k], p, p)
    !all(is.finite(s)) || is.null(tryCatch(chol(s), error = function(e) NULL))
  }, TRUE)
  empty <- !(r$prop > 0)
  say <- function(k, what)
    warning(sprintf("the classic fit's component%s %s %s", if (sum(k) > 1L) "s" else "",
                    paste(which(k), collapse = ", "), what), call. = FALSE)
  if (any(empty))
    say(empty, "ended empty (no weight): the fit has fewer than g components")
  if (any(singular & !empty))
    say(singular & !empty, paste("ended with a singular scale matrix: the log-likelihood is",
                                 "not that of a proper density"))
  invisible(NULL)
}

# Which of a classic fit's degrees of freedom are at the bounds of the
# routines' range, dof_bounds (-1 the lower, 1 the upper, else 0), as an
# engine fit records them, so that print and the warnings name them alike.
classic_dof_bound <- function(dof, comps) {
  stats::setNames(ifelse(dof <= dof_bounds[["lower"]] * (1 + 1e-9), -1L,
                         ifelse(dof >= dof_bounds[["upper"]] * (1 - 1e-9), 1L, 0L)), comps)
}

# Shapes the arrays of a successful vardofit1 call into a fit object, with
# parameters named by the data's variables and the component numbers.
new_mvmix <- function(r, x, family, covariance, start) {
  n <- nrow(x); p <- ncol(x); g <- r$g
  vars <- colnames(x)
  comps <- as.character(seq_len(g))
  has_dof <- family %in% c("t", "skew-t")
  has_delta <- family %in% c("skew-normal", "skew-t")
  iterations <- if (r$status == 1L) r$maxit else sum(r$lk != 0)
  posterior <- matrix(r$tau, n, g, dimnames = list(rownames(x), comps))
  classification <- r$clust
  names(classification) <- rownames(x)
  structure(list(
    call = NULL,
    family = family,
    covariance = covariance,
    g = g, n = n, p = p,
    prop = stats::setNames(r$prop, comps),
    mu = matrix(r$mu, p, g, dimnames = list(vars, comps)),
    sigma = array(r$sigma, c(p, p, g), dimnames = list(vars, vars, comps)),
    dof = if (has_dof) stats::setNames(r$dof, comps),
    delta = if (has_delta) matrix(r$delta, p, g, dimnames = list(vars, comps)),
    posterior = posterior,
    classification = classification,
    loglik = r$loglik,
    loglik_trace = r$lk[seq_len(iterations)],
    df = as.integer(round((r$aic + 2 * r$loglik) / 2)),
    AIC = r$aic,
    BIC = r$bic,
    ICL = r$bic + 2 * posterior_entropy(posterior),
    uncertainty = posterior_uncertainty(posterior),
    iterations = iterations,
    converged = r$status == 0L,
    status = r$status,
    status_message = status_words(r$status),
    evaluations = NA_integer_,
    engine = "classic",
    repaired = data.frame(component = character(), variable = character(),
                          stringsAsFactors = FALSE),
    boundary = list(dof = if (has_dof) classic_dof_bound(r$dof, comps), skewness = NULL),
    weights = NULL,
    start = start,
    control = list(maxit = r$maxit, tol = r$tol, initmaxit = r$initmaxit),
    data = x
  ), class = "mvmix")
}

# ---------------------------------------------------------------------------
# The accelerated engine's default fit

# How many of the short runs are continued to convergence.
engine_continued <- 3L

# Whether every one of them is continued to convergence, or only the best
# after a further piece: normal fits converge in tens of iterations, where
# a run that climbs slowly after its short run can still end highest; the
# other families' runs cost many more E-steps.
continue_all <- function(family) family == "normal"

# Fits one model with the engine: data standardised, starts from
# default_starts() (and the fits of nested families for the default
# strategy), short runs of initmaxit iterations from every start, the best
# few continued to convergence, parameters and criteria transformed back.
# The default partitions (k-means and random) are drawn from the stream of
# the partitions at g, partition_stream(seed, g), and kept in cache for the
# other models of the same data; the random parts of the other strategies
# draw from the family's own stream, model_stream(seed, family, covariance,
# g); seed is one draw of the session's generator unless given (a
# selection gives its own): so the normal fit inside a t fit is the normal
# fit mvmix() or mvmix_select() makes from the same seed, and the t fit
# is at least as good.
fit_engine <- function(x, g, family, covariance, start, nstart, maxit, tol, initmaxit,
                       weights = NULL, progress = FALSE, tree = NULL, seed = NULL,
                       cache = NULL, sample_size = Inf, table_only = FALSE) {
  if (is.null(seed)) seed <- stream_seed()
  if (is.null(cache)) cache <- new.env(parent = emptyenv())
  if (identical(start, "default") && nrow(x) > 2 * sample_size) {
    fit <- fit_from_sample(x, g, family, covariance, nstart, maxit, tol, initmaxit,
                           weights, progress, seed, cache, sample_size)
    if (!is.null(fit)) return(fit)
  }
  in_stream <- function(fam, fun)
    with_stream(cached_model_stream(cache, seed, fam, covariance, g), fun)
  inputs <- model_data(x, weights, covariance, cache)
  scaling <- inputs$scaling
  z <- inputs$z
  zp <- inputs$zp
  for (note in inputs$collinear) warning(note, call. = FALSE)
  ticker <- progress_ticker(progress, loglik_shift(scaling))
  on.exit(ticker$close(), add = TRUE)
  nested <- list()
  if (inherits(start, "mvmix")) {
    par <- standardise_par(extend_par(coef_par(start, covariance), family), scaling)
    pars <- c(list(par), skewness_starts_of_fit(z, weights, par, family, covariance))
    runs <- engine_runs(z, weights, family, covariance, pars, maxit, tol,
                        short = 0L, ticker = ticker)
    method <- "fit"
  } else {
    if (identical(start, "default") && family != "normal")
      nested <- nested_fits(z, weights, g, family, covariance, nstart, maxit, tol, initmaxit,
                            tree, ticker, zp, seed, cache)
    runs <- in_stream(family, function()
      engine_best(z, weights, g, family, covariance, start, nstart, maxit, tol,
                  initmaxit, nested_inputs(nested, family, g), tree, ticker,
                  keep_all = TRUE, zp = zp, seed = seed, cache = cache))
    method <- if (is.character(start)) start else "labels"
  }
  fits <- runs$continued
  if (g == 1L && family %in% c("skew-normal", "skew-t"))
    fits <- runs_on_ridge(fits, z, weights, family, covariance,
                          family == "skew-normal" && identical(start, "default"),
                          initmaxit, tol)
  fits <- c(fits, runs_from_nested(fits, nested, z, weights, family, covariance, maxit, tol,
                                   ticker, clean_first(family, g)))
  fit_from_runs(fits, runs, x, z, weights, scaling, g, family, covariance, method,
                family_nstart(nstart, family, nrow(z)), maxit, tol, initmaxit, table_only,
                inputs$collinear)
}

# The fit object from a model's runs (fits: the runs it chooses from; runs:
# the search's result, for its counts of starts): the best usable one (a
# clean one first where clean_first()), with its posterior probabilities;
# an error of class mvmix_fit_error where no run is usable, which names
# the collinear variables (collinear: check_collinear()'s warnings) where
# the data have them, since they are then the likely cause.
fit_from_runs <- function(fits, runs, x, z, weights, scaling, g, family, covariance, method,
                          nstart, maxit, tol, initmaxit, table_only = FALSE,
                          collinear = character()) {
  status <- vapply(fits, function(r) as.integer(r$status), 0L)
  failed <- !vapply(fits, usable_run, TRUE)
  if (all(failed))
    stop(fit_error(sprintf("the fit of the %s mixture with %d component%s (%s covariance) failed: every start failed (%s)%s",
                           family, g, if (g > 1L) "s" else "", covariance,
                           paste(unique(engine_status_words(status)), collapse = "; "),
                           if (length(collinear))
                             paste0("; ", paste(sub(":.*", "", collinear), collapse = "; "))
                           else ""),
                   status[1L]))
  best <- fits[[best_run(fits, clean_first(family, g))]]
  e <- call_engine_estep(z, weights, mvmix_families[[family]], best$par)
  above <- repaired_run_above(fits, best, scaling, colnames(x))
  if (table_only)
    return(new_engine_fit(best, scaling, family, covariance, n = nrow(x),
                          variables = colnames(x), weights = weights, posterior = e$posterior,
                          start = list(repaired_above = above), table_only = TRUE))
  # Starts that ended with an empty component or a numerical failure are
  # dropped; the fit records (and print reports) how many and why.
  dropped <- list(count = runs$short_failed + sum(failed), of = runs$nstarts,
                  reasons = unique(c(runs$short_reasons, engine_status_words(status[failed]))))
  ll <- vapply(fits, function(r) if (usable_run(r)) r$loglik else NA_real_, 0)
  new_engine_fit(best, scaling, family, covariance, n = nrow(x),
                 variables = colnames(x), data = x, weights = weights,
                 posterior = e$posterior, rownames = rownames(x),
                 start = list(method = method, nstart = nstart,
                              loglik = ll + loglik_shift(scaling), status = status,
                              starts = runs$nstarts, dropped = dropped,
                              repaired_above = above),
                 control = list(maxit = maxit, tol = tol, initmaxit = initmaxit))
}

# The best run is chosen among those without a repaired scale matrix, since
# a repaired component is usually a spurious one collapsing onto a few rows
# (at most p + 1 of them, or rows that are all the same). A repaired run
# far above it whose repaired components are large and keep some spread is
# another matter: a group of many rows in which a variable is constant (a
# saturated or floored channel), which the returned fit can only cut across
# or merge. The highest such run above the best by more than 1 (and 1e-6
# relative): its log-likelihood (on the user's scale), the gain, and its
# repaired components' sizes (of the total weight) and variables; NULL
# where there is none.
repaired_run_above <- function(fits, best, scaling, variables) {
  if (length(best$repaired)) return(NULL)
  p <- length(variables)
  margin <- max(1, 1e-6 * abs(best$loglik))
  repairs <- function(r) {
    comps <- unique(r$repaired[, 1L])
    list(sizes = r$par$prop[comps] * scaling$total,
         variables = lapply(comps, function(k) variables[r$repaired[r$repaired[, 1L] == k, 2L]]))
  }
  candidate <- function(r) {
    if (!usable_run(r) || !length(r$repaired) || !(r$loglik > best$loglik + margin))
      return(FALSE)
    d <- repairs(r)
    all(d$sizes > p + 1) && all(lengths(d$variables) < p)
  }
  ok <- which(vapply(fits, candidate, TRUE))
  if (!length(ok)) return(NULL)
  r <- fits[[ok[which.max(vapply(fits[ok], function(f) f$loglik, 0))]]]
  c(list(loglik = r$loglik + loglik_shift(scaling), gain = r$loglik - best$loglik), repairs(r))
}

# The data every model of the same data and structure fits on
# (standardised_inputs(): the standardised data z, the data zp the
# partitions are formed on, the collinearity warnings) and their scaling,
# made once per cache after the check of every variable's spread.
model_data <- function(x, weights, covariance, cache) {
  scaling <- cached_scaling(cache, x, weights, covariance)
  check_spread(x, scaling, weights)
  inputs <- cached(cache, paste("standardised", covariance == "spherical"), function()
    standardised_inputs(x, weights, covariance, scaling))
  c(inputs, list(scaling = scaling))
}

# The fits of the families nested in `family` that start its default
# search: each its own default search (made, or found in cache) from the
# nested fits before it, in its own stream; a one-component skew-normal fit
# is moved along the ridge (nested_on_ridge). Returns them named by family;
# for a skew family also the skew-normal fit of the next narrower structure
# (see narrower_nested_fit), continued in this structure where it is above
# the skew-normal search's fit (continued_above), and so is the model's fit
# (runs_from_nested).
nested_fits <- function(z, weights, g, family, covariance, nstart, maxit, tol, initmaxit,
                        tree, ticker, zp, seed, cache) {
  nested <- list()
  narrower <- narrower_nested_fit(z, weights, g, family, covariance, nstart, maxit, tol,
                                  initmaxit, tree, ticker, zp, seed, cache)
  if (!is.null(narrower)) nested[[narrower_nested_name]] <- narrower
  for (nf in setdiff(nested_families(family), family)) {
    r <- with_stream(cached_model_stream(cache, seed, nf, covariance, g), function()
      engine_best(z, weights, g, nf, covariance, "default", nstart, maxit, tol, initmaxit,
                  nested_inputs(nested, nf, g), tree, ticker, zp = zp, seed = seed,
                  cache = cache))
    if (nf == "skew-normal")
      r <- continued_above(r, nested[[narrower_nested_name]], z, weights, nf, covariance, maxit,
                           tol, ticker)
    if (!is.null(r) && g == 1L && nf == "skew-normal")
      r <- nested_on_ridge(r, z, weights, covariance, initmaxit, tol)
    if (!is.null(r)) nested[[nf]] <- r
  }
  nested
}

# The default strategy on large data: its starts, short runs and nested fits
# on a random sample of m rows (drawn from a stream of the seed alone, so
# every model of a selection has the same sample), the sample's best fit
# then continued on all rows. On data of many times m rows this costs a
# fraction of the search on all rows, and the sample's maximum is near the
# whole data's. So that a fit is never below the fits of its nested
# families on the same rows, those are made the same way (once per
# selection: kept in cache) and, where one ends above the continued fit, the
# fit is continued from it too and the better kept. NULL when the sample
# cannot be fitted (a variable constant on it, say): the search then runs
# on all rows.
fit_from_sample <- function(x, g, family, covariance, nstart, maxit, tol, initmaxit, weights,
                            progress, seed, cache, m) {
  rows <- with_stream(partition_stream(seed, 0L, 2L, cache), function()
    sort(sample.int(nrow(x), m)))
  w <- if (!is.null(weights)) weights[rows]
  if (!is.null(w) && !any(w > 0)) return(NULL)
  inner <- cached(cache, "sample", function() new.env(parent = emptyenv()))
  first <- tryCatch(withCallingHandlers(
    fit_engine(x[rows, , drop = FALSE], g, family, covariance, "default", nstart, maxit, tol,
               initmaxit, weights = w, progress = progress, seed = seed, cache = inner),
    warning = function(w) invokeRestart("muffleWarning")),
    error = function(e) NULL)
  if (is.null(first)) return(NULL)
  whole <- function(start)
    fit_engine(x, g, family, covariance, start, nstart, maxit, tol, initmaxit,
               weights = weights, progress = progress, seed = seed)
  fit <- whole(first)
  whole_key <- function(fam) sprintf("whole fit %s %s %d", fam, covariance, g)
  for (nf in setdiff(nested_families(family), family)) {
    inner_fit <- cached(cache, whole_key(nf), function() {
      f <- fit_from_sample(x, g, nf, covariance, nstart, maxit, tol, initmaxit, weights,
                           progress, seed, cache, m)
      if (!is.null(f)) fit_start_only(f)
    })
    if (!is.null(inner_fit) && inner_fit$loglik > fit$loglik) {
      other <- tryCatch(whole(inner_fit), error = function(e) NULL)
      if (!is.null(other) && other$loglik > fit$loglik) fit <- other
    }
  }
  fit$start$method <- "default"
  fit$start$sample_size <- m
  fit$start$sample_loglik <- first$loglik
  # kept for the wider families of a selection, which start from it
  cached(cache, whole_key(family), function() fit_start_only(fit))
  fit
}

# What a fit given as start needs of it (parameters, family, log-likelihood):
# the posterior probabilities and data of a large fit are not kept.
fit_start_only <- function(fit) {
  structure(fit[intersect(names(fit), c("prop", "mu", "sigma", "delta", "dof", "family",
                                        "g", "p", "loglik"))],
            class = "mvmix")
}

# The runs continued are those of the best short runs; a nested family's
# fit (itself a start) may have been ranked below them after its short run
# and the best of them may end below it (or be barred, having a repaired
# scale matrix). So that the fit is never below a nested fit, each nested
# fit whose parameters (extended to the family) are above the best run is
# continued to convergence too; these extra runs are returned.
runs_from_nested <- function(runs, nested, z, weights, family, covariance, maxit, tol, ticker,
                             clean) {
  if (!length(nested)) return(list())
  lead <- runs[[best_run(runs, clean)]]
  floor_ll <- if (usable_run(lead)) lead$loglik else -Inf
  extra <- lapply(nested, function(fit)
    continued_if_above(fit$par, floor_ll, z, weights, family, covariance, maxit, tol, ticker))
  unname(Filter(Negate(is.null), extra))
}

# The run continued to convergence in the family and structure given from
# par (a nested fit's, extended to the family) where par is above floor_ll
# (by more than tol relative); NULL where it is not, or the run is not usable.
continued_if_above <- function(par, floor_ll, z, weights, family, covariance, maxit, tol,
                               ticker) {
  par <- extend_par(par, family)
  e <- call_engine_estep(z, weights, mvmix_families[[family]], par)
  if (!(e$status == 0L && is.finite(e$loglik) &&
        e$loglik > floor_ll + tol * (1 + abs(floor_ll)))) return(NULL)
  r <- engine_runs(z, weights, family, covariance, list(par), maxit, tol, short = 0L,
                   ticker = ticker)$continued[[1L]]
  if (usable_run(r)) r
}

# The nested fits that start a family's fit: those of its nested families,
# and for a one-component skew-normal fit its narrower structure's (with
# more components that one is continued beside the search instead, see
# narrower_nested_fit).
nested_inputs <- function(nested, family, g) {
  nested[intersect(names(nested), c(nested_families(family),
                                    if (family == "skew-normal" && g == 1L)
                                      narrower_nested_name))]
}

# The parameters of a fit in the list form of the engine, the scale
# matrices brought to the given structure.
coef_par <- function(fit, covariance) {
  S <- array(fit$sigma, dim(fit$sigma))
  par <- list(prop = as.vector(fit$prop), mu = unname(as.matrix(fit$mu)),
              sigma = structure_sigma(S, as.vector(fit$prop), covariance))
  if (!is.null(fit$delta)) par$delta <- unname(as.matrix(fit$delta))
  if (!is.null(fit$dof)) par$dof <- as.vector(fit$dof)
  par
}

# The default strategy for one model from its starts: a short run from every
# start, the best engine_continued continued to convergence. Returns the
# continued runs (keep_all) or, for a nested fit, list(par, labels) of the best.
engine_best <- function(z, weights, g, family, covariance, start, nstart, maxit, tol,
                        initmaxit, nested, tree, ticker, keep_all = FALSE, zp = z,
                        seed = NULL, cache = NULL) {
  nstart <- family_nstart(nstart, family, nrow(z))
  input <- function(partitions = TRUE)
    search_input(z, g, family, covariance, weights, start, nstart, nested, tree, zp, seed, cache,
                 partitions)
  search <- function() {
    short <- if (is.character(start)) min(initmaxit, maxit) else 0L
    if (native_search(family, short, ticker)) {
      # the whole search in one engine call (from the starts of
      # default_starts() where the engine cannot make a partition's start)
      r <- engine_searches(list(input()), weights, maxit, tol, short)[[1L]]
      if (is.null(r)) r <- engine_searches(list(input(FALSE)), weights, maxit, tol, short)[[1L]]
      return(r)
    }
    pars <- input(FALSE)$pars
    runs <- engine_runs(z, weights, family, covariance, pars, maxit, tol, short, ticker)
    if (split_merge_applies(family, start, g))
      runs <- split_merge_runs(runs, z, weights, g, family, covariance, maxit, tol, short,
                               ticker, cache, moments_scale(z, zp))
    runs
  }
  # The default search depends on the data, the model, the settings and the
  # seed alone (its nested fits are such searches too): a selection makes
  # it once for a model and for the wider families that start from its fit.
  runs <- if (identical(start, "default") && !is.null(cache) && !is.null(seed))
    cached(cache, runs_key(family, covariance, g, nstart, maxit, tol, initmaxit, seed), search)
    else search()
  if (keep_all) return(runs)
  ok <- vapply(runs$continued, usable_run, TRUE)
  if (!any(ok)) return(NULL)
  best <- runs$continued[[best_run(runs$continued, clean_first(family, g))]]
  post <- call_engine_estep(z, weights, mvmix_families[[family]], best$par)$posterior
  list(par = best$par, labels = max.col(post, "first"))
}

# A model's search as engine_searches() takes it. Without nested fits (and
# with partitions = TRUE) the engine makes the starts of the default
# partitions itself (normal and t models); else they are default_starts()'s.
search_input <- function(z, g, family, covariance, weights, start, nstart, nested, tree, zp,
                         seed, cache, partitions = TRUE) {
  model <- list(z = z, family = family, covariance = covariance, g = g,
                split_merge = split_merge_applies(family, start, g))
  if (partitions && identical(start, "default") && !length(nested) &&
      family %in% c("normal", "t"))
    model$partitions <- lapply(default_start_partitions(z, g, family, weights, nstart, tree, zp,
                                                        seed, cache), as.integer)
  else model$pars <- default_starts(z, g, family, covariance, weights, start, nstart, nested,
                                    tree, zp = zp, seed = seed, cache = cache)
  model
}

# The key under which a model's default search is kept in a cache.
runs_key <- function(family, covariance, g, nstart, maxit, tol, initmaxit, seed) {
  sprintf("runs %s %s %d %d %d %.17g %d %d", family, covariance, g, nstart, maxit, tol,
          initmaxit, seed)
}

# Short runs (when short > 0) from every start; the best engine_continued
# distinct ones continued for engine_chunk / 2 more iterations; the best of
# those (a fit without a repaired scale matrix preferred) continued to
# convergence in chunks of engine_chunk iterations. A run whose skewness has
# gone far past the boundary (skew_stop) stops there: it is crawling
# towards a degenerate limit, and further iterations only follow it.
# With all = TRUE (by default for the normal family, see continue_all) every
# run continued goes on to convergence instead of only the best.
# Iterations, traces and evaluations of one start's runs are added up.
engine_runs <- function(z, weights, family, covariance, pars, maxit, tol, short, ticker,
                        native = native_runs(family, short, ticker),
                        all = continue_all(family)) {
  if (native)
    return(engine_runs_native(z, weights, family, covariance, pars, maxit, tol, short, all))
  codes <- engine_codes(family, covariance)
  control <- engine_control(maxit = 0L, tol = tol, progress = ticker$callback,
                            min_size = runs_min_size(weights))
  run <- function(par, iterations, label, done = 0L) {
    ticker$label(label, done)
    control$maxit <- as.integer(iterations)
    r <- call_engine_fit(z, weights, codes[["family"]], codes[["covtype"]], par, control)
    if (r$status == 2L) signal_interrupt()
    # the trace starts with the log-likelihood at the start: keep one value
    # per iteration
    if (length(r$trace) > r$iterations) r$trace <- r$trace[-1L]
    r
  }
  # one more piece of a start's run, appended to what it has done
  extend <- function(r0, iterations, label) {
    r <- run(r0$par, iterations, label, r0$iterations)
    r$trace <- c(r0$trace, r$trace)
    r$iterations <- r0$iterations + r$iterations
    r$evaluations <- r0$evaluations + r$evaluations
    stop_at_boundary(r)
  }
  done <- function(r) {
    r$status != 1L || r$iterations >= maxit || isTRUE(r$boundary_stop)
  }
  # the run continued to convergence in pieces of engine_chunk iterations
  converge <- function(r, label) {
    while (!done(r)) r <- extend(r, min(engine_chunk, maxit - r$iterations), label)
    r
  }
  stop_at_boundary <- function(r) {
    if (r$status == 1L && !is.null(r$par$delta) && any(skewness_size(r$par) > skew_stop))
      r$boundary_stop <- TRUE
    r
  }
  nstarts <- length(pars)
  if (short > 0L) {
    first <- lapply(seq_along(pars), function(i)
      run(pars[[i]], short, sprintf("%s: start %d of %d", family, i, nstarts)))
  } else first <- lapply(pars, function(p) list(par = p, loglik = -Inf, status = 1L,
                                                iterations = 0L, evaluations = 0L,
                                                trace = numeric()))
  status <- vapply(first, function(r) as.integer(r$status), 0L)
  bad <- status >= 3L
  reasons <- unique(engine_status_words(status[bad]))
  ll <- vapply(first, function(r) if (r$status < 3L && is.finite(r$loglik)) r$loglik
                                  else -Inf, 0)
  ranked <- tie_order(ll)
  keep <- ranked[!bad[ranked]]
  if (!length(keep))
    return(list(continued = first[bad][1L], nstarts = nstarts,
                short_failed = sum(bad) - 1L, short_reasons = reasons))
  if (short > 0L) {
    # starts that reached the same point need not all be continued
    keep <- keep[!duplicated(attr(ranked, "group")[match(keep, ranked)])]
    keep <- utils::head(keep, engine_continued)
  }
  runs <- first[keep]
  if (all) {
    # every kept run to convergence, the best of them chosen by the caller
    runs <- lapply(seq_along(runs), function(j)
      converge(runs[[j]], sprintf("%s: fit %d of %d", family, j, length(runs))))
  } else {
    if (length(runs) > 1L) {
      runs <- lapply(seq_along(runs), function(j) {
        r <- runs[[j]]
        if (done(r)) r
        else extend(r, min(engine_chunk %/% 2L, maxit - r$iterations),
                    sprintf("%s: fit %d of %d", family, j, length(runs)))
      })
      lead <- best_run(runs, clean_first(family, length(pars[[1L]]$prop)))
    } else lead <- 1L
    runs[[lead]] <- converge(runs[[lead]], sprintf("%s: best fit", family))
  }
  list(continued = runs, nstarts = nstarts, short_failed = sum(bad), short_reasons = reasons)
}

engine_chunk <- 100L
skew_stop <- 1000

# The run of largest log-likelihood among those without a repaired scale
# matrix, or among all when every one was repaired (or clean = FALSE).
best_run <- function(runs, clean = TRUE) {
  if (length(runs) == 1L) return(1L)
  ok <- vapply(runs, usable_run, TRUE)
  tidy <- vapply(runs, function(r) length(r$repaired) == 0L, TRUE)
  use <- if (clean && any(ok & tidy)) ok & tidy else ok
  ll <- vapply(runs, function(r) r$loglik, 0)
  ll[!use] <- -Inf
  tie_first(ll)
}

# tie_order(ll)[1L] without ordering them all: the first run (in the order
# of the starts) of the group of the largest, those within the same relative
# tol of it. Where the largest is not finite every run is a group of its
# own, and tie_order() itself decides.
tie_first <- function(ll, tol = 1e-8) {
  lead <- if (length(ll) && !anyNA(ll)) max(ll) else NA_real_
  if (!is.finite(lead)) return(tie_order(ll, tol)[1L])
  which(is.finite(ll) & !(lead - ll > tol * (1 + abs(lead))))[1L]
}

# Whether fits without a repaired scale matrix are preferred: a repaired
# component of several is usually a spurious one collapsing onto a few
# rows; the one component of a skew fit has a singular scale matrix where
# its maximum is at the skewness boundary, which it then is.
clean_first <- function(family, g) {
  !(g == 1L && family %in% c("skew-normal", "skew-t"))
}

# The runs ordered by log-likelihood, largest first; runs within a relative
# tol of the first of their group are tied (they reached the same point,
# perhaps with the components numbered otherwise) and keep the order of
# their starts, so that rounding (a rescaled copy of the data) cannot change
# which one is chosen. Attribute "group": the group of each ordered run.
tie_order <- function(ll, tol = 1e-8) {
  o <- order(ll, decreasing = TRUE)
  group <- integer(length(o))
  lead <- NA_real_; k <- 0L
  for (i in seq_along(o)) {
    v <- ll[o[i]]
    if (!is.finite(v) || !is.finite(lead) || lead - v > tol * (1 + abs(lead))) {
      k <- k + 1L
      lead <- v
    }
    group[i] <- k
  }
  # group is non-decreasing along o: only tied runs need reordering
  out <- if (k < length(o)) o[order(group, o)] else o
  attr(out, "group") <- group
  out
}

numerical_stop_words <- paste(
  "the EM algorithm stopped at a numerical failure (the log-likelihood of the next",
  "iterate was not finite); the fit is the last iterate with a finite log-likelihood")

# Whether a run gives a fit: it ended without an empty component or a
# numerical failure, or it failed numerically after some iterations and
# returned its last iterate with a finite log-likelihood (the fit then says
# so: status 4).
usable_run <- function(r) {
  is.finite(r$loglik) &&
    (r$status < 3L || (r$status == 4L && r$iterations > 0L))
}

# Variables without spread have no density: an error naming them. A
# variable that does vary but whose variance is not a (normal) double, as its
# standard deviation is below about 1e-154 (its sum of squares underflows;
# an overflowing one never reaches the engine, see engine_scalable), has
# parameters that cannot be written down: an error asking for a rescaling,
# which leaves the fit the same up to its units.
check_spread <- function(x, scaling, weights = NULL) {
  s <- scaling$scale
  odd <- !(s > 0) | s * s < .Machine$double.xmin
  if (!any(odd)) return(invisible(NULL))
  rows <- if (is.null(weights)) rep(TRUE, nrow(x)) else weights > 0
  varies <- vapply(which(odd), function(j) {
    v <- x[rows, j]
    max(v) > min(v)
  }, logical(1))
  names_of <- function(k) paste(colnames(x)[which(odd)[k]], collapse = ", ")
  plural <- function(k) sum(k) > 1L
  flat <- !varies
  if (any(flat))
    stop(sprintf("variable%s %s of 'x' %s constant: a mixture density needs spread in every variable",
                 if (plural(flat)) "s" else "", names_of(flat),
                 if (plural(flat)) "are" else "is"), call. = FALSE)
  stop(sprintf(paste("the spread of variable%s %s of 'x' is too small for a",
                     "variance to be held in double precision (standard deviation below 1e-154):",
                     "rescale %s"),
               if (plural(varies)) "s" else "", names_of(varies),
               if (plural(varies)) "them" else "it"), call. = FALSE)
}

# Variables whose spread overflows double precision (a standard deviation
# above about 1e154: the sum of squares is infinite) have no variance that
# can be written down: for the accelerated engine, an error naming them and
# asking for a rescaling, as for a spread too small (check_spread). The
# classic engine reports what its routines make of them.
check_huge_spread <- function(x, weights = NULL) {
  huge <- overflowing(data_scaling(x, weights))
  if (!any(huge)) return(invisible(NULL))
  several <- sum(huge) > 1L
  stop(sprintf(paste("the spread of variable%s %s of 'x' is too large for a variance to be",
                     "held in double precision (standard deviation above about 1e154):",
                     "rescale %s"),
               if (several) "s" else "", paste(colnames(x)[huge], collapse = ", "),
               if (several) "them" else "it"), call. = FALSE)
}

# Linearly dependent variables make every scale matrix singular: the fit
# is degenerate whatever the start. A warning names the variables of each
# dependence (those with a noticeable loading on a null direction of the
# correlation matrix).
check_collinear <- function(z, weights, vars) {
  p <- ncol(z)
  if (p < 2L) return(invisible(NULL))
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  R <- crossprod(z * sqrt(w)) / sum(w)
  e <- eigen(R, symmetric = TRUE)
  null <- which(e$values < 1e-10 * p)
  if (!length(null)) return(invisible(NULL))
  for (j in null) {
    involved <- vars[abs(e$vectors[, j]) > 0.05]
    warning(sprintf("the variables %s are linearly dependent (collinear): every scale matrix is singular in their direction and the fit is degenerate",
                    paste(involved, collapse = ", ")), call. = FALSE)
  }
  invisible(NULL)
}

# The error of a fit whose routine reported a failure, carrying the status.
fit_error <- function(message, status) {
  structure(class = c("mvmix_fit_error", "error", "condition"),
            list(message = message, call = NULL, status = status))
}

# The entropy of the posterior memberships, -sum tau log tau (0 log 0 = 0),
# each row counted with its weight. ICL = BIC + 2 * entropy penalises fits
# whose components overlap.
posterior_entropy <- function(tau, weights = NULL) {
  tl <- tau * log(tau)
  tl[tau <= 0] <- 0
  rows <- rowSums(tl)
  -(if (is.null(weights)) sum(rows) else sum(weights * rows))
}

# One minus the largest posterior probability of each row.
posterior_uncertainty <- function(tau) {
  # the first largest of each row is its largest; rows with NA or NaN take
  # pmax()'s answer
  top <- max.col(tau, "first")
  u <- if (anyNA(top))
    1 - do.call(pmax, c(lapply(seq_len(ncol(tau)), function(k) tau[, k]), list(na.rm = FALSE)))
  else 1 - tau[cbind(seq_len(nrow(tau)), top)]
  names(u) <- rownames(tau)
  u
}
