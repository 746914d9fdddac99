# mvmix(): one mixture model fitted by EM, from one or several starting
# partitions, keeping the fit with the largest log-likelihood.

mvmix <- function(x, g, family = "normal", covariance = "unrestricted",
                  start = "kmeans", nstart = 5L, maxit = 1000L, tol = 1e-6,
                  initmaxit = 10L, progress = interactive()) {
  call <- match.call()
  family <- match_name(family, mvmix_families, "family")
  covariance <- match_name(covariance, mvmix_covariances, "covariance")
  xm <- as_data_matrix(x)
  if (missing(g)) stop("'g' (the number of components) is missing", call. = FALSE)
  g <- check_g(g, nrow(xm))
  start <- check_start(start, nrow(xm), g)
  nstart <- check_count(nstart, "nstart")
  maxit <- check_count(maxit, "maxit")
  tol <- check_tol(tol)
  initmaxit <- check_count(initmaxit, "initmaxit", min = 0)
  fit <- fit_mixture(xm, g, family, covariance, start, nstart, maxit, tol, initmaxit,
                     progress = isTRUE(progress) && interactive())
  fit$call <- call
  if (!fit$converged)
    warning(sprintf("the EM algorithm did not converge within maxit = %d iterations%s",
                    maxit, if (maxit <= 20L) " (convergence is tested from iteration 20 on)"
                           else ""), call. = FALSE)
  fit
}

# A start method name, or a vector of labels checked against n and g.
check_start <- function(start, n, g) {
  if (is.character(start) && length(start) == 1L)
    return(match_name(start, c(kmeans = 1L, hclust = 2L, random = 3L), "start"))
  if (is.null(start) || is.character(start))
    stop("'start' must be \"kmeans\", \"hclust\", \"random\" or a vector of labels 1..g",
         call. = FALSE)
  check_labels(start, n, g)
}

# Fits from every starting partition and keeps the successful fit with the
# largest log-likelihood. Restarts whose routine failed are reported in a
# warning; when every one failed the failure is an error.
fit_mixture <- function(x, g, family, covariance, start, nstart, maxit, tol, initmaxit,
                        progress = FALSE) {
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
  new_mvmix(best, x, family, covariance,
            start = list(method = if (is.character(start)) start else "labels",
                         nstart = nfit, loglik = loglik, status = status))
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
    start = start,
    control = list(maxit = r$maxit, tol = r$tol, initmaxit = r$initmaxit),
    data = x
  ), class = "mvmix")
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
  u <- 1 - do.call(pmax, c(lapply(seq_len(ncol(tau)), function(k) tau[, k]), list(na.rm = FALSE)))
  names(u) <- rownames(tau)
  u
}
