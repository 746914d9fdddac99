# One-component skew fits whose maximum lies at the skewness boundary.
#
# There the likelihood keeps rising along a ridge towards a degenerate limit
# (a half-normal or half-t component: the scale matrix singular along the
# skewness direction), and EM follows the ridge ever more slowly; the
# engine's run is stopped once the skewness is far past the boundary. From
# that point a quasi-Newton search (R's BFGS) goes on along the ridge, in
# parameters that keep every point valid. A skew-normal component with an
# unrestricted scale matrix is searched with the exact gradient, in the
# parameters where the ridge is a straight line out (sn_ridge); the others in
# their location, the log-Cholesky factor of the scale matrix's structure,
# the skewness vector and (skew-t) the degrees of freedom by a logistic map
# onto their interval, with differences of the engine's log-likelihood
# (ridge_map). Where the skewness direction lies along a variable, that
# variable's variance in sigma goes to 0 on the ridge, and below the
# engine's repair floor the engine's log-likelihood is another density's:
# where a search ends there or next to it, it goes on in a box that holds
# every variance above the floor (wall_ridge, exact gradient, R's L-BFGS-B).
# The log-likelihood kept is the engine's, at points where the scale matrix
# needs no repair, and the polished point only when it is higher.

# The map between the engine's parameters (one component, standardised
# units) and the free vector of the search.
ridge_map <- function(par, covariance,
                      dof_range = unname(dof_bounds)) {
  p <- nrow(par$mu)
  S <- matrix(par$sigma[, , 1L], p, p)
  shape <- switch(covariance, common = , unrestricted = "full",
                  "common-diagonal" = , diagonal = "diagonal", spherical = "spherical")
  lower <- lower.tri(diag(p), diag = TRUE)
  scale_free <- switch(shape,
    full = {
      L <- t(chol(S))
      diag(L) <- log(diag(L))
      L[lower]
    },
    diagonal = 0.5 * log(diag(S)),
    spherical = 0.5 * log(S[1L, 1L]))
  skew_t <- !is.null(par$dof)
  to_unit <- function(v) (v - dof_range[1L]) / (dof_range[2L] - dof_range[1L])
  theta <- c(par$mu[, 1L], scale_free, par$delta[, 1L],
             if (skew_t) stats::qlogis(min(max(to_unit(par$dof), 1e-8), 1 - 1e-8)))
  from <- function(theta) {
    mu <- theta[seq_len(p)]
    k <- length(scale_free)
    s <- theta[p + seq_len(k)]
    S <- switch(shape,
      full = {
        L <- matrix(0, p, p)
        L[lower] <- s
        diag(L) <- exp(diag(L))
        tcrossprod(L)
      },
      diagonal = diag(exp(2 * s), p),
      spherical = diag(exp(2 * s), p))
    out <- list(prop = 1, mu = matrix(mu, p, 1L), sigma = array(S, c(p, p, 1L)),
                delta = matrix(theta[p + k + seq_len(p)], p, 1L))
    if (skew_t)
      out$dof <- dof_range[1L] + (dof_range[2L] - dof_range[1L]) *
        stats::plogis(theta[length(theta)])
    out
  }
  list(theta = theta, from = from)
}

# The engine repairs a scale matrix with a variance below this floor (a
# one-variable one below the first value), and its log-likelihood is then
# another density's: a search keeps every variance of sigma above it.
repair_floor <- c(one = 1e-10, several = 1e-10)

