# Methods for fitted mixtures: printing, summaries, the log-likelihood with
# its degrees of freedom, parameters, fitted values and prediction.

family_label <- function(family, g) {
  sprintf("%d-component %s mixture", g, family)
}

# The observations of a fit in words: a weighted fit's criteria count the
# total weight as its observations, which is said beside the rows.
observations_words <- function(n, weight, digits) {
  if (is.null(weight)) return(sprintf("%d observations", n))
  sprintf("%d weighted observations of total weight %s", n,
          format(weight, digits = digits + 3L))
}

fit_weight <- function(fit) if (!is.null(fit$weights)) sum(fit$weights)

print.mvmix <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("%s, %s covariance, fitted by EM\n", family_label(x$family, x$g),
              x$covariance))
  cat(sprintf("%s, %d variable%s\n", observations_words(x$n, fit_weight(x), digits),
              x$p, if (x$p > 1L) "s" else ""))
  cat(sprintf("log-likelihood %s, %d free parameters\nAIC %s, BIC %s, ICL %s\n",
              format(x$loglik, digits = digits + 3L), x$df,
              format(x$AIC, digits = digits + 3L), format(x$BIC, digits = digits + 3L),
              format(fit_icl(x), digits = digits + 3L)))
  cat(sprintf("%s after %d iteration%s (status %d)\n",
              if (x$converged) "converged" else paste("not converged:", x$status_message),
              x$iterations, if (x$iterations == 1L) "" else "s", x$status))
  if (!is.null(x$start$sample_size) && x$start$sample_size < x$n)
    cat(sprintf("starts searched on a random sample of %d rows (its fit: log-likelihood %s)\n",
                x$start$sample_size, format(x$start$sample_loglik, digits = digits + 3L)))
  print_fit_doubts(x)
  cat("\nMixing proportions:\n")
  print(x$prop, digits = digits)
  cat("\nCluster sizes:\n")
  print(cluster_sizes(x))
  invisible(x)
}

cluster_sizes <- function(object) {
  # A sharded fit has no labels at hand but the sizes counted on its workers.
  if (is.null(object$classification) && !is.null(object$sizes))
    return(as.table(stats::setNames(as.integer(object$sizes), seq_len(object$g))))
  table(factor(object$classification, levels = seq_len(object$g)), dnn = NULL)
}

# Per component: a table of location, skewness (skew families) and scale
# matrix by variable, with the proportion, size and degrees of freedom; with
# se = a bootstrap of the fit (mvmix_bootstrap), their standard errors too.
summary.mvmix <- function(object, se = NULL, ...) {
  if (!is.null(se)) check_bootstrap_of(se, object)
  sizes <- cluster_sizes(object)
  component_table <- function(mu, delta, sigma, k) {
    tab <- cbind(location = mu[, k], if (!is.null(delta)) cbind(skewness = delta[, k]),
                 sigma[, , k, drop = TRUE])
    if (object$p == 1L) colnames(tab)[ncol(tab)] <- rownames(object$mu)
    rownames(tab) <- rownames(object$mu)
    tab
  }
  components <- lapply(seq_len(object$g), function(k) {
    out <- list(proportion = object$prop[[k]], size = as.integer(sizes[[k]]),
                dof = if (!is.null(object$dof)) object$dof[[k]],
                table = component_table(object$mu, object$delta, object$sigma, k))
    if (!is.null(se)) {
      out$proportion_se <- se$se$prop[[k]]
      if (!is.null(object$dof)) out$dof_se <- se$se$dof[[k]]
      out$table_se <- component_table(se$se$mu, se$se$delta, se$se$sigma, k)
    }
    out
  })
  names(components) <- names(object$prop)
  criteria <- c(loglik = object$loglik, df = object$df, AIC = object$AIC,
                BIC = object$BIC, ICL = fit_icl(object))
  structure(list(call = object$call, family = object$family,
                 covariance = object$covariance, g = object$g, n = object$n,
                 weight = fit_weight(object), p = object$p, criteria = criteria, iterations = object$iterations,
                 converged = object$converged, status = object$status,
                 status_message = object$status_message, components = components,
                 bootstrap = if (!is.null(se))
                   list(B = se$B, type = se$type, replicates = se$replicates_ok)),
            class = "summary.mvmix")
}

# An estimate with its standard error in brackets, as text.
with_se <- function(est, se, digits) {
  out <- paste0(format(est, digits = digits), " (", format(se, digits = max(2L, digits - 2L)),
                ")")
  if (!is.null(dim(est))) dim(out) <- dim(est)
  dimnames(out) <- dimnames(est)
  out
}

