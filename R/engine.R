# The fitting engine seen from R: its .Call entries, its control list, the
# standardisation of the data and of the parameters, and the fit object built
# from an engine result. The engine fits standardised data (every variable
# centred and divided by its standard deviation); everything here maps
# between those units and the user's.

engine_codes <- function(family, covariance) {
  c(family = mvmix_families[[family]], covtype = mvmix_covariances[[covariance]])
}

# Whether this build has the engine's entry points (while they are being
# built, fits go through the classic routines).
engine_available <- function() is.loaded("mvmix_engine_fit", PACKAGE = "mvmix", type = "Call")

# One engine fit from one start (parameters in standardised units).
call_engine_fit <- function(z, weights, family, covtype, par, control) {
  .Call("mvmix_engine_fit", z, weights, as.integer(family), as.integer(covtype), par,
        control, PACKAGE = "mvmix")
}

# The default search of one model in one engine call: a short run of
# `short` iterations from every start, the best engine_continued distinct
# ones taken engine_chunk / 2 iterations further, the best of those
# continued to convergence in pieces of engine_chunk iterations: the same
# runs, in the same pieces, as engine_runs() makes one call at a time, for
# the families without skewness (whose runs have no boundary stop) and
# without a progress line. Returns what engine_runs() returns.
engine_runs_native <- function(z, weights, family, covariance, pars, maxit, tol, short,
                               all = continue_all(family)) {
  codes <- engine_codes(family, covariance)
  control <- engine_control(maxit = maxit, tol = tol, min_size = runs_min_size(weights))
  control$short <- as.integer(short)
  control$continued <- engine_continued
  control$chunk <- engine_chunk
  control$clean <- clean_first(family, length(pars[[1L]]$prop))
  control$continue_all <- all
  r <- .Call("mvmix_engine_runs", z, weights, codes[["family"]], codes[["covtype"]], pars,
             control, PACKAGE = "mvmix")
  if (r$interrupted) signal_interrupt()
  bad <- r$status >= 3L
  list(continued = r$continued, nstarts = length(pars), short_failed = sum(bad) - all(bad),
       short_reasons = unique(engine_status_words(r$status[bad])))
}

# The default searches of several models in one engine call: each model's
# runs from its starts, as engine_runs() makes them (the skew families' runs
# stopped past the skewness bound), and, where split_merge_applies(), its
# split-and-merge restarts, as split_merge_runs() makes them from those runs
# (the same candidates, starts and runs), the models at the same time on
# the pool as runs_on_pool() in the engine decides: every model's pieces
# (its short runs, its runs continued, ...) tasks, each model going on to
# its next phase when its own pieces have ended. models: a list of list(z, family, covariance, g, partitions,
# pars, split_merge), the same rows in every z; a model's starts are those
# partition_pars() makes from its partitions (made by the engine, in their
# order; normal and t models only), then its pars. Returns for each model
# what engine_runs() returns, the restarts' runs among the continued (NULL
# where the engine could not make a partition's start).
engine_searches <- function(models, weights, maxit, tol, short) {
  control <- engine_control(maxit = maxit, tol = tol, min_size = runs_min_size(weights))
  control$short <- as.integer(short)
  control$continued <- engine_continued
  control$chunk <- engine_chunk
  control$split_merge_rounds <- split_merge_rounds
  control$split_merge_pairs <- split_merge_pairs
  control$skew_stop <- skew_stop
  items <- lapply(models, function(m) {
    codes <- engine_codes(m$family, m$covariance)
    g <- as.integer(if (is.null(m$g)) length(m$pars[[1L]]$prop) else m$g)
    list(x = m$z, family = codes[["family"]], covtype = codes[["covtype"]], g = g,
         partitions = m$partitions, pars = m$pars, continue_all = continue_all(m$family),
         clean = clean_first(m$family, g), split_merge = isTRUE(m$split_merge))
  })
  r <- .Call("mvmix_engine_searches", weights, items, control, PACKAGE = "mvmix")
  if (r$interrupted) signal_interrupt()
  Map(function(s, m) {
    if (is.null(s)) return(NULL)
    bad <- s$status >= 3L
    # a run stopped past the skewness bound says so, as stop_at_boundary() marks it
    continued <- s$continued
    for (k in which(s$boundary_stop)) continued[[k]]$boundary_stop <- TRUE
    list(continued = continued, nstarts = length(m$partitions) + length(m$pars),
         short_failed = sum(bad) - all(bad),
         short_reasons = unique(engine_status_words(s$status[bad])))
  }, r$searches, models)
}

# Whether a model's default search is made by engine_searches() (for every
# family: the skew families' runs stop past the skewness bound there as
# engine_runs() stops them).
native_search <- function(family, short, ticker) {
  short > 0L && is.null(ticker$callback) &&
    is.loaded("mvmix_engine_searches", PACKAGE = "mvmix", type = "Call")
}

