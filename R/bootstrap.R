# mvmix_bootstrap(): standard errors and percentile intervals of a fit's
# parameters from refits on resampled data. Each replicate draws a data set
# (from the fitted mixture, or rows of the data with replacement), refits the
# same model from the original fit and matches the refit's components to the
# original ones. Every replicate has its own random-number stream, so the
# result depends only on set.seed() and the arguments, serially or on any
# cluster.

mvmix_bootstrap <- function(fit, B = 100, type = c("parametric", "nonparametric"),
                            level = 0.95, parallel = NULL, progress = interactive()) {
  call <- match.call()
  if (!inherits(fit, "mvmix")) stop("'fit' must be a fit of class \"mvmix\"", call. = FALSE)
  if (is.null(fit$data) || is.null(fit$classification))
    stop("'fit' carries no data (a fit of row shards); the bootstrap needs the data in memory",
         call. = FALSE)
  type <- match.arg(type)
  check_flag(progress, "progress")
  # a standard deviation over the replicates needs two of them
  B <- check_count(B, "B", min = 2, role = "the number of bootstrap replicates")
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1)
    stop("'level' must be a number between 0 and 1", call. = FALSE)
  cl <- select_cluster(parallel)
  if (!is.null(cl$stop)) on.exit(cl$stop(), add = TRUE)
  streams <- make_streams(B)
  jobs <- lapply(seq_len(B), function(b) list(replicate = b, stream = streams[[b]]))
  settings <- refit_settings(fit)
  # On a cluster each worker refits on one thread, so that processes times
  # threads do not exceed the cores.
  if (!is.null(cl$cluster) && "threads" %in% names(formals(mvmix))) settings$threads <- 1L
  results <- run_replicates(jobs, fit, type, settings, cl$cluster,
                            progress = isTRUE(progress) && interactive())
  degenerate <- vapply(results, function(r) isTRUE(r$degenerate), TRUE)
  ok <- report_refits(results, B, degenerate)
  estimate <- coef.mvmix(fit)[c("prop", "mu", "sigma", "delta", "dof")]
  estimate <- estimate[!vapply(estimate, is.null, TRUE)]
  replicates <- collect_replicates(estimate, lapply(results[ok], `[[`, "par"))
  over <- function(a, f) {
    d <- dim(a)
    out <- apply(a, seq_len(length(d) - 1L), f)
    if (length(d) == 2L) names(out) <- dimnames(a)[[1L]]
    out
  }
  alpha <- (1 - level) / 2
  structure(list(
    call = call, type = type, B = B, level = level, replicates_ok = sum(ok),
    failed = which(!ok), degenerate = which(degenerate),
    start = table(factor(vapply(results[ok], `[[`, "", "start"), levels = c("fit", "labels")),
                  dnn = NULL),
    family = fit$family, covariance = fit$covariance, g = fit$g, n = fit$n, p = fit$p,
    estimate = estimate,
    se = lapply(replicates, over, stats::sd),
    lower = lapply(replicates, over, function(v) stats::quantile(v, alpha, names = FALSE)),
    upper = lapply(replicates, over, function(v) stats::quantile(v, 1 - alpha, names = FALSE)),
    replicates = replicates),
    class = "mvmix_bootstrap")
}

# Which replicates succeeded. Fewer than two is an error; the refits left
# out are reported in one warning, those that stopped at a numerical
# failure counted apart from those that failed, and the successful
# refits' own warnings in another.
report_refits <- function(results, B, degenerate) {
  ok <- vapply(results, function(r) !is.null(r$par), TRUE)
  failed <- !ok & !degenerate
  reasons <- function(out) paste(unique(vapply(results[out], `[[`, "", "message")),
                                 collapse = "; ")
  if (sum(ok) < 2L)
    stop(sprintf("only %d of %d bootstrap refits succeeded: %s", sum(ok), B, reasons(!ok)),
         call. = FALSE)
  if (any(!ok)) {
    why <- c(if (any(degenerate))
               sprintf("%d stopped at a numerical failure (status 4: a degenerate fit)",
                       sum(degenerate)),
             if (any(failed)) sprintf("%d failed: %s", sum(failed), reasons(failed)))
    warning(sprintf("%d of %d bootstrap refits are left out: %s", sum(!ok), B,
                    paste(why, collapse = "; ")), call. = FALSE)
  }
  warned <- unlist(lapply(results[ok], `[[`, "warnings"))
  nwarned <- sum(vapply(results[ok], function(r) length(r$warnings) > 0L, TRUE))
  if (nwarned > 0L)
    warning(sprintf("%d of %d bootstrap refits gave warnings, the most frequent: %s", nwarned,
                    sum(ok), names(sort(table(warned), decreasing = TRUE))[1L]), call. = FALSE)
  ok
}

# The replicates' parameters, one array per parameter shaped like its
# estimate with the replicates along one more, last, dimension.
collect_replicates <- function(estimate, pars) {
  lapply(stats::setNames(names(estimate), names(estimate)), function(nm) {
    est <- estimate[[nm]]
    d <- if (is.null(dim(est))) length(est) else dim(est)
    array(unlist(lapply(pars, `[[`, nm)), c(d, length(pars)),
          dimnames = c(if (is.null(dim(est))) list(names(est)) else dimnames(est), list(NULL)))
  })
}