# The log-likelihood of one skew component (skew-normal, or skew-t when par
# has dof) with its gradient, in its location, the logarithms of the
# variances of sigma (bounded below by the repair floor), for an
# unrestricted scale matrix the correlations (sigma = V^1/2 R V^1/2, R from
# a lower triangle C of unit diagonal with its rows scaled to unit length),
# the skewness vector and (skew-t) the logarithm of the degrees of freedom,
# bounded to their interval: a box in which the engine's density is the one
# searched. Where the skewness direction lies along a variable the ridge
# leads to that variable's variance going to 0: the search stops at the
# floor and goes on along it. The density is the engine's,
#   2 phi_p(y; mu, Omega) Phi(max(a, -10)) or
#   2 t_p(y; mu, Omega, nu) T_{nu+p}(a sqrt((nu + p) / (nu + d)))
# with Omega = sigma + delta delta', d = (y - mu)' Omega^-1 (y - mu),
# a = lambda'(y - mu), lambda = sigma^-1 delta / sqrt(1 + delta' sigma^-1
# delta); the gradient is exact but for the degrees of freedom (a central
# difference). NULL where the start has no factor.
wall_ridge <- function(par, z, weights, covariance,
                       dof_range = unname(dof_bounds)) {
  p <- ncol(z)
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  W <- sum(w)
  S <- matrix(par$sigma[, , 1L], p, p)
  floor <- repair_floor[[if (p == 1L) "one" else "several"]] * (1 + 1e-6)
  shape <- if (p == 1L) "diagonal" else
    switch(covariance, common = , unrestricted = "full",
           "common-diagonal" = , diagonal = "diagonal", spherical = "spherical")
  v <- pmax(diag(S), floor * (1 + 1e-6))
  low <- lower.tri(diag(p))
  corr <- if (shape == "full") {
    L <- tryCatch(t(chol(stats::cov2cor(S))), error = function(e) NULL)
    if (is.null(L)) return(NULL)
    (L / diag(L))[low]
  }
  scale_free <- if (shape == "spherical") log(mean(v)) else log(v)
  k <- length(scale_free)
  kc <- length(corr)
  skew_t <- !is.null(par$dof)
  theta <- c(par$mu[, 1L], scale_free, corr, par$delta[, 1L],
             if (skew_t) log(min(max(par$dof, dof_range[1L]), dof_range[2L])))
  lower <- c(rep(-Inf, p), rep(log(floor), k), rep(-Inf, kc + p),
             if (skew_t) log(dof_range[1L]))
  upper <- c(rep(Inf, p + k + kc + p), if (skew_t) log(dof_range[2L]))
  unpack <- function(theta) {
    v <- exp(theta[p + seq_len(k)])
    if (shape == "spherical") v <- rep(v, p)
    C <- Ln <- diag(p)
    if (shape == "full") {
      C[low] <- theta[p + k + seq_len(kc)]
      Ln <- C / sqrt(rowSums(C^2))
    }
    # sigma's lower Cholesky factor, exact also where sigma is close to
    # singular
    Ls <- sqrt(v) * Ln
    sigma <- tcrossprod(Ls)
    diag(sigma) <- v
    list(mu = theta[seq_len(p)], v = v, C = C, Ln = Ln, Ls = Ls, sigma = sigma,
         delta = theta[p + k + kc + seq_len(p)], nu = if (skew_t) exp(theta[length(theta)]))
  }
  # the terms at theta, kept for the gradient at the same point; NULL where
  # Omega has no factor
  last <- NULL
  terms <- function(theta) {
    if (!is.null(last) && identical(last$theta, theta)) return(last)
    last <<- NULL
    t <- unpack(theta)
    Rs <- t(t$Ls)
    RO <- tryCatch(chol(t$sigma + tcrossprod(t$delta)), error = function(e) NULL)
    if (is.null(RO)) return(NULL)
    u <- backsolve(Rs, forwardsolve(t(Rs), t$delta))  # sigma^-1 delta
    kappa <- sum(t$delta * u)
    r <- z - rep(t$mu, each = nrow(z))
    vv <- forwardsolve(t(RO), t(r))                  # one column a row
    D <- colSums(vv^2)
    lambda <- u / sqrt(1 + kappa)
    a <- drop(r %*% lambda)
    logdet <- 2 * sum(log(diag(RO)))
    if (skew_t) {
      nu <- t$nu
      m <- p + nu
      f <- sqrt(m / (nu + D))
      s <- a * f
      logT <- stats::pt(s, m, log.p = TRUE)
      ll <- sum(w * (logT - 0.5 * m * log1p(D / nu))) +
        W * (log(2) + lgamma(m / 2) - lgamma(nu / 2) - 0.5 * p * log(nu * pi) - 0.5 * logdet)
    } else {
      f <- 1
      s <- a
      logT <- stats::pnorm(pmax(a, skew_arg_floor), log.p = TRUE)
      ll <- sum(w * (logT - 0.5 * D)) + W * (log(2) - 0.5 * p * log(2 * pi) - 0.5 * logdet)
    }
    if (!is.finite(ll)) return(NULL)
    last <<- c(t, list(theta = theta, Rs = Rs, RO = RO, u = u, kappa = kappa, r = r, vv = vv,
                       D = D, lambda = lambda, a = a, f = f, s = s, logT = logT, ll = ll))
  }
  worst <- NULL
  objective <- function(theta) {
    t <- terms(theta)
    if (is.null(t)) worst else -t$ll
  }
  gradient <- function(theta) {
    t <- terms(theta)
    if (is.null(t)) return(numeric(length(theta)))
    # d l / d a = zeta f and d l / d d = -omega / 2, row by row
    if (skew_t) {
      m <- p + t$nu
      zeta <- exp(stats::dt(t$s, m, log = TRUE) - t$logT)
      omega <- (zeta * t$s + m) / (t$nu + t$D)
    } else {
      zeta <- ifelse(t$a < skew_arg_floor, 0, exp(stats::dnorm(t$a, log = TRUE) - t$logT))
      omega <- 1
    }
    Oinv_r <- backsolve(t$RO, t$vv)                  # Omega^-1 (y - mu), by column
    g_mu <- drop(Oinv_r %*% (w * omega)) - t$lambda * sum(w * zeta * t$f)
    g_lambda <- drop(crossprod(t$r, w * zeta * t$f))
    G_omega <- 0.5 * (Oinv_r %*% ((w * omega) * t(Oinv_r)) - W * chol2inv(t$RO))
    # through Omega = sigma + delta delta' and lambda(sigma, delta)
    c1 <- 1 / sqrt(1 + t$kappa)
    c2 <- 0.5 * c1^3
    h <- backsolve(t$Rs, forwardsolve(t(t$Rs), g_lambda))
    gu <- sum(g_lambda * t$u)
    G <- G_omega - 0.5 * c1 * (tcrossprod(h, t$u) + tcrossprod(t$u, h)) +
      c2 * gu * tcrossprod(t$u)
    g_delta <- drop(2 * G_omega %*% t$delta) + c1 * h - 2 * c2 * gu * t$u
    g_scale <- switch(shape,
      full = rowSums(G * t$sigma),
      diagonal = diag(G) * t$v,
      spherical = sum(diag(G) * t$v))
    g_corr <- if (shape == "full") {
      M <- 2 * (G * sqrt(outer(t$v, t$v))) %*% t$Ln
      ((M - t$Ln * rowSums(t$Ln * M)) / sqrt(rowSums(t$C^2)))[low]
    }
    g <- -c(g_mu, g_scale, g_corr, g_delta)
    if (skew_t) {
      j <- length(theta)
      up <- min(theta[j] + 1e-5, upper[j])
      down <- max(theta[j] - 1e-5, lower[j])
      g <- c(g, (objective(replace(theta, j, up)) - objective(replace(theta, j, down))) /
               (up - down))
      last <<- t
    }
    g
  }
  from <- function(theta) {
    t <- unpack(theta)
    out <- list(prop = 1, mu = matrix(t$mu, p, 1L), sigma = array(t$sigma, c(p, p, 1L)),
                delta = matrix(t$delta, p, 1L))
    if (skew_t) out$dof <- t$nu
    out
  }
  start <- terms(theta)
  if (is.null(start)) return(NULL)
  worst <- -start$ll + 1e6 * (1 + abs(start$ll))
  list(theta = theta, lower = lower, upper = upper, from = from, objective = objective,
       gradient = gradient)
}