# The expected weight below which a default search's run reports a
# component empty: half a row of the average weight.
runs_min_size <- function(weights) {
  0.5 * (if (is.null(weights)) 1 else sum(weights) / length(weights))
}

# Whether engine_runs_native() makes the runs engine_runs() is asked for.
native_runs <- function(family, short, ticker) {
  short > 0L && is.null(ticker$callback) && family %in% c("normal", "t") &&
    is.loaded("mvmix_engine_runs", PACKAGE = "mvmix", type = "Call")
}

# One E-step at par: log-likelihood, posterior, component log-densities.
call_engine_estep <- function(z, weights, family, par) {
  .Call("mvmix_engine_estep", z, weights, as.integer(family), par, PACKAGE = "mvmix")
}

# The degrees of freedom of the t and skew-t families live in this range,
# the classic routines' as the engine's.
dof_bounds <- c(lower = 2.0001, upper = 200)

# The control list of the engine. tol is relative: the engine stops when an
# iteration changes the log-likelihood l by at most tol * (1 + |l|).
engine_control <- function(maxit = 1000L, tol = 1e-9, accelerate = TRUE, fix_dof = FALSE,
                           min_size = 0.5, posterior = FALSE, progress = NULL,
                           check_interrupt = TRUE, dof_lower = dof_bounds[["lower"]],
                           dof_upper = dof_bounds[["upper"]]) {
  list(maxit = as.integer(maxit), tol = as.double(tol), accelerate = isTRUE(accelerate),
       dof_lower = as.double(dof_lower), dof_upper = as.double(dof_upper),
       fix_dof = isTRUE(fix_dof), min_size = as.double(min_size),
       posterior = isTRUE(posterior), progress = progress,
       check_interrupt = isTRUE(check_interrupt))
}

# ---------------------------------------------------------------------------
# Standardisation

# Weighted mean and standard deviation of every variable (the divisor of the
# variance is the total weight, so that integer weights and repeated rows
# give the same scaling). A spherical model is not the same model after
# each variable is scaled by its own factor, only after all are scaled by
# one: for it every variable is divided by the geometric mean of the
# standard deviations.
data_scaling <- function(x, weights = NULL, covariance = NULL) {
  # unit weights: the same sums without the products by 1
  total <- if (is.null(weights)) as.double(nrow(x)) else sum(weights)
  center <- colSums(if (is.null(weights)) x else weights * x) / total
  r <- x - rep(center, each = nrow(x))
  scale <- sqrt(colSums(if (is.null(weights)) r * r else weights * r * r) / total)
  if (identical(covariance, "spherical") && all(scale > 0) && all(is.finite(scale)))
    scale[] <- exp(mean(log(scale)))
  names(center) <- names(scale) <- colnames(x)
  list(center = center, scale = scale, total = total)
}

# data_scaling() kept in cache (NULL: made anew), where it serves every
# model of the same data and weights: the scaling differs only between
# spherical models and the others.
cached_scaling <- function(cache, x, weights, covariance = NULL) {
  cached(cache, paste("scaling", identical(covariance, "spherical")), function()
    data_scaling(x, weights, covariance))
}

standardise_data <- function(x, scaling) {
  n <- nrow(x)
  z <- (x - rep(scaling$center, each = n)) / rep(scaling$scale, each = n)
  attributes(z) <- list(dim = dim(x))
  z
}