print.summary.mvmix <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("%s, %s covariance\n", family_label(x$family, x$g), x$covariance))
  if (!is.null(x$call)) cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("%s, %d variable%s; %d iterations, status %d (%s)\n\n",
              observations_words(x$n, x$weight, digits), x$p, if (x$p > 1L) "s" else "",
              x$iterations, x$status,
              x$status_message))
  print(x$criteria, digits = digits + 3L)
  boot <- x$bootstrap
  if (!is.null(boot))
    cat(sprintf("\nStandard errors in brackets: %s bootstrap, %d of %d replicates\n",
                boot$type, boot$replicates, boot$B))
  for (k in names(x$components)) {
    comp <- x$components[[k]]
    has_se <- !is.null(comp$table_se)
    head <- sprintf("Component %s: proportion %s, %d observations%s", k,
                    if (has_se) with_se(comp$proportion, comp$proportion_se, digits)
                    else format(comp$proportion, digits = digits), comp$size,
                    if (!is.null(comp$dof))
                      sprintf(", %s degrees of freedom",
                              if (has_se) with_se(comp$dof, comp$dof_se, digits)
                              else format(comp$dof, digits = digits))
                    else "")
    cat("\n", paste(strwrap(head, width = min(80L, getOption("width")), exdent = 2L),
                    collapse = "\n"), "\n", sep = "")
    n_lead <- 1L + ("skewness" %in% colnames(comp$table))
    cat(sprintf("%s; scale matrix in the remaining columns\n",
                if (n_lead == 2L) "location, skewness" else "location"))
    if (has_se) print(with_se(comp$table, comp$table_se, digits), quote = FALSE, right = TRUE)
    else print(comp$table, digits = digits)
  }
  invisible(x)
}

# nobs is the n of the fit's BIC, so that stats::AIC() and BIC() give the
# fit's own criteria: the number of rows, or for a weighted fit the total
# weight. nobs() stays the number of rows, as R's other weighted fits count
# them (the total weight need not be a count).
logLik.mvmix <- function(object, ...) {
  n <- if (is.null(object$weights) || is.null(object$nobs_bic)) object$n else object$nobs_bic
  structure(object$loglik, df = object$df, nobs = n, class = "logLik")
}

nobs.mvmix <- function(object, ...) object$n

coef.mvmix <- function(object, ...) {
  out <- list(prop = object$prop, mu = object$mu, sigma = object$sigma)
  if (!is.null(object$dof)) out$dof <- object$dof
  if (!is.null(object$delta)) out$delta <- object$delta
  out
}

# Labels and posterior probabilities of the fit itself; the mixture density
# at the data.
fitted.mvmix <- function(object, type = c("class", "posterior", "density"), ...) {
  type <- match.arg(type)
  # a fit of row shards made without collect = TRUE leaves them on the workers
  kept <- switch(type, class = "classification", posterior = "posterior", density = NULL)
  if (!is.null(kept) && is.null(object[[kept]]))
    stop(sprintf("the fit carries no %s (a fit of row shards made without collect = TRUE): fit with collect = TRUE, or give the shards to predict()",
                 if (type == "class") "labels" else "posterior probabilities"), call. = FALSE)
  switch(type,
         class = object$classification,
         posterior = object$posterior,
         density = predict.mvmix(object, type = "density", ...))
}

# Newdata as a matrix of the fit's variables: matched by name when every
# variable of the fit is among its columns (the other columns, of whatever
# type, left out), otherwise by position. A numeric vector is one row for a
# fit of several variables (its values matched by name when they carry the
# variables' names), and a column of values for a fit of one.
prediction_data <- function(object, newdata) {
  if (missing(newdata) || is.null(newdata)) {
    if (is.null(object$data))
      stop("the fit carries no data (a fit of row shards keeps its rows on the workers): give 'newdata'",
           call. = FALSE)
    return(object$data)
  }
  # the fit's variables (a sharded fit keeps no data, but its parameters
  # are named by them)
  vars <- rownames(object$mu)
  one_row <- is.numeric(newdata) && is.null(dim(newdata)) && object$p > 1L
  if (one_row) newdata <- matrix(newdata, 1L, dimnames = list(NULL, names(newdata)))
  if (is.data.frame(newdata) && !is.null(vars)) {
    # the names as as_data_matrix() gives them to the columns
    have <- variable_names(names(newdata), ncol(newdata))
    if (all(vars %in% have)) {
      newdata <- newdata[match(vars, have)]
      names(newdata) <- vars
    }
  }
  x <- as_data_matrix(newdata, "newdata")
  given <- if (is.data.frame(newdata)) names(newdata) else colnames(newdata)
  cols <- fit_columns(vars, colnames(x), object$p, "columns of 'newdata'",
                      named = !is.null(given) && any(!is.na(given) & nzchar(given)))
  if (is.null(cols))
    stop(sprintf("'newdata' must have the fit's %d variable%s (%s)%s", object$p,
                 if (object$p > 1L) "s" else "", paste(vars, collapse = ", "),
                 if (one_row) sprintf(": a vector is one row, of %d values", object$p) else ""),
         call. = FALSE)
  x <- x[, cols, drop = FALSE]
  colnames(x) <- vars
  x
}

