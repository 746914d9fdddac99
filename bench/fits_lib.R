# Fits and log-likelihoods of `make bench-fits` (bench/bench_fits.R): mvmix
# through its front end (default and classic engine) and its fitting engine,
# the peers (sn::selm, mclust::Mclust), and the log-likelihood of any
# returned parameters recomputed from mvtnorm's and sn's densities.

now <- function() as.numeric(Sys.time())

mvmix_has_engine_arg <- function() "engine" %in% names(formals(mvmix::mvmix))

engine_loaded <- function()
  !inherits(tryCatch(getNativeSymbolInfo("mvmix_engine_fit", "mvmix"),
                     error = function(e) e), "error")

family_code <- c("normal" = 1L, "t" = 2L, "skew-normal" = 3L, "skew-t" = 4L)
covariance_code <- c("common" = 1L, "common-diagonal" = 2L, "unrestricted" = 3L,
                     "diagonal" = 4L, "spherical" = 5L)

# Our skew parameters (mu, sigma, delta; Omega = sigma + delta delta^T) in
# sn's direct parameters (xi, Omega, alpha).
sn_dp <- function(mu, sigma, delta) {
  omega <- sigma + tcrossprod(delta)
  oi <- solve(omega, delta)
  alpha <- sqrt(diag(omega)) * oi / sqrt(1 - sum(delta * oi))
  list(xi = as.vector(mu), Omega = omega, alpha = as.vector(alpha))
}

# n x g component log-densities of a parameter list, from mvtnorm and sn.
component_logdensity_ref <- function(x, par, family, which = seq_along(par$prop)) {
  vapply(which, function(k) {
    mu <- par$mu[, k]; s <- as.matrix(par$sigma[, , k])
    switch(family,
      "normal" = mvtnorm::dmvnorm(x, mu, s, log = TRUE),
      "t" = mvtnorm::dmvt(x, mu, s, df = par$dof[k], log = TRUE),
      "skew-normal" = { d <- sn_dp(mu, s, par$delta[, k])
        sn::dmsn(x, d$xi, d$Omega, d$alpha, log = TRUE) },
      "skew-t" = { d <- sn_dp(mu, s, par$delta[, k])
        sn::dmst(x, d$xi, d$Omega, d$alpha, nu = par$dof[k], log = TRUE) })
  }, numeric(nrow(x)))
}

# The mixture log-likelihood of par on x over the components of positive
# proportion; NA where a density cannot be formed.
loglik_ref <- function(x, par, family) {
  tryCatch({
    keep <- which(par$prop > 0)
    den <- component_logdensity_ref(x, par, family, keep)
    b <- sweep(matrix(den, nrow(x)), 2L, log(par$prop[keep]), "+")
    top <- apply(b, 1L, max)
    sum(top + log(rowSums(exp(b - top))))
  }, error = function(e) NA_real_)
}

fit_par <- function(f) {
  p <- f$p; g <- f$g
  list(prop = as.vector(f$prop), mu = matrix(f$mu, p, g),
       sigma = array(f$sigma, c(p, p, g)),
       delta = if (!is.null(f$delta)) matrix(f$delta, p, g),
       dof = if (!is.null(f$dof)) as.vector(f$dof))
}