# What every model of the same data fits on, from their scaling: the
# standardised data z, the data zp the partitions are formed on (every
# variable standardised by its own sd: z itself unless the model is
# spherical), and the warnings about collinear variables (kept, so that
# every model gives them).
standardised_inputs <- function(x, weights, covariance, scaling) {
  z <- standardise_data(x, scaling)
  zp <- if (covariance == "spherical") standardise_data(x, data_scaling(x, weights)) else z
  notes <- character()
  withCallingHandlers(check_collinear(zp, weights, colnames(x)), warning = function(w) {
    notes <<- c(notes, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(z = z, zp = zp, collinear = notes)
}

# Parameters in the user's units from standardised ones, and back:
# mu = m + s mu_z, sigma = D sigma_z D, delta = s delta_z (D = diag(s)).
unstandardise_par <- function(par, scaling) {
  s <- scaling$scale
  out <- par
  out$mu <- scaling$center + s * par$mu
  out$sigma <- par$sigma * as.vector(outer(s, s))
  if (!is.null(par$delta)) out$delta <- s * par$delta
  out
}

standardise_par <- function(par, scaling) {
  s <- scaling$scale
  out <- par
  out$mu <- (par$mu - scaling$center) / s
  out$sigma <- par$sigma / as.vector(outer(s, s))
  if (!is.null(par$delta)) out$delta <- par$delta / s
  out
}

# The log-likelihood on the user's scale from the standardised one: every
# row's density is divided by prod(s).
loglik_shift <- function(scaling) -scaling$total * sum(log(scaling$scale))

# ---------------------------------------------------------------------------
# Model size and criteria

# Free parameters: locations, proportions, the scale parameters of the
# structure, and the skewness vectors and degrees of freedom of the family.
mixture_df <- function(family, covariance, g, p) {
  scale <- switch(covariance,
                  common = p * (p + 1) / 2, "common-diagonal" = p,
                  unrestricted = g * p * (p + 1) / 2, diagonal = g * p, spherical = g)
  as.integer(g * p + (g - 1) + scale +
               (if (family %in% c("t", "skew-t")) g else 0) +
               (if (family %in% c("skew-normal", "skew-t")) g * p else 0))
}

# sqrt(delta' sigma^-1 delta) of every component: the size of its skewness
# relative to its scale, invariant under rescaling the variables. It equals
# sqrt(alpha' Omega alpha) of the slant alpha of the usual parameterisation;
# beyond skew_bound the component is as good as a half-normal (half-t) one
# and its skewness is taken to be at the boundary of the parameter space.
skew_bound <- 50

skewness_size <- function(par) {
  if (is.null(par$delta)) return(NULL)
  g <- length(par$prop)
  vapply(seq_len(g), function(k) {
    S <- par$sigma[, , k]
    d <- par$delta[, k]
    q <- tryCatch(sum(d * solve(S, d)), error = function(e) Inf)
    if (!is.finite(q) || q < 0) Inf else sqrt(q)
  }, 0)
}

# ---------------------------------------------------------------------------
# The fit object from an engine result

# result: an engine result (par in standardised units); scaling: from
# data_scaling(); posterior: at result$par, or NULL where it is not at hand
# (row shards); entropy: the posterior entropy when the posterior is not;
# table_only: the part of the fit a selection's table and its warnings
# read (the selection makes its best fit whole).
new_engine_fit <- function(result, scaling, family, covariance, n, variables,
                           data = NULL, weights = NULL, posterior = NULL, entropy = NULL,
                           rownames = NULL, start = NULL, control = NULL,
                           trace = result$trace, iterations = result$iterations,
                           evaluations = result$evaluations, table_only = FALSE) {
  g <- length(result$par$prop); p <- length(variables)
  comps <- as.character(seq_len(g))
  shift <- loglik_shift(scaling)
  loglik <- result$loglik + shift
  df <- mixture_df(family, covariance, g, p)
  nbic <- scaling$total
  aic <- -2 * loglik + 2 * df
  bic <- -2 * loglik + df * log(nbic)
  classification <- uncertainty <- NULL
  if (!is.null(posterior)) {
    entropy <- posterior_entropy(posterior, weights)
    if (!table_only) {
      dimnames(posterior) <- list(rownames, comps)
      classification <- call_tau2clust(posterior)
      names(classification) <- rownames
      uncertainty <- posterior_uncertainty(posterior)
    }
  }
  rep_mat <- result$repaired
  repaired <- if (length(rep_mat))
    data.frame(component = comps[rep_mat[, 1L]], variable = variables[rep_mat[, 2L]],
               stringsAsFactors = FALSE)
    else no_repairs
  dof_bound <- if (family %in% c("t", "skew-t")) {
    b <- as.integer(result$dof_bound)
    if (!length(b)) b <- integer(g)
    stats::setNames(b, comps)
  }
  skew <- skewness_size(result$par)
  boundary <- list(stopped = isTRUE(result$boundary_stop), dof = dof_bound,
                   skewness = if (!is.null(skew)) stats::setNames(skew > skew_bound, comps),
                   skewness_size = if (!is.null(skew)) stats::setNames(skew, comps))
  status <- as.integer(result$status)
  status_message <- if (isTRUE(result$boundary_stop))
    "stopped with the skewness at the boundary (the likelihood rises towards a degenerate limit)"
    else engine_status_words(status)
  icl <- if (!is.null(entropy)) bic + 2 * entropy else NA_real_
  if (table_only)
    return(list(family = family, loglik = loglik, df = df, AIC = aic, BIC = bic, ICL = icl,
                iterations = as.integer(iterations), converged = status == 0L, status = status,
                status_message = status_message, repaired = repaired, boundary = boundary,
                start = start))
  par <- unstandardise_par(result$par, scaling)
  # class<- is structure() for the one attribute, at a fraction of its cost
  fit <- list(
    call = NULL,
    family = family,
    covariance = covariance,
    g = g, n = as.integer(n), p = p,
    prop = stats::setNames(as.vector(par$prop), comps),
    mu = matrix(par$mu, p, g, dimnames = list(variables, comps)),
    sigma = array(par$sigma, c(p, p, g), dimnames = list(variables, variables, comps)),
    dof = if (!is.null(par$dof)) stats::setNames(as.vector(par$dof), comps),
    delta = if (!is.null(par$delta)) matrix(par$delta, p, g, dimnames = list(variables, comps)),
    posterior = posterior,
    classification = classification,
    loglik = loglik,
    loglik_trace = trace + shift,
    df = df,
    AIC = aic,
    BIC = bic,
    ICL = icl,
    uncertainty = uncertainty,
    iterations = as.integer(iterations),
    evaluations = as.integer(evaluations),
    converged = status == 0L,
    status = status,
    status_message = status_message,
    engine = "accelerated",
    repaired = repaired,
    boundary = boundary,
    weights = weights,
    nobs_bic = nbic,
    scaling = scaling[c("center", "scale")],
    start = start,
    control = control,
    data = data
  )
  class(fit) <- "mvmix"
  fit
}

# The empty table of repaired scale matrices (data.frame() made the same
# object, at much greater cost).
no_repairs <- structure(list(component = character(), variable = character()),
                        class = "data.frame", row.names = integer())

engine_status_table <- c("0" = "converged", "1" = "iteration limit reached before convergence",
                         "2" = "interrupted", "3" = "a component became empty",
                         "4" = "the log-likelihood was not finite (numerical failure)")

engine_status_words <- function(status) {
  if (!length(status)) return(character())
  out <- unname(engine_status_table[as.character(status)])
  out[is.na(out)] <- paste("unknown status", status[is.na(out)])
  out
}

# ---------------------------------------------------------------------------
# Doubtful results: what a fit's print shows and its warnings say.

# One line per doubt about a fit (empty when there is none).
fit_doubts <- function(fit) {
  out <- character()
  if (!is.null(fit$repaired) && nrow(fit$repaired)) {
    # components in their order, the first ten of them named
    comp <- fit$repaired$component
    by_comp <- split(fit$repaired$variable,
                     factor(comp, levels = unique(comp[order(suppressWarnings(as.numeric(comp)))])))
    shown <- utils::head(seq_along(by_comp), 10L)
    out <- c(out, sprintf(
      "the scale matrix was repaired (singular: collinear variables or too few observations, or a variance given the other variables below 1e-4 of the variable's variance in the data) in %s%s",
      paste(sprintf("component %s (%s)", names(by_comp)[shown],
                    vapply(by_comp[shown], paste, "", collapse = ", ")), collapse = ", "),
      if (length(by_comp) > 10L) sprintf(" and %d more components", length(by_comp) - 10L)
      else ""))
  }
  above <- fit$start$repaired_above
  if (!is.null(above))
    out <- c(out, sprintf(
      "a fit with a singular scale matrix reaches a log-likelihood %s higher, with %s (tied values, or a variable constant within a group); this fit is the best without such a repair",
      format(above$gain, digits = 6L),
      paste(sprintf("a component of about %s rows in which %s %s no spread given the other variables",
                    format(round(above$sizes)),
                    vapply(above$variables, paste, "", collapse = ", "),
                    ifelse(lengths(above$variables) > 1L, "have", "has")), collapse = "; ")))
  b <- fit$boundary
  if (!is.null(b$dof) && any(b$dof != 0L)) {
    at <- b$dof != 0L
    out <- c(out, sprintf("the degrees of freedom of component%s %s are at the %s",
                          if (sum(at) > 1L) "s" else "",
                          paste(names(b$dof)[at], collapse = ", "),
                          paste(unique(ifelse(b$dof[at] < 0L,
                                              paste("lower bound", dof_bounds[["lower"]]),
                                              paste("upper bound", dof_bounds[["upper"]]))),
                                collapse = " or ")))
  }
  if (!is.null(b$skewness) && any(b$skewness)) {
    out <- c(out, sprintf(
      "the skewness of component%s %s is at the boundary (sqrt(delta' sigma^-1 delta) > %d: a degenerate, half-%s component)%s",
      if (sum(b$skewness) > 1L) "s" else "", paste(names(b$skewness)[b$skewness], collapse = ", "),
      skew_bound, if (fit$family == "skew-t") "t" else "normal",
      if (isTRUE(b$stopped)) "; the EM was stopped there" else ""))
  }
  out
}

# print.mvmix shows these lines after its own, and how many starts were
# dropped (a component became empty, a numerical failure): the other starts
# made the fit, so that is no warning.
print_fit_doubts <- function(x) {
  d <- fit_doubts(x)
  dr <- x$start$dropped
  if (!is.null(dr) && dr$count > 0L)
    d <- c(d, sprintf("%d of %d starts were dropped (%s)", dr$count, dr$of,
                      paste(dr$reasons, collapse = "; ")))
  if (length(d)) cat(paste0("Note: ", d, "\n"), sep = "")
  invisible(x)
}