# Each search costs hundreds of log-likelihoods (with their gradient, or
# for ridge_map with differences of them): it is made on data of at most
# this many rows (boundary maxima are a small-sample matter).
ridge_rows <- c(exact = 5000L, differences = 1000L)

# The engine's run `r` of one skew component (standardised data z), polished
# along the ridge when its skewness is past the boundary (or wherever it is,
# with inside = TRUE); r unchanged when the search finds nothing higher.
# A skew-normal component with an unrestricted scale matrix is searched with
# the exact gradient (sn_ridge); the others with differences of the engine's
# log-likelihood (ridge_map). Where that search ends beyond the repair floor
# or next to it (a variance of sigma within ten times the floor: the
# skewness direction along a variable), the search in the box of
# wall_ridge goes on from the higher of its end and r.
polish_at_boundary <- function(r, z, weights, family, covariance, inside = FALSE,
                               maxit = NULL) {
  if (is.null(r$par$delta) || length(r$par$prop) != 1L || !usable_run(r)) return(r)
  exact <- family == "skew-normal" && covariance %in% c("unrestricted", "common")
  if (nrow(z) > ridge_rows[[if (exact) "exact" else "differences"]]) return(r)
  if (!inside && !(skewness_size(r$par) > skew_bound)) return(r)
  code <- mvmix_families[[family]]
  loglik_at <- function(par) {
    e <- tryCatch(call_engine_estep(z, weights, code, par), error = function(e) NULL)
    if (is.null(e) || e$status != 0L || any(e$repaired != 0) || !is.finite(e$loglik)) NA_real_
    else e$loglik
  }
  # the end of one search from run `from` and its log-likelihood (NA where
  # the engine repairs it or has none); NULL where there is no search
  search <- function(map, from, how) {
    if (is.null(map)) return(NULL)
    objective <- map$objective
    if (is.null(objective)) {
      worst <- -from$loglik + 1e6 * (1 + abs(from$loglik))
      objective <- function(theta) {
        l <- loglik_at(map$from(theta))
        if (is.na(l)) worst else -l
      }
    }
    best <- tryCatch(switch(how,
      box = stats::optim(map$theta, objective, map$gradient, method = "L-BFGS-B",
                         lower = map$lower, upper = map$upper,
                         control = list(maxit = if (!is.null(maxit)) maxit else 200L,
                                        factr = 1e5)),
      stats::optim(map$theta, objective, map$gradient, method = "BFGS",
                   control = list(maxit = if (!is.null(maxit)) maxit
                                          else if (how == "exact") 1000L else 100L,
                                  reltol = 1e-9, ndeps = rep(1e-6, length(map$theta))))),
      error = function(e) NULL)
    if (is.null(best)) return(NULL)
    par <- map$from(best$par)
    list(par = par, loglik = loglik_at(par), evaluations = best$counts[["function"]])
  }
  higher <- function(q, than) !is.null(q) && !is.na(q$loglik) && q$loglik > than$loglik
  floor <- repair_floor[[if (ncol(z) == 1L) "one" else "several"]]
  end <- search(if (exact) sn_ridge(r$par, z, weights) else ridge_map(r$par, covariance), r,
                if (exact) "exact" else "differences")
  q <- if (higher(end, r)) end
  near <- !is.null(end) &&
    (is.na(end$loglik) || min(diag(matrix(end$par$sigma, ncol(z)))) < 10 * floor)
  if (near && nrow(z) <= ridge_rows[["differences"]]) {
    from <- if (is.null(q)) r else q
    b <- search(wall_ridge(from$par, z, weights, covariance), from, "box")
    if (higher(b, from)) {
      if (!is.null(q)) b$evaluations <- b$evaluations + q$evaluations
      q <- b
    }
  }
  if (is.null(q)) return(r)
  r$polished <- list(gain = q$loglik - r$loglik, evaluations = q$evaluations)
  r$par <- q$par
  r$loglik <- q$loglik
  # a run the search took past the boundary ends there, as the EM would
  # have been stopped (whether or not its run was at its end)
  if (r$status == 1L && skewness_size(r$par) > skew_bound) r$boundary_stop <- TRUE
  r
}