# The refit's settings: the fit's model and whatever of its controls mvmix()
# takes as arguments (the iteration limit, the tolerance, the engine).
refit_settings <- function(fit) {
  args <- names(formals(mvmix))
  ctrl <- fit$control[intersect(names(fit$control), args)]
  if ("engine" %in% args && is.character(fit$engine) && length(fit$engine) == 1L)
    ctrl$engine <- fit$engine
  c(list(g = fit$g, family = fit$family, covariance = fit$covariance), ctrl)
}

# Runs the replicates serially or, on a cluster, in rounds of one replicate
# per worker; the progress bar advances after each replicate or round.
run_replicates <- function(jobs, fit, type, settings, cluster, progress) {
  bar <- if (progress) utils::txtProgressBar(max = length(jobs), style = 3) else NULL
  if (!is.null(bar)) on.exit(close(bar))
  results <- vector("list", length(jobs))
  if (is.null(cluster)) {
    for (i in seq_along(jobs)) {
      results[[i]] <- bootstrap_job(jobs[[i]], fit, type, settings)
      if (!is.null(bar)) utils::setTxtProgressBar(bar, i)
    }
  } else {
    size <- if (is.null(bar)) length(jobs) else length(cluster) * 4L
    for (first in seq(1L, length(jobs), by = size)) {
      idx <- first:min(first + size - 1L, length(jobs))
      results[idx] <- parallel::clusterApplyLB(cluster, jobs[idx], bootstrap_job, fit, type,
                                               settings)
      if (!is.null(bar)) utils::setTxtProgressBar(bar, max(idx))
    }
  }
  results
}

# One replicate on its own stream: the resampled data, the refit and its
# parameters in the original fit's order of components. A failed refit, or
# one that stopped at a numerical failure, gives no parameters but the
# reason.
bootstrap_job <- function(job, fit, type, settings) {
  with_stream(job$stream, function() {
    draw <- if (is.null(fit$weights)) {
              if (type == "parametric") simulate_mixture(fit, fit$n)
              else {
                rows <- sample.int(fit$n, fit$n, replace = TRUE)
                list(x = fit$data[rows, , drop = FALSE], labels = fit$classification[rows])
              }
            } else weighted_draw(fit, type)
    colnames(draw$x) <- colnames(fit$data)
    refit <- refit_from(fit, draw, settings)
    if (is.null(refit$fit))
      return(list(par = NULL, message = refit$message, degenerate = refit$degenerate))
    map <- match_components(fit, refit$fit, draw$x)
    par <- list(prop = refit$fit$prop[map], mu = refit$fit$mu[, map, drop = FALSE],
                sigma = refit$fit$sigma[, , map, drop = FALSE],
                delta = if (!is.null(fit$delta)) refit$fit$delta[, map, drop = FALSE],
                dof = if (!is.null(fit$dof)) refit$fit$dof[map])
    list(par = par, message = "", start = refit$start, warnings = refit$warnings)
  })
}

# A replicate of a weighted fit. Integer weights count identical rows, so a
# replicate is one of the data with every row repeated: N = sum(w) units,
# drawn by rows with probabilities w / N and the counts as weights
# (nonparametric), or N observations from the fit, unweighted (parametric).
# Other weights (survey weights): n rows drawn with probabilities
# proportional to the weights, each then weighing sum(w) / n, or n
# observations from the fit weighing sum(w) / n each.
weighted_draw <- function(fit, type) {
  w <- fit$weights
  total <- sum(w)
  counts_data <- all(w == round(w)) && total <= .Machine$integer.max
  size <- if (counts_data) as.integer(total) else fit$n
  if (type == "parametric") {
    d <- simulate_mixture(fit, size)
    if (!counts_data) d$weights <- rep(total / size, size)
    return(d)
  }
  counts <- as.vector(stats::rmultinom(1L, size, w / total))
  list(x = fit$data, labels = fit$classification,
       weights = if (counts_data) counts else counts * (total / size))
}

# The refit of a replicate, started from the original fit; where mvmix()
# does not take that start or the fit from it fails or stops at a
# numerical failure (status 4: a component collapsing, a degenerate fit),
# from the replicate's labels (the simulated components, or the resampled
# rows' clusters). Gives the refit and how it was started, or no fit but
# the reason, and whether the refit was degenerate rather than failed.
refit_from <- function(fit, draw, settings) {
  note <- character()
  attempt <- function(start) {
    note <<- character()
    tryCatch(withCallingHandlers(
      do.call(mvmix, c(list(x = draw$x, start = start, nstart = 1L, progress = FALSE),
                       if (!is.null(draw$weights)) list(weights = draw$weights), settings)),
      warning = function(w) {
        note <<- c(note, conditionMessage(w))
        invokeRestart("muffleWarning")
      }),
      error = function(e) e)
  }
  degenerate <- function(r) !inherits(r, "error") && identical(r$status, 4L)
  r <- attempt(fit)
  how <- "fit"
  if (inherits(r, "error") || degenerate(r)) {
    first <- r
    r <- attempt(as.integer(draw$labels))
    how <- "labels"
    # a degenerate refit says more about the replicate than a later error
    if (inherits(r, "error") && degenerate(first)) r <- first
  }
  if (inherits(r, "error"))
    return(list(fit = NULL, message = conditionMessage(r), degenerate = FALSE))
  if (degenerate(r))
    return(list(fit = NULL, message = "stopped at a numerical failure (status 4)",
                degenerate = TRUE))
  list(fit = r, start = how, warnings = note)
}