# Which of the columns `have` hold the fit's variables `vars`, in the fit's
# order: by name where every variable is among them (the others left out),
# otherwise by position where there are p of them, which a warning says
# where they are named (`what` names them); NULL where they cannot be
# matched. For data in memory and for row shards alike.
fit_columns <- function(vars, have, p, what, named = TRUE) {
  if (!is.null(vars) && all(vars %in% have)) return(match(vars, have))
  if (length(have) != p) return(NULL)
  if (!is.null(vars) && named)
    warning(sprintf("the %s (%s) are not named as the fit's variables (%s): they are taken by position",
                    what, paste(have, collapse = ", "), paste(vars, collapse = ", ")),
            call. = FALSE)
  seq_len(p)
}

predict_failure <- function(object, what, status) {
  stop(sprintf("prediction under the %s failed: %s (status %d)",
               family_label(object$family, object$g), status_words(status), status),
       call. = FALSE)
}

# The engine's E-step at the fit's parameters on the rows of x, in the
# fit's standardised units: an engine fit's densities and posteriors are
# the engine's (the library's density routines repair scale matrices on the
# user's scale, where the engine's densities are scale-free). NULL for a
# classic fit, or where the E-step fails: the density routines then say
# why.
engine_prediction <- function(object, x) {
  if (!identical(object$engine, "accelerated") || is.null(object$scaling)) return(NULL)
  z <- standardise_data(x, object$scaling)
  par <- standardise_par(coef_par(object, object$covariance), object$scaling)
  e <- tryCatch(call_engine_estep(z, NULL, mvmix_families[[object$family]], par),
                error = function(e) NULL)
  if (is.null(e) || e$status != 0L) return(NULL)
  e$logdensity <- e$logdensity + loglik_shift(list(total = 1, scale = object$scaling$scale))
  e
}

# Component log-densities of the fit at the rows of x (n x g).
component_logdensity <- function(object, x) {
  e <- engine_prediction(object, x)
  if (!is.null(e)) {
    dimnames(e$logdensity) <- list(rownames(x), names(object$prop))
    return(e$logdensity)
  }
  r <- call_ddmix(x, mvmix_families[[object$family]], object$mu, object$sigma,
                  if (is.null(object$dof)) double(object$g) else object$dof,
                  if (is.null(object$delta)) double(object$p * object$g) else object$delta)
  if (r$status != 0L) predict_failure(object, "density", r$status)
  dimnames(r$den) <- list(rownames(x), names(object$prop))
  r$den
}

# Rows so far from every component (of a fit; `part`: every class of a
# discriminant analysis) that no density of theirs is above 0 in double
# precision (their squared distances overflow) have no posterior
# probabilities that can be formed: an error that names them.
unplaceable_rows <- function(rows, model, part = "component") {
  if (!length(rows)) return(invisible(NULL))
  stop(sprintf("prediction under the %s failed: row%s %s of 'newdata' %s too far from every %s for posterior probabilities (every %s density is 0 in double precision)",
               model, if (length(rows) > 1L) "s" else "",
               paste(utils::head(rows, 10L), collapse = ", "),
               if (length(rows) > 1L) "are" else "is", part, part), call. = FALSE)
}

# The largest entry of every row of m, a column at a time (apply() over a
# million rows takes seconds).
row_max <- function(m) {
  top <- m[, 1L]
  for (k in seq_len(ncol(m))[-1L]) top <- pmax(top, m[, k])
  top
}

predict_posterior <- function(object, x) {
  family <- mvmix_families[[object$family]]
  e <- engine_prediction(object, x)
  r <- if (!is.null(e)) list(tau = e$posterior, status = 0L)
  else if (family <= 2L) {
    den <- component_logdensity(object, x)
    if (any(object$prop > 0))
      unplaceable_rows(which(rowSums(is.finite(den[, object$prop > 0, drop = FALSE])) == 0),
                       family_label(object$family, object$g))
    call_gettau(den, object$prop)
  } else call_predmix(x, family, object$prop, object$mu, object$sigma,
                      if (is.null(object$dof)) double(object$g) else object$dof,
                      object$delta)
  if (r$status == 0L)
    unplaceable_rows(which(rowSums(!is.finite(r$tau)) > 0), family_label(object$family, object$g))
  if (r$status != 0L) predict_failure(object, "posterior", r$status)
  dimnames(r$tau) <- list(rownames(x), names(object$prop))
  r$tau
}