# The library's skew-normal density holds its skew argument at this floor.
skew_arg_floor <- -10

# The skew-normal log-likelihood of one component in the parameters
# (mu, the log-Cholesky factor of Omega = sigma + delta delta', lambda =
# Omega^-1 delta / sqrt(1 - delta' Omega^-1 delta)), in which every point is
# valid (sigma = Omega - Omega lambda lambda' Omega / (1 + lambda' Omega
# lambda) is positive definite) and the density is
# 2 phi_p(y; mu, Omega) Phi(max(lambda'(y - mu), -10)), the engine's; with its
# gradient. NULL where Omega has no Cholesky factor.
sn_ridge <- function(par, z, weights) {
  p <- ncol(z)
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  W <- sum(w)
  d <- par$delta[, 1L]
  Omega <- matrix(par$sigma[, , 1L], p, p) + tcrossprod(d)
  R <- tryCatch(chol(Omega), error = function(e) NULL)
  if (is.null(R)) return(NULL)
  Od <- backsolve(R, forwardsolve(t(R), d))
  lambda <- Od / sqrt(max(1 - sum(d * Od), .Machine$double.eps))
  lower <- lower.tri(diag(p), diag = TRUE)
  k <- sum(lower)
  L <- t(R)
  diag(L) <- log(diag(L))
  # lambda = exp(s) v / |v|: along the ridge |lambda| grows without bound
  # while its direction settles, and the log-likelihood nears its limit
  # geometrically in s
  size <- sqrt(sum(lambda^2))
  if (!(size > 1e-8)) lambda <- replace(numeric(p), 1L, size <- 1e-8)
  theta <- c(par$mu[, 1L], L[lower], log(size), lambda / size)
  unpack <- function(theta) {
    L <- matrix(0, p, p)
    L[lower] <- theta[p + seq_len(k)]
    diag(L) <- exp(diag(L))
    dir <- theta[p + k + 1L + seq_len(p)]
    ndir <- sqrt(sum(dir^2))
    list(mu = theta[seq_len(p)], L = L, lambda = exp(theta[p + k + 1L]) * dir / ndir,
         dir = dir, ndir = ndir)
  }
  terms <- function(theta) {
    u <- unpack(theta)
    r <- z - rep(u$mu, each = nrow(z))
    v <- forwardsolve(u$L, t(r))                     # L^-1 (y - mu), one column a row
    a <- drop(r %*% u$lambda)
    c(u, list(r = r, v = v, a = a, logPhi = stats::pnorm(pmax(a, skew_arg_floor), log.p = TRUE)))
  }
  objective <- function(theta) {
    t <- terms(theta)
    -(sum(w * (t$logPhi - 0.5 * colSums(t$v^2))) - W * sum(log(diag(t$L))) +
        W * (log(2) - 0.5 * p * log(2 * pi)))
  }
  gradient <- function(theta) {
    t <- terms(theta)
    zeta <- ifelse(t$a < skew_arg_floor, 0, exp(stats::dnorm(t$a, log = TRUE) - t$logPhi))
    Oinv_r <- backsolve(t(t$L), t$v)                 # Omega^-1 (y - mu), by column
    g_mu <- drop(Oinv_r %*% w) - t$lambda * sum(w * zeta)
    g_lambda <- drop(crossprod(t$r, w * zeta))
    Linv <- forwardsolve(t$L, diag(p))
    Oinv <- crossprod(Linv)
    G <- 0.5 * (Oinv_r %*% (w * t(Oinv_r)) - W * Oinv)
    gL <- 2 * G %*% t$L
    diag(gL) <- diag(gL) * diag(t$L)
    unit <- t$dir / t$ndir
    g_dir <- (sqrt(sum(t$lambda^2)) / t$ndir) * (g_lambda - unit * sum(unit * g_lambda))
    -c(g_mu, gL[lower], sum(g_lambda * t$lambda), g_dir)
  }
  from <- function(theta) {
    u <- unpack(theta)
    Omega <- tcrossprod(u$L)
    Ol <- drop(Omega %*% u$lambda)
    delta <- Ol / sqrt(1 + sum(u$lambda * Ol))
    S <- Omega - tcrossprod(delta)
    list(prop = 1, mu = matrix(u$mu, p, 1L), sigma = array(0.5 * (S + t(S)), c(p, p, 1L)),
         delta = matrix(delta, p, 1L))
  }
  list(theta = theta, from = from, objective = objective, gradient = gradient)
}