# The refit's component matched to each of the original fit's components:
# the one-to-one assignment that maximises the agreement of the two fits'
# posterior probabilities on the replicate's data, sum_i tau_ik tau'_ij.
match_components <- function(fit, refit, x) {
  if (fit$g == 1L) return(1L)
  a <- crossprod(predict_posterior(fit, x), refit$posterior)
  assignment(max(a) - a)
}

# n observations from the fitted mixture, with the component each came from.
# Normal: mu + e, e ~ N(0, sigma); t: mu + e / sqrt(W); skew-normal:
# mu + delta |U0| + e; skew-t: mu + (delta |U0| + e) / sqrt(W); U0 standard
# normal, W ~ Gamma(nu / 2, rate nu / 2).
simulate_mixture <- function(fit, n) {
  g <- fit$g; p <- fit$p
  labels <- if (g == 1L) rep.int(1L, n) else sample.int(g, n, replace = TRUE, prob = fit$prop)
  # named by the parameters' variables: a sharded fit keeps no data
  x <- matrix(0, n, p, dimnames = list(NULL, rownames(fit$mu)))
  for (k in seq_len(g)) {
    rows <- which(labels == k)
    m <- length(rows)
    if (m == 0L) next
    e <- matrix(stats::rnorm(m * p), m, p) %*% matrix_root(fit$sigma[, , k])
    if (!is.null(fit$delta))
      e <- e + outer(abs(stats::rnorm(m)), fit$delta[, k])
    if (!is.null(fit$dof))
      e <- e / sqrt(stats::rgamma(m, shape = fit$dof[k] / 2, rate = fit$dof[k] / 2))
    x[rows, ] <- sweep(e, 2L, fit$mu[, k], "+")
  }
  list(x = x, labels = labels)
}

# R with t(R) %*% R = s, for a positive semi-definite s (pivoted Cholesky).
# Of a singular s (a skew component's sigma at the skewness boundary) only
# the first rank rows are a factor: LAPACK leaves the rest of the matrix
# unfinished, so they are set to zero.
matrix_root <- function(s) {
  s <- as.matrix(s)
  r <- suppressWarnings(chol(s, pivot = TRUE))
  rank <- attr(r, "rank")
  if (rank < nrow(r)) r[seq.int(rank + 1L, nrow(r)), ] <- 0
  r[, order(attr(r, "pivot")), drop = FALSE]
}

# A bootstrap must be of the fit it is shown with.
check_bootstrap_of <- function(boot, fit) {
  if (!inherits(boot, "mvmix_bootstrap"))
    stop("'se' must be the result of mvmix_bootstrap()", call. = FALSE)
  if (boot$g != fit$g || boot$p != fit$p || boot$family != fit$family ||
      !isTRUE(all.equal(boot$estimate$mu, fit$mu, check.attributes = FALSE)))
    stop("'se' is the bootstrap of another fit", call. = FALSE)
  invisible(TRUE)
}

print.mvmix_bootstrap <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("%s bootstrap of a %s, %s covariance\n",
              if (x$type == "parametric") "Parametric" else "Nonparametric",
              family_label(x$family, x$g), x$covariance))
  cat(sprintf("Standard errors and %s%% percentile intervals from %d of %d refits\n",
              format(100 * x$level), x$replicates_ok, x$B))
  table_of <- function(nm, idx) {
    est <- x$estimate[[nm]]
    pick <- function(a) if (is.null(idx)) a else a[, idx]
    out <- cbind(estimate = pick(est), se = pick(x$se[[nm]]), lower = pick(x$lower[[nm]]),
                 upper = pick(x$upper[[nm]]))
    rownames(out) <- if (is.null(idx)) names(est) else rownames(est)
    out
  }
  cat("\nMixing proportions:\n")
  print(table_of("prop", NULL), digits = digits)
  if (!is.null(x$estimate$dof)) {
    cat("\nDegrees of freedom:\n")
    print(table_of("dof", NULL), digits = digits)
  }
  for (k in seq_len(x$g)) {
    cat(sprintf("\nComponent %d, location:\n", k))
    print(table_of("mu", k), digits = digits)
    if (!is.null(x$estimate$delta)) {
      cat(sprintf("Component %d, skewness:\n", k))
      print(table_of("delta", k), digits = digits)
    }
    cat(sprintf("Component %d, standard errors of the scale matrix:\n", k))
    print(x$se$sigma[, , k, drop = FALSE][, , 1L], digits = digits)
  }
  invisible(x)
}