# One mvmix() fit: reported and recomputed log-likelihood, time, iterations,
# status and the first warning. engine = "default" calls mvmix() without an
# engine argument, "classic" asks for the old path (today's mvmix() when the
# front end has no engine argument yet).
fit_mvmix <- function(x, g, family, covariance = "unrestricted", engine = "default",
                      seed = 1L) {
  args <- list(x, g, family = family, covariance = covariance)
  if (engine == "classic" && mvmix_has_engine_arg()) args$engine <- "classic"
  set.seed(seed)
  warn <- character()
  t0 <- now()
  f <- tryCatch(withCallingHandlers(do.call(mvmix::mvmix, args),
                  warning = function(w) {
                    warn <<- c(warn, conditionMessage(w)); invokeRestart("muffleWarning")
                  }),
                error = function(e) e)
  sec <- now() - t0
  if (inherits(f, "error"))
    return(list(loglik = NA_real_, loglik_ref = NA_real_, seconds = sec,
                iterations = NA_integer_, status = NA_integer_,
                warning = paste("error:", conditionMessage(f)), error = TRUE,
                alpha = NA_real_, dof = NA_real_))
  par <- fit_par(f)
  list(loglik = as.numeric(f$loglik), loglik_ref = loglik_ref(x, par, family),
       seconds = sec, iterations = as.integer(f$iterations)[1],
       status = as.integer(f$status)[1], warning = if (length(warn)) warn[1] else "",
       error = FALSE, par = par,
       alpha = if (g == 1L && !is.null(par$delta))
         max(abs(sn_dp(par$mu, par$sigma[, , 1], par$delta)$alpha)) else NA_real_,
       dof = if (!is.null(par$dof)) par$dof else NA_real_)
}

# sn::selm at g = 1: log-likelihood, largest |alpha| and nu at its maximum;
# nu = a number holds the skew-t's nu fixed there.
fit_selm <- function(x, family, nu = NULL) {
  t0 <- now()
  s <- tryCatch(suppressWarnings(
         if (is.null(nu)) sn::selm(x ~ 1, family = if (family == "skew-normal") "SN" else "ST")
         else sn::selm(x ~ 1, family = "ST", fixed.param = list(nu = nu))),
       error = function(e) e)
  if (inherits(s, "error"))
    return(list(loglik = NA_real_, alpha = NA_real_, nu = NA_real_, seconds = now() - t0))
  dp <- s@param$dp
  list(loglik = as.numeric(s@logL), alpha = max(abs(dp$alpha)),
       nu = if (!is.null(nu)) nu else if (is.null(dp$nu)) NA_real_ else dp$nu,
       seconds = now() - t0)
}

# Our bounds of the degrees of freedom.
dof_bounds <- c(2.0001, 200)

mclust_model <- c("common" = "EEE", "common-diagonal" = "EEI", "unrestricted" = "VVV",
                  "diagonal" = "VVI", "spherical" = "VII")

fit_mclust <- function(x, g, covariance) {
  m <- tryCatch(mclust::Mclust(x, G = g, modelNames = mclust_model[[covariance]],
                               verbose = FALSE), error = function(e) NULL)
  if (is.null(m)) NA_real_ else m$loglik
}

# Engine-level fit on standardised data from a start built from a k-means
# partition: group proportions, means and scatter, skewness 0.5 * the sign
# of each variable's third moment in the group, dof 10.
engine_start <- function(z, g, family, seed) {
  set.seed(seed)
  cl <- if (g == 1L) rep(1L, nrow(z)) else stats::kmeans(z, g, nstart = 3L)$cluster
  p <- ncol(z)
  par <- list(prop = as.vector(table(factor(cl, 1:g))) / nrow(z),
              mu = matrix(0, p, g), sigma = array(0, c(p, p, g)))
  delta <- matrix(0, p, g)
  for (k in seq_len(g)) {
    zk <- z[cl == k, , drop = FALSE]
    par$mu[, k] <- colMeans(zk)
    par$sigma[, , k] <- stats::cov(zk) + diag(1e-6, p)
    r <- sweep(zk, 2L, par$mu[, k])
    delta[, k] <- 0.5 * sign(colMeans(r^3))
  }
  if (family %in% c("skew-normal", "skew-t")) par$delta <- delta
  if (family %in% c("t", "skew-t")) par$dof <- rep(10, g)
  par
}

engine_fit <- function(z, family, covtype, par, accelerate, maxit, tol) {
  control <- list(maxit = as.integer(maxit), tol = tol, accelerate = accelerate,
                  dof_lower = 2.0001, dof_upper = 200, fix_dof = FALSE, min_size = 2,
                  posterior = FALSE, progress = NULL, check_interrupt = FALSE)
  .Call("mvmix_engine_fit", z, NULL, as.integer(family_code[[family]]),
        as.integer(covtype), par, control, PACKAGE = "mvmix")
}