# Where the maximum is at the boundary, the runs the default strategy
# continues may all have stayed inside (at a lower local maximum), while the
# short runs from its starts near the boundary were still low on the ridge
# or had turned back. This takes the starts of one group again (every
# variable standardised: the starts of partition_pars), a short run from
# each, polishes every distinct one and returns the best polished run that
# ends past the boundary: NULL when none does.
ridge_candidate <- function(z, weights, family, covariance, initmaxit, tol) {
  if (nrow(z) > min(ridge_rows)) return(NULL)
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  pars <- partition_pars(z, w, rep.int(1L, nrow(z)), 1L, family, covariance)
  codes <- engine_codes(family, covariance)
  control <- engine_control(maxit = max(1L, initmaxit), tol = tol)
  runs <- lapply(pars, function(par) {
    r <- tryCatch(call_engine_fit(z, weights, codes[["family"]], codes[["covtype"]], par,
                                  control), error = function(e) NULL)
    if (!is.null(r) && r$status == 2L) signal_interrupt()
    if (is.null(r) || !usable_run(r)) NULL else r
  })
  runs <- runs[!vapply(runs, is.null, TRUE)]
  # from the limit itself where the search has the exact gradient (in
  # parameters where the ridge runs straight out, it travels far from
  # there; with differences of the log-likelihood it did not, in the cases
  # measured, and costs as much)
  if (family == "skew-normal" && covariance %in% c("unrestricted", "common"))
    runs <- c(runs, half_space_runs(z, weights, family, covariance))
  ll <- vapply(runs, `[[`, 0, "loglik")
  runs <- runs[!duplicated(signif(ll, 10))]
  # a short search from every run, the best searched on to the end
  best <- NULL
  for (r in runs) {
    if (length(r$trace) > r$iterations) r$trace <- r$trace[-1L]
    q <- polish_at_boundary(r, z, weights, family, covariance, inside = TRUE, maxit = 50L)
    if (is.null(q$polished)) next
    if (is.null(best) || q$loglik > best$loglik) best <- q
  }
  if (is.null(best)) return(NULL)
  gain <- best$polished$gain
  best <- polish_at_boundary(best, z, weights, family, covariance, inside = TRUE)
  if (!(skewness_size(best$par) > skew_bound)) return(NULL)
  if (!is.null(best$polished)) best$polished$gain <- best$polished$gain + gain
  # stopped at the boundary, as the EM is there: status 1, not converged
  best$boundary_stop <- TRUE
  best$status <- 1L
  best
}