predict.mvmix <- function(object, newdata, type = c("class", "posterior", "density"),
                          log = FALSE, ...) {
  type <- match.arg(type)
  check_flag(log, "log")
  check_fit_parameters(object, "predict from")
  if (!missing(newdata) && inherits(newdata, "mvmix_shards"))
    return(predict_sharded(object, newdata, type = type, log = log, ...))
  x <- prediction_data(object, newdata)
  switch(type,
    class = {
      labels <- call_tau2clust(predict_posterior(object, x))
      names(labels) <- rownames(x)
      labels
    },
    posterior = predict_posterior(object, x),
    density = {
      # log of sum_k prop_k f_k(x), shifted by each row's largest term; only
      # components with a positive proportion take part.
      den <- component_logdensity(object, x)
      keep <- object$prop > 0
      b <- sweep(den[, keep, drop = FALSE], 2L, log(object$prop[keep]), "+")
      top <- row_max(b)
      top[!is.finite(top)] <- 0
      out <- top + log(rowSums(exp(b - top)))
      names(out) <- rownames(x)
      if (log) out else exp(out)
    })
}

# nsim data sets of n rows drawn from the fitted mixture (simulate_mixture,
# which the parametric bootstrap draws with too), each a matrix of the fit's
# variables with the drawn components as its attribute "component". The
# random numbers follow stats:::simulate.lm: from the session's generator,
# or with seed = from set.seed(seed) and the session's state put back after.
simulate.mvmix <- function(object, nsim = 1, seed = NULL, n = NULL, ...) {
  nsim <- check_count(nsim, "nsim")
  n <- if (is.null(n)) object$n else check_count(n, "n")
  check_fit_parameters(object, "simulate from")
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1)
  if (is.null(seed)) {
    rng_state <- get(".Random.seed", envir = globalenv())
  } else {
    user_seed <- get(".Random.seed", envir = globalenv())
    set.seed(seed)
    rng_state <- structure(seed, kind = as.list(RNGkind()))
    on.exit(assign(".Random.seed", user_seed, envir = globalenv()))
  }
  out <- lapply(seq_len(nsim), function(i) {
    d <- simulate_mixture(object, n)
    structure(d$x, component = d$labels)
  })
  names(out) <- paste0("sim_", seq_len(nsim))
  attr(out, "seed") <- rng_state
  out
}

# The parameters a draw or a prediction needs, whole and in their range:
# an error names the first one that is not (a fit of a failed run, or an
# edited object). purpose: what cannot be done ("simulate from").
check_fit_parameters <- function(object, purpose) {
  bad <- function(what, k = NULL)
    stop(sprintf("cannot %s this fit: %s%s", purpose, what,
                 if (is.null(k)) "" else sprintf(" (component %d)", k)), call. = FALSE)
  g <- object$g; p <- object$p
  prop <- object$prop
  shaped <- function(a, d) identical(as.integer(dim(a)), as.integer(d))
  if (!is.numeric(g) || !is.numeric(p) || length(prop) != g || !shaped(object$mu, c(p, g)) ||
      !shaped(object$sigma, c(p, p, g)))
    bad("its parameters do not have the shapes of g components in p variables")
  if (isTRUE(object$family %in% c("skew-normal", "skew-t")) && is.null(object$delta))
    bad("the skewness is missing")
  if (isTRUE(object$family %in% c("t", "skew-t")) && is.null(object$dof))
    bad("the degrees of freedom are missing")
  if (any(!is.finite(prop)) || any(prop < 0) || abs(sum(prop) - 1) > 1e-8)
    bad("the mixing proportions are not a distribution (non-negative, summing to 1)")
  for (k in seq_len(g)) {
    if (any(!is.finite(object$mu[, k]))) bad("the location is not finite", k)
    s <- object$sigma[, , k]
    if (any(!is.finite(s))) bad("the scale matrix is not finite", k)
    ev <- eigen((s + t(s)) / 2, symmetric = TRUE, only.values = TRUE)$values
    if (max(abs(s - t(s))) > 1e-8 * max(abs(s)) || min(ev) < -1e-8 * max(abs(ev), 1))
      bad("the scale matrix is not symmetric positive semi-definite", k)
    if (!is.null(object$delta) && (length(object$delta) != p * g ||
                                   any(!is.finite(object$delta[, k]))))
      bad("the skewness is not finite", k)
    if (!is.null(object$dof) && (length(object$dof) != g || !is.finite(object$dof[k]) ||
                                 object$dof[k] <= 0))
      bad("the degrees of freedom are not a positive number", k)
  }
  invisible(TRUE)
}