# The peer of the engine's accelerated loop: the SQUAREM package (scheme 3,
# monotone: objfn.inc = 0) driving the same EM step map (the engine's E-step
# sums and M-step) on the same parameter vector, degrees of freedom on the log
# scale as in the engine. Returns the best log-likelihood known after each
# E-step at a fixed-point input (the package's objective calls, which repeat
# an E-step, are not counted), or NULL when SQUAREM is not installed.
squarem_package_fit <- function(z, family, covtype, par, maxit, tol) {
  if (!requireNamespace("SQUAREM", quietly = TRUE)) return(NULL)
  code <- as.integer(family_code[[family]])
  control <- list(maxit = 1L, tol = tol, accelerate = FALSE, dof_lower = 2.0001,
                  dof_upper = 200, fix_dof = FALSE, min_size = 2, posterior = FALSE)
  g <- length(par$prop); p <- nrow(par$mu)
  flat <- function(q) c(q$prop, q$mu, q$sigma, q$delta, if (!is.null(q$dof)) log(q$dof))
  unflat <- function(v) {
    k <- 0
    take <- function(m) { r <- v[k + seq_len(m)]; k <<- k + m; r }
    q <- list(prop = take(g), mu = matrix(take(p * g), p, g), sigma = array(take(p * p * g), c(p, p, g)))
    if (!is.null(par$delta)) q$delta <- matrix(take(p * g), p, g)
    if (!is.null(par$dof)) q$dof <- exp(take(g))
    q
  }
  inside <- function(q) {
    if (!all(is.finite(unlist(q))) || any(q$prop < 0 | q$prop > 1)) return(FALSE)
    if (!is.null(q$dof) && any(q$dof < 2.0001 | q$dof > 200)) return(FALSE)
    all(vapply(seq_len(g), function(i) !inherits(try(chol(q$sigma[, , i]), silent = TRUE),
                                                 "try-error"), logical(1)))
  }
  known <- numeric(0)
  sums <- function(q) .Call("mvmix_engine_sums", z, NULL, code, as.integer(covtype), q,
                            PACKAGE = "mvmix")
  fix <- function(v) {
    q <- unflat(v)
    if (!inside(q)) return(rep(NA_real_, length(v)))
    s <- sums(q)
    known <<- c(known, max(c(known, s[1]), na.rm = TRUE))
    if (!is.finite(s[1])) return(rep(NA_real_, length(v)))
    m <- .Call("mvmix_engine_mstep", s, code, as.integer(covtype), q, control, PACKAGE = "mvmix")
    if (m$status != 0L) return(rep(NA_real_, length(v)))
    flat(m$par)
  }
  objective <- function(v) {
    q <- unflat(v)
    if (!inside(q)) return(Inf)
    l <- sums(q)[1]
    if (is.finite(l)) -l else Inf
  }
  res <- tryCatch(SQUAREM::squarem(flat(par), fix, objective,
                                   control = list(K = 1, method = 3, tol = tol, maxiter = maxit,
                                                  objfn.inc = 0, trace = FALSE)),
                  error = function(e) NULL)
  if (is.null(res)) return(NULL)
  list(known = known, loglik = -res$value.objfn)
}

standardise_data <- function(x) {
  s <- apply(x, 2L, stats::sd)
  sweep(sweep(x, 2L, colMeans(x)), 2L, s, "/")
}

# How far scale matrices (p x p x g) are from a structure, relative to their
# size: 0 when they have it exactly.
structure_gap <- function(sigma, covariance) {
  g <- dim(sigma)[3]; p <- dim(sigma)[1]
  size <- max(abs(sigma))
  off <- function(s) max(abs(s[row(s) != col(s)]), 0)
  gaps <- vapply(seq_len(g), function(k) {
    s <- as.matrix(sigma[, , k])
    switch(covariance,
      "unrestricted" = 0,
      "diagonal" = off(s),
      "spherical" = max(off(s), diff(range(diag(s)))),
      "common" = max(abs(s - sigma[, , 1])),
      "common-diagonal" = max(off(s), abs(s - sigma[, , 1])))
  }, numeric(1))
  max(gaps) / size
}