# Starts at the limit itself, where the ridge may be out of reach of EM
# runs from the moment starts (they climb back to an interior maximum): in
# the limit of a half-normal component along the direction lambda
# every row (of positive weight) lies in the half-space lambda'(y - mu) >=
# 0, and the skewness takes the spread of lambda'y. For lambda along every
# variable, with the sign of its third moment: mu with lambda'mu the
# smallest lambda'y of those rows, delta along the covariance of y with
# lambda'y, scaled to the root mean square of lambda'(y - mu), and sigma =
# Omega - delta delta' for Omega the second moments about mu, with delta'
# Omega^-1 delta = 1 - 1e-6 (sigma all but singular). Each is a run of no
# iterations at its start (NULL where the engine has no log-likelihood
# there or repairs it).
half_space_runs <- function(z, weights, family, covariance) {
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  W <- sum(w)
  p <- ncol(z)
  centre <- colSums(w * z) / W
  r0 <- z - rep(centre, each = nrow(z))
  S <- crossprod(r0, w * r0) / W
  m3 <- colSums(w * r0^3) / W
  code <- mvmix_families[[family]]
  runs <- lapply(seq_len(p), function(k) {
    lam <- replace(numeric(p), k, if (m3[k] < 0) -1 else 1)
    t <- drop(z %*% lam)
    low <- min(t[w > 0])
    d <- drop(S %*% lam)
    d <- d / sum(lam * d) * sqrt(sum(w * (t - low)^2) / W)
    mu <- centre - d * (sum(lam * centre) - low) / sum(lam * d)
    r <- z - rep(mu, each = nrow(z))
    omega <- crossprod(r, w * r) / W
    a <- tryCatch(sum(d * solve(omega, d)), error = function(e) NA_real_)
    if (!is.finite(a) || a <= 0) return(NULL)
    d <- d * sqrt((1 - 1e-6) / a)
    sigma <- structure_sigma(array(omega - tcrossprod(d), c(p, p, 1L)), 1, covariance)
    par <- list(prop = 1, mu = matrix(mu, p, 1L), sigma = sigma, delta = matrix(d, p, 1L))
    e <- tryCatch(call_engine_estep(z, weights, code, par), error = function(e) NULL)
    if (is.null(e) || e$status != 0L || any(e$repaired != 0) || !is.finite(e$loglik)) return(NULL)
    list(par = par, loglik = e$loglik, status = 0L, iterations = 0L, evaluations = 1L,
         trace = numeric())
  })
  runs[!vapply(runs, is.null, TRUE)]
}

# The runs of one skew component: those past the skewness boundary go on
# along the ridge, and with the default strategy the ridge is tried from
# the boundary starts too (one more run when that ends higher than the rest).
runs_on_ridge <- function(runs, z, weights, family, covariance, default, initmaxit, tol) {
  runs <- lapply(runs, polish_at_boundary, z, weights, family, covariance)
  extra <- if (default) ridge_candidate(z, weights, family, covariance, initmaxit, tol)
  if (is.null(extra)) return(runs)
  best <- max(vapply(runs, function(r) if (usable_run(r)) r$loglik else -Inf, 0))
  if (extra$loglik > best) c(runs, list(extra)) else runs
}

# The nested skew-normal fit of a one-component skew-t fit (list(par,
# labels)), taken along the ridge as the skew-normal fit itself is, so that
# the skew-t fit starts from it.
nested_on_ridge <- function(nested, z, weights, covariance, initmaxit, tol) {
  e <- call_engine_estep(z, weights, mvmix_families[["skew-normal"]], nested$par)
  run <- list(par = nested$par, loglik = e$loglik, status = 0L, iterations = 1L)
  best <- runs_on_ridge(list(run), z, weights, "skew-normal", covariance, TRUE, initmaxit, tol)
  ll <- vapply(best, function(r) if (usable_run(r)) r$loglik else -Inf, 0)
  nested$par <- best[[which.max(ll)]]$par
  nested
}
