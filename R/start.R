# Starting partitions. The data are standardised first (each variable centred
# and divided by its standard deviation) so that a variable measured in large
# units does not decide the partition alone.

standardise <- function(x) {
  s <- apply(x, 2L, stats::sd)
  s[!is.finite(s) | s == 0] <- 1
  sweep(sweep(x, 2L, colMeans(x)), 2L, s, "/")
}

# g groups from k-means with one random set of initial centres.
start_kmeans <- function(z, g) {
  if (g == 1L) return(rep.int(1L, nrow(z)))
  km <- tryCatch(suppressWarnings(stats::kmeans(z, centers = g, iter.max = 100L)),
                 error = function(e) {
                   # (the distinct rows counted only here, where they may be the
                   # cause; a fit error, so that a selection goes on without g)
                   distinct <- sum(!duplicated(z))
                   if (g > distinct)
                     stop(fit_error(sprintf("g = %d components need as many distinct observations; the data have %d",
                                            g, distinct), 3L))
                   stop("k-means could not form the starting partition: ",
                        conditionMessage(e), call. = FALSE)
                 })
  as.integer(km$cluster)
}

# nstart k-means runs, each from one random set of initial centres: the
# partition of the best (smallest within-group sum of squares) and those of
# the first `others` other runs.
start_kmeans_runs <- function(z, g, nstart, others = 0L) {
  if (g == 1L) return(list(rep.int(1L, nrow(z))))
  runs <- kmeans_runs(z, g, nstart)
  if (is.null(runs))
    runs <- lapply(seq_len(nstart), function(i)
      tryCatch(suppressWarnings(stats::kmeans(z, centers = g, iter.max = 100L)),
               error = function(e) NULL))
  runs <- runs[!vapply(runs, is.null, TRUE)]
  if (!length(runs)) return(list(start_kmeans(z, g)))
  best <- which.min(vapply(runs, function(km) km$tot.withinss, 0))
  keep <- c(best, utils::head(setdiff(seq_along(runs), best), others))
  lapply(runs[keep], function(km) as.integer(km$cluster))
}

# The runs of stats::kmeans(z, centers = g, iter.max = 100) (Hartigan and
# Wong's algorithm), nstart times, in one engine call: each run's initial
# centres drawn as kmeans() draws them (g rows at random; where two of
# those are the same point, g of the distinct rows), so that the random
# numbers drawn, the partitions and their sums of squares are kmeans()'s.
# A run kmeans() would stop on with an error is NULL. Returns list(cluster,
# tot.withinss) per run, or NULL where the engine has no k-means (every run
# then goes through kmeans() itself).
kmeans_runs <- function(z, g, nstart) {
  n <- nrow(z)
  if (!is.loaded("mvmix_engine_kmeans", PACKAGE = "mvmix", type = "Call") ||
      !is.double(z) || anyNA(z) || g >= n)
    return(NULL)
  # Every run's centres are drawn at once. Where two of a run's centres are
  # the same point (the engine says which), kmeans() would have drawn that
  # run's centres again before the next run's: they are all drawn again,
  # one run after the other, from the same state of the generator.
  genv <- globalenv()
  state <- if (exists(".Random.seed", envir = genv, inherits = FALSE))
    get(".Random.seed", envir = genv, inherits = FALSE)
  runs_from <- function(rows) {
    ok <- !is.na(colSums(rows))
    runs <- vector("list", nstart)
    if (!any(ok)) return(list(runs = runs, tied = FALSE))
    km <- .Call("mvmix_engine_kmeans", z, rows[, ok, drop = FALSE], 100L, PACKAGE = "mvmix")
    if (is.null(km)) return(NULL)
    runs[ok] <- lapply(seq_len(sum(ok)), function(j)
      if (km$fault[j] %in% c(1L, 3L)) NULL
      else list(cluster = km$labels[, j], tot.withinss = sum(km$wss[, j])))
    list(runs = runs, tied = any(km$tied))
  }
  made <- runs_from(if (is.null(state)) kmeans_centre_rows(z, g, nstart)
                    else matrix(vapply(seq_len(nstart), function(i) sample.int(n, g), integer(g)),
                                g, nstart))
  if (!is.null(state) && isTRUE(made$tied)) {
    assign(".Random.seed", state, envir = genv)
    made <- runs_from(kmeans_centre_rows(z, g, nstart))
  }
  made$runs
}

# The initial centres (rows of z, g x nstart) of nstart k-means runs, one
# run after the other, as kmeans() draws them: a column of NA where z has
# fewer than g distinct rows.
kmeans_centre_rows <- function(z, g, nstart) {
  n <- nrow(z)
  distinct <- NULL
  rows <- vapply(seq_len(nstart), function(i) {
    r <- sample.int(n, g)
    if (tied_rows(z[r, , drop = FALSE])) {
      if (is.null(distinct)) distinct <<- which(!duplicated(z))
      if (length(distinct) < g) return(rep(NA_integer_, g))
      r <- distinct[sample.int(length(distinct), g)]
    }
    r
  }, integer(g))
  matrix(rows, g, nstart)
}

# anyDuplicated(m) > 0 for a matrix of finite values: rows can only be the
# same where their first values are, which for continuous data they seldom
# are, and which is much quicker to see.
tied_rows <- function(m) {
  anyDuplicated(m[, 1L]) > 0L && anyDuplicated(m) > 0L
}

# g groups from Ward's hierarchical clustering (deterministic; of a sample
# of evenly spaced rows when the data are large, see ward_rows).
start_hclust <- function(z, g) ward_partition(z, NULL, g)

# g observations drawn at random serve as centres; every observation joins
# the nearest one. A draw that leaves a group empty (tied centres) is redrawn.
start_random <- function(z, g) {
  n <- nrow(z)
  if (g == 1L) return(rep.int(1L, n))
  for (attempt in 1:20) {
    centres <- z[sample.int(n, g), , drop = FALSE]
    d2 <- vapply(seq_len(g), function(k) rowSums((z - rep(centres[k, ], each = n))^2),
                 numeric(n))
    labels <- max.col(-matrix(d2, n, g), ties.method = "first")
    if (length(unique(labels)) == g) break
  }
  as.integer(labels)
}

# The list of starting partitions for one fit: one per restart.
starting_partitions <- function(x, g, start, nstart) {
  # labels: checked by check_start()
  if (!is.character(start)) return(list(start))
  z <- standardise(x)
  switch(start,
         kmeans = lapply(seq_len(nstart), function(i) start_kmeans(z, g)),
         random = lapply(seq_len(nstart), function(i) start_random(z, g)),
         hclust = list(start_hclust(z, g)))
}

# ---------------------------------------------------------------------------
# Starting parameters for the fitting engine, in standardised units.

# The mean of |U| for U standard normal: E|U| = sqrt(2 / pi).
half_normal_mean <- sqrt(2 / pi)

# Weighted size, mean, scatter and third central moments of every group of
# a partition. An empty group takes the row farthest from its own group's
# mean as its location, the pooled scatter and the weight of one row.
# m: group_moments() of the partition when at hand.
partition_moments <- function(z, w, labels, g, m = call_start_moments(z, w, labels, g)) {
  p <- ncol(z); n <- nrow(z)
  if (is.null(m)) m <- group_moments(z, w, labels, g)
  size <- m$size; mu <- m$mu; S <- m$S; m3 <- m$m3; pooled <- m$pooled
  total <- sum(size)
  empty <- which(size <= 0)
  if (length(empty)) {
    own <- mu[, labels, drop = FALSE]
    far <- order(rowSums((z - t(own))^2), decreasing = TRUE)
    for (i in seq_along(empty)) {
      k <- empty[i]
      mu[, k] <- z[far[i], ]
      S[, , k] <- pooled
      size[k] <- if (length(w)) max(w[far[i]], total / length(w)) else 1
    }
  }
  # A group with too few rows for its scatter borrows from the pooled one
  # (a scatter found positive definite as it is needs no second look).
  for (k in seq_len(g)) {
    if (size[k] > p + 1 && positive_definite(S[, , k])) next
    m0 <- p + 1
    S[, , k] <- (size[k] * S[, , k] + m0 * pooled) / (size[k] + m0)
    if (!positive_definite(S[, , k]))
      S[, , k] <- S[, , k] + diag(1e-6 * max(1e-300, mean(diag(matrix(S[, , k], p, p)))) + 1e-12, p)
  }
  list(size = size, mu = mu, S = S, m3 = m3)
}

# The sizes, means, scatter matrices (symmetrised), third central moments
# and pooled scatter of the groups of a partition: the library forms them
# in C (the same operations, see call_start_moments) where the data allow;
# this is the R code it follows, for the others.
group_moments <- function(z, w, labels, g) {
  p <- ncol(z); n <- nrow(z)
  # H[i, k]: the weight of row i in group k
  H <- matrix(0, n, g)
  H[cbind(seq_len(n), as.integer(labels))] <- w
  size <- colSums(H)
  filled <- size > 0
  mu <- matrix(crossprod(z, H), p, g)
  mu[, filled] <- mu[, filled, drop = FALSE] / rep(size[filled], each = p)
  mu[, !filled] <- 0
  S <- array(0, c(p, p, g))
  m3 <- matrix(0, p, g)
  for (k in which(filled)) {
    r <- z - rep(mu[, k], each = n)
    hr <- H[, k] * r
    Sk <- crossprod(r, hr)
    S[, , k] <- (Sk + t(Sk)) / (2 * size[k])
    m3[, k] <- colSums(hr * r * r) / size[k]
  }
  pooled <- matrix(matrix(S, p * p) %*% size, p, p) / sum(size)
  list(size = size, mu = mu, S = S, m3 = m3, pooled = pooled)
}

# group_moments() in C, or NULL where the data are not the kind it takes
# (a double matrix, labels 1..g, values far from overflow). labels may be a
# list of label vectors: the list of their moments (NULL for each the R
# code must form), formed at the same time on the pool.
call_start_moments <- function(z, w, labels, g) {
  .Call("mvmix_engine_start_moments", z, w, labels, g, PACKAGE = "mvmix")
}

# partition_moments() of every partition of a list, their moments formed by
# one engine call (the R code forms those it leaves).
partitions_moments <- function(z, w, partitions, g) {
  m <- call_start_moments(z, w, partitions, g)
  if (is.null(m)) m <- vector("list", length(partitions))
  Map(function(l, ml) partition_moments(z, w, l, g, ml), partitions, m)
}

# Whether S is numerically positive definite: its smallest eigenvalue above
# 1e-14 times its largest (eigen()'s LAPACK routine called in C, the R code
# below where the C entry leaves it: NA).
positive_definite <- function(S) {
  pd <- .Call("mvmix_engine_positive_definite", S, PACKAGE = "mvmix")
  if (!is.na(pd)) return(pd)
  if (!all(is.finite(S))) return(FALSE)
  e <- eigen(matrix(S, round(sqrt(length(S)))), symmetric = TRUE, only.values = TRUE)$values
  e[length(e)] > 1e-14 * max(e[1L], 0)
}

# Scale matrices of one covariance structure from per-component matrices.
structure_sigma <- function(S, size, covariance) {
  if (covariance == "unrestricted") return(S)
  p <- dim(S)[1L]; g <- dim(S)[3L]
  pooled <- function() matrix(matrix(S, p * p) %*% size, p, p) / sum(size)
  switch(covariance,
    common = array(pooled(), c(p, p, g)),
    "common-diagonal" = array(diag(diag(pooled()), p), c(p, p, g)),
    diagonal = {
      at <- diagonal_at(p, g)
      out <- array(0, c(p, p, g))
      out[at] <- S[at]
      out
    },
    spherical = {
      at <- diagonal_at(p, g)
      out <- array(0, c(p, p, g))
      out[at] <- rep(vapply(seq_len(g), function(k) mean(S[at[(k - 1L) * p + seq_len(p)]]), 0),
                     each = p)
      out
    })
}

# Positions of the diagonal elements of every slice of a p x p x g array.
diagonal_at <- function(p, g) {
  rep(seq.int(1L, by = p + 1L, length.out = p), g) + rep((seq_len(g) - 1L) * p * p, each = p)
}

# A skewness vector from a group's marginal third moments: per variable the
# skew-normal's delta whose skewness matches (capped below the maximum of
# about 0.995), scaled down until sigma = S - (1 - 2/pi) delta delta' stays
# well positive definite.
moment_delta <- function(S, m3) {
  p <- length(m3)
  v <- pmax(diag(S), 1e-300)
  gam <- m3 / v^1.5
  cc <- (2 * abs(gam) / (4 - pi))^(2 / 3)
  r <- sign(gam) * sqrt(cc / (1 + cc))
  dt <- pmax(pmin(r / half_normal_mean, 0.95), -0.95)
  omega <- sqrt(v / (1 - half_normal_mean^2 * dt^2))
  d <- dt * omega
  q <- tryCatch((1 - half_normal_mean^2) * sum(d * solve(S, d)), error = function(e) Inf)
  if (!is.finite(q)) return(numeric(p))
  if (q > 0.8) d <- d * sqrt(0.8 / q)
  d
}

# The EM of a skew family does not leave skewness 0 (every component's
# skewness is solved as 0 again there), so a normal or t fit given as the
# start of a skew fit would end where it began. Such a start is joined by
# the starts its partition gives (each row in its most probable component),
# with the skewness of the components' third moments and its sign changed,
# as a vector of labels would give them (the degrees of freedom a t fit's);
# the best of the runs is kept, so the fit is never below the start. None
# where the start has some skewness, or its partition leaves a component
# without weight.
skewness_starts_of_fit <- function(z, weights, par, family, covariance) {
  if (!at_zero_skewness(par, family)) return(list())
  g <- length(par$prop)
  e <- call_engine_estep(z, weights, mvmix_families[[family]], par)
  if (e$status != 0L || anyNA(e$posterior)) return(list())
  labels <- max.col(e$posterior, "first")
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  if (!all(tabulate(labels[w > 0], g) > 0L)) return(list())
  pars <- tryCatch(partition_pars(z, w, labels, g, family, covariance, zero = FALSE),
                   error = function(e) list())
  if (!is.null(par$dof)) pars <- lapply(pars, function(q) replace(q, "dof", list(par$dof)))
  pars
}

# Whether par, of a skew family, has skewness 0 in every component (a
# normal or t fit extended to the family), where its EM stays.
at_zero_skewness <- function(par, family) {
  family %in% c("skew-normal", "skew-t") && all(par$delta == 0)
}

# Starting parameters from a partition: one set for the normal and t
# families; for the skew families three, with the skewness from the groups'
# third moments, its sign changed, and zero (unless zero = FALSE: the fit of
# the nested family, itself the best from these partitions, stands for it).
partition_pars <- function(z, w, labels, g, family, covariance, dof = 10, zero = TRUE,
                           m = partition_moments(z, w, labels, g)) {
  prop <- m$size / sum(m$size)
  p <- ncol(z)
  dof <- if (family == "t" || family == "skew-t") rep(dof, g)
  if (family == "normal" || family == "t") {
    base <- list(prop = prop, mu = m$mu, sigma = structure_sigma(m$S, m$size, covariance))
    if (!is.null(dof)) base$dof <- dof
    return(list(base))
  }
  delta <- vapply(seq_len(g), function(k) moment_delta(matrix(m$S[, , k], p, p), m$m3[, k]),
                  numeric(p))
  delta <- matrix(delta, p, g)
  # sigma of skewness d; a given sigma is that of -d (d d' is the same
  # product, sign for sign)
  one <- function(d, sigma = NULL) {
    if (is.null(sigma)) {
      S <- m$S
      for (k in seq_len(g)) S[, , k] <- S[, , k] - (1 - half_normal_mean^2) * tcrossprod(d[, k])
      sigma <- structure_sigma(S, m$size, covariance)
    }
    q <- list(prop = prop, mu = m$mu - half_normal_mean * d, sigma = sigma, delta = d)
    if (!is.null(dof)) q$dof <- dof
    q
  }
  plus <- one(delta)
  pars <- if (all(vapply(seq_len(g), function(k) positive_definite(plus$sigma[, , k]), TRUE)))
    list(plus, one(-delta, plus$sigma)) else list()
  if (zero || !length(pars)) pars <- c(pars, list(one(0 * delta)))
  # one component: also skewness near the boundary of the parameter space
  # (where the maximum often is), along the moment direction and along every
  # variable with the sign of its third moment
  if (g == 1L) {
    S1 <- matrix(m$S, p, p)
    axes <- lapply(seq_len(p), function(j) replace(numeric(p), j, sign(m$m3[j, 1L]) + (m$m3[j, 1L] == 0)))
    # along each variable at two distances: from 0.9 the EM may still fall
    # back to an interior local maximum that it passes by from 0.99
    dirs <- c(list(delta[, 1L], -delta[, 1L]), axes, axes)
    size <- c(0.95, 0.95, rep(0.9, p), rep(0.99, p))
    for (i in seq_along(dirs)) {
      d <- boundary_delta(S1, dirs[[i]], size[i])
      if (!is.null(d)) pars <- c(pars, list(one(matrix(d, p, 1L))))
    }
  }
  pars
}

# The skewness vector along direction d whose (1 - 2/pi) d' S^-1 d is q < 1:
# the share of the scatter S the skewness takes (NULL without a direction).
boundary_delta <- function(S, d, q) {
  a <- tryCatch((1 - half_normal_mean^2) * sum(d * solve(S, d)), error = function(e) NA)
  if (!is.finite(a) || a <= 0) return(NULL)
  d * sqrt(q / a)
}

# The parameters of a fit of a nested family extended to the given family:
# skewness 0 (normal and t fits), degrees of freedom at dof (normal and
# skew-normal fits). Lists keep the order prop, mu, sigma, delta, dof.
extend_par <- function(par, family, dof = 200) {
  g <- length(par$prop); p <- nrow(as.matrix(par$mu))
  out <- list(prop = par$prop, mu = matrix(par$mu, p, g), sigma = array(par$sigma, c(p, p, g)))
  if (family %in% c("skew-normal", "skew-t"))
    out$delta <- if (is.null(par$delta)) matrix(0, p, g) else matrix(par$delta, p, g)
  if (family %in% c("t", "skew-t"))
    out$dof <- if (is.null(par$dof)) rep(dof, g) else as.vector(par$dof)
  out
}

# Families whose fits are special cases of a family's (nested in it).
nested_families <- function(family) {
  switch(family, normal = "normal", t = c("normal", "t"),
         "skew-normal" = c("normal", "skew-normal"),
         "skew-t" = c("normal", "t", "skew-normal", "skew-t"))
}

# A skew fit's search may end at a local maximum below the fit of a
# narrower structure of the same family, nested in it: with one component
# the starts differ only in the skewness, and on curved data EM from all of
# them may climb the wrong way, where the diagonal structure steers the
# skewness towards the higher maximum; with more, the full scale matrices
# may follow a worse partition than the diagonal ones. So the default search
# of a skew fit starts from the skew-normal fit of the next narrower
# structure too (narrower_structure): that model's own default search (from
# its own nested fits, the narrower structure's among them, in its own
# stream, found in cache in a selection), a one-component fit moved along
# the ridge as the nested skew-normal fit is. NULL where there is none.
# With one component, where the starts are few, it is a start of the wider
# structure's skew-normal search; with more it is not (after its short run
# it could take the place of a start that would have ended higher), but is
# continued in the wider structure where it is above that search's fit
# (continued_above, runs_from_nested): at every g the fit is never below it.
narrower_nested_fit <- function(z, weights, g, family, covariance, nstart, maxit, tol,
                                initmaxit, tree, ticker, zp, seed, cache) {
  dc <- narrower_structure(g, family, covariance)
  if (is.null(dc)) return(NULL)
  nested <- nested_fits(z, weights, g, "skew-normal", dc, nstart, maxit, tol, initmaxit,
                        tree, ticker, zp, seed, cache)
  r <- with_stream(cached_model_stream(cache, seed, "skew-normal", dc, g), function()
    engine_best(z, weights, g, "skew-normal", dc, "default", nstart, maxit, tol, initmaxit,
                nested_inputs(nested, "skew-normal", g), tree, ticker, zp = zp, seed = seed,
                cache = cache))
  r <- continued_above(r, nested[[narrower_nested_name]], z, weights, "skew-normal", dc, maxit,
                       tol, ticker)
  if (!is.null(r) && g == 1L) r <- nested_on_ridge(r, z, weights, dc, initmaxit, tol)
  r
}

# The better of a search's best fit r (list(par, labels), or NULL) and the
# fit `from` of a model nested in it continued to convergence in the
# family and structure given, where `from` is above r: so that r is never
# below it. `from` is not a start of the search itself, where after its
# short run it could take the place of a start that would have ended higher.
continued_above <- function(r, from, z, weights, family, covariance, maxit, tol, ticker) {
  if (is.null(from)) return(r)
  code <- mvmix_families[[family]]
  floor_ll <- if (is.null(r)) -Inf else call_engine_estep(z, weights, code, r$par)$loglik
  run <- continued_if_above(from$par, floor_ll, z, weights, family, covariance, maxit, tol,
                            ticker)
  if (is.null(run) || !(run$loglik > floor_ll)) return(r)
  post <- call_engine_estep(z, weights, code, run$par)$posterior
  list(par = run$par, labels = max.col(post, "first"))
}

# The structure whose skew-normal fit starts a skew fit's search: the
# diagonal one for unrestricted scale matrices, the common diagonal one for
# common and (past one component, where the two differ) diagonal ones.
narrower_structure <- function(g, family, covariance) {
  if (!family %in% c("skew-normal", "skew-t")) return(NULL)
  switch(covariance, unrestricted = "diagonal", common = "common-diagonal",
         diagonal = if (g > 1L) "common-diagonal", NULL)
}

# The name of the narrower structure's fit among a model's nested fits.
narrower_nested_name <- "skew-normal narrower structure"

# Partitions counted once: labels renumbered by first appearance.
distinct_partitions <- function(partitions) {
  key <- vapply(partitions, distinct_key, "")
  partitions[!duplicated(key)]
}

# The key of a partition whatever the numbers of its groups.
distinct_key <- function(l) partition_key(match(l, unique(l)))

# A string that identifies a label vector (one byte per label up to 255
# groups).
partition_key <- function(l) {
  if (max(l) <= 255L) rawToChar(as.raw(l)) else paste(l, collapse = ",")
}

# The list of starting parameters (standardised units) of one model.
# start: "default", "kmeans", "hclust", "random" or a label vector; nested:
# a list of earlier fits of nested families, each list(par, labels), whose
# parameters serve as starts (extended to the family) and whose partitions
# join the others; tree: Ward's tree of zp when already at hand (or a list
# of trees, see start_trees); zp: the data the partitions are formed on
# (every variable standardised by its own sd; z itself unless the model is
# spherical); seed: the default partitions are drawn from
# partition_stream(seed, g) (from the session's generator when NULL);
# cache: an environment in which the default partitions of every g and the
# moments of every partition are kept for the other models of the same data.
default_starts <- function(z, g, family, covariance, weights = NULL, start = "default",
                           nstart = 5L, nested = list(), tree = NULL, zp = z,
                           seed = NULL, cache = NULL) {
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  # Ward's trees, made once for all the models (and nested fits) of a cache
  if (is.null(tree) && !is.null(cache) && identical(start, "default") && g > 1L)
    tree <- cached(cache, "ward trees", function()
      stats::setNames(ward_trees(list(zp, sphere(zp, w))), c("ward", "white")))
  scale_key <- moments_scale(z, zp)
  own_scale <- scale_key == "own"
  known <- NULL
  kind <- if (family == "skew-t") "skew-t" else scale_key
  partitions <- if (!is.character(start)) list(as.integer(start))
    else if (g == 1L) list(rep.int(1L, nrow(zp)))
    else if (start == "default") {
      known <- known_partitions(z, zp, w, g, family, nstart, tree, seed, cache, kind,
                                own_scale)
      known$partitions
    } else {
      trees <- start_trees(tree)
      switch(start,
        kmeans = lapply(seq_len(nstart), function(i) start_kmeans(zp, g)),
        random = lapply(seq_len(nstart), function(i) start_random(zp, g)),
        hclust = list(ward_partition(zp, w, g, trees$ward)))
    }
  keys <- NULL
  if (!is.null(known)) {
    # the nested fits' partitions join those not among them already
    keys <- known$keys
    seen <- known$distinct
    for (nf in nested) {
      if (is.null(nf$labels)) next
      l <- as.integer(nf$labels)
      k <- distinct_key(l)
      if (k %in% seen) next
      seen <- c(seen, k)
      partitions <- c(partitions, list(l))
      keys <- c(keys, partition_key(l))
    }
  } else {
    for (nf in nested)
      if (!is.null(nf$labels)) partitions <- c(partitions, list(as.integer(nf$labels)))
    partitions <- distinct_partitions(partitions)
  }
  moments <- function(i) cached_moments(cache, scale_key, z, w, partitions[[i]], g,
                                        if (is.null(keys)) partition_key(partitions[[i]])
                                        else keys[[i]])
  # the moments of the default partitions of the kind, made and looked up
  # once for all its models (not once per partition); those of the nested
  # fits' own partitions, kept one by one, after them
  m <- if (is.null(known)) lapply(seq_along(partitions), moments)
    else c(cached(cache, sprintf("default moments %s %s %d %d", kind, scale_key, g, nstart),
                  function() partitions_moments(z, w, known$partitions, g)),
           lapply(seq_along(partitions)[-seq_along(known$partitions)], moments))
  pars <- unlist(lapply(seq_along(partitions), function(i)
    partition_pars(z, w, partitions[[i]], g, family, covariance, zero = !length(nested),
                   m = m[[i]])), recursive = FALSE)
  c(pars, lapply(nested, function(nf) extend_par(nf$par, family)))
}

# The default partitions of a kind of model at g ("own": the models whose
# variables are each on their own scale; "common": the spherical ones;
# "skew-t"), counted once, with their keys: the same for every model of the
# kind and g, kept in cache.
known_partitions <- function(z, zp, w, g, family, nstart, tree, seed, cache, kind, own_scale) {
  key <- sprintf("distinct partitions %s %d %d", kind, g, nstart)
  # made by one engine call where the draws allow (a selection makes every
  # g's at once)
  if (!is.null(cache) && is.null(cache[[key]]))
    cache_default_partitions(cache, zp, if (!own_scale) z, w, g, nstart, tree, seed)
  cached(cache, key, function() {
    d <- cached(cache, sprintf("partitions %d %d", g, nstart), function()
      default_partitions(zp, w, g, nstart, start_trees(tree), seed, cache))
    # the skew-t, whose E-steps cost most, takes the partitions of its
    # nested fits, the best k-means and Ward's; the others every k-means
    # run, Ward's on the standardised and on the sphered data, those of
    # model-based agglomeration and random partitions
    parts <- if (family == "skew-t") c(d$kmeans[1L], d$ward[1L])
      else c(d$kmeans, d$white_kmeans, d$ward,
             cached(cache, sprintf("model partitions %d", g), function()
               model_partitions(cached(cache, "model trees", function()
                 model_trees(zp, ward = start_trees(tree)$ward)), g)),
             d$random,
             # a spherical model's own geometry: the data on one common scale,
             # and groups of one variance each
             if (!own_scale)
               c(cached(cache, sprintf("common partitions %d %d", g, nstart), function()
                   common_partitions(z, w, g, nstart, seed,
                                     cached(cache, "common ward tree", function()
                                       ward_tree(z, w)), cache)),
                 cached(cache, sprintf("spherical model partitions %d", g), function()
                   model_partitions(cached(cache, "spherical model trees", function()
                     model_trees(zp, 2L, start_trees(tree)$ward)), g))))
    distinct <- vapply(parts, distinct_key, "")
    first <- !duplicated(distinct)
    parts <- parts[first]
    list(partitions = parts, distinct = distinct[first],
         keys = vapply(parts, partition_key, ""))
  })
}

# The partitions of a model's default starts when it has no nested fits
# (those default_starts() makes its starts from, in its order).
default_start_partitions <- function(z, g, family, weights, nstart, tree, zp, seed, cache) {
  if (g == 1L) return(list(rep.int(1L, nrow(zp))))
  w <- if (is.null(weights)) rep(1, nrow(z)) else weights
  if (is.null(tree) && !is.null(cache))
    tree <- cached(cache, "ward trees", function()
      stats::setNames(ward_trees(list(zp, sphere(zp, w))), c("ward", "white")))
  scale_key <- moments_scale(z, zp)
  kind <- if (family == "skew-t") "skew-t" else scale_key
  known_partitions(z, zp, w, g, family, nstart, tree, seed, cache, kind,
                   scale_key == "own")$partitions
}

# Moments are kept in a cache by the scale of z: those of the spherical
# models' z (one common scale) differ from those of the others' z (each
# variable on its own scale, z = zp).
moments_scale <- function(z, zp) if (identical(z, zp)) "own" else "common"

# partition_moments() of the partition l (key: partition_key(l)) on z, kept
# in cache for the other models of the same data.
cached_moments <- function(cache, scale_key, z, w, l, g, key = partition_key(l)) {
  cached(cache, paste("moments", scale_key, g, key), function() partition_moments(z, w, l, g))
}

# The value stored under key in cache, made by make() the first time (no
# cache: made every time).
cached <- function(cache, key, make) {
  if (is.null(cache)) return(make())
  if (nchar(key, "bytes") > 1000L) {
    # long keys (a partition of many rows) are values, not names: names of
    # an environment are limited to 10000 bytes
    long <- cache[[".long"]]
    if (is.null(long)) long <- list(keys = character(), values = list())
    i <- match(key, long$keys)
    if (!is.na(i)) return(long$values[[i]])
    value <- make()
    long$keys <- c(long$keys, key)
    long$values <- c(long$values, list(value))
    assign(".long", long, envir = cache)
    return(value)
  }
  value <- cache[[key]]
  if (is.null(value)) {
    value <- make()
    assign(key, value, envir = cache)
  }
  value
}

# The default partitions at g: every one of nstart k-means runs on the
# standardised and on the sphered data (best first), Ward's on both and
# nstart %/% 4 random ones. The random ones are drawn from the stream of
# the partitions at g, so every model of that g starts from the same ones.
default_partitions <- function(zp, w, g, nstart, trees, seed = NULL, cache = NULL) {
  draw <- function() list(
    kmeans = start_kmeans_runs(zp, g, nstart, others = nstart),
    white_kmeans = start_kmeans_runs(cached(cache, "sphered", function() sphere(zp, w)), g,
                                     nstart, others = nstart),
    random = lapply(seq_len(max(1L, nstart %/% 4L)), function(i) start_random(zp, g)))
  out <- if (is.null(seed)) draw() else with_stream(partition_stream(seed, g, 0L, cache), draw)
  out$ward <- list(ward_partition(zp, w, g, trees$ward),
                   ward_partition(zp, w, g, trees$white, "white"))
  out
}

# k-means runs and Ward's partition of the data on one common scale (those
# of a spherical model), from the stream after that of default_partitions;
# tree: Ward's tree of z when at hand (it serves every g).
common_partitions <- function(z, w, g, nstart, seed = NULL, tree = NULL, cache = NULL) {
  draw <- function() start_kmeans_runs(z, g, nstart, others = nstart)
  c(if (is.null(seed)) draw() else with_stream(partition_stream(seed, g, 1L, cache), draw),
    list(ward_partition(z, w, g, tree)))
}

ward_partition <- function(zp, w, g, tree = NULL, which = "ward") {
  if (g == 1L) return(rep.int(1L, nrow(zp)))
  if (is.null(tree)) tree <- ward_tree(zp, w, which)
  labels <- as.integer(stats::cutree(tree, k = g))
  rows <- tree$sample_rows
  if (is.null(rows)) return(labels)
  nearest_centre(if (which == "white") sphere(zp, w) else zp, rows, labels, g)
}

# Ward's clustering needs every pairwise distance (n^2 / 2 of them): past
# this many rows it clusters evenly spaced rows (no random numbers drawn)
# and every row joins the group whose centre is nearest.
ward_rows <- 4000L

ward_sample <- function(n) {
  if (n <= ward_rows) NULL else unique(round(seq(1, n, length.out = ward_rows)))
}

# Labels of all rows of y from the labels of the sample rows: the nearest
# centre (squared Euclidean distance) of the sample's groups.
nearest_centre <- function(y, rows, labels, g) {
  ys <- y[rows, , drop = FALSE]
  centres <- vapply(seq_len(g), function(k) colMeans(ys[labels == k, , drop = FALSE]),
                    numeric(ncol(y)))
  centres <- matrix(centres, ncol(y), g)
  d <- -2 * (y %*% centres) + rep(colSums(centres^2), each = nrow(y))
  max.col(-d, ties.method = "first")
}

# Ward's trees of the partitions: on the standardised data ("ward") and on
# the data sphered by their total covariance ("white": groups that differ
# along a direction of small total spread are separated too). `tree` is
# either Ward's tree of the standardised data or a list of such trees.
start_trees <- function(tree) {
  if (inherits(tree, "hclust")) list(ward = tree)
  else if (is.list(tree)) tree
  else list()
}

ward_tree <- function(zp, w, which = "ward") {
  ward_trees(list(if (which == "white") sphere(zp, w) else zp))[[1L]]
}

# Ward's trees of the rows of every matrix of the list ys (of evenly spaced
# rows past ward_rows, see ward_sample), made by the engine at the same time
# on the pool, as "hclust" objects: the trees of hclust(dist(y), "ward.D2"),
# which makes any tree the engine cannot.
ward_trees <- function(ys) {
  rows <- lapply(ys, function(y) ward_sample(nrow(y)))
  ys <- Map(function(y, r) if (is.null(r)) y else y[r, , drop = FALSE], ys, rows)
  made <- if (is.loaded("mvmix_engine_ward", PACKAGE = "mvmix", type = "Call"))
    .Call("mvmix_engine_ward", ys, PACKAGE = "mvmix")
  Map(function(y, tree, r) {
    tree <- if (is.null(tree)) stats::hclust(stats::dist(y), method = "ward.D2")
      else structure(c(tree, list(labels = NULL, method = "ward.D2", call = NULL,
                                  dist.method = "euclidean")), class = "hclust")
    tree$sample_rows <- r
    tree
  }, ys, if (is.null(made)) vector("list", length(ys)) else made, rows)
}

# The data times the inverse Cholesky factor of their weighted covariance
# (the data themselves when it is singular).
sphere <- function(zp, w) {
  m <- colSums(w * zp) / sum(w)
  r <- zp - rep(m, each = nrow(zp))
  R <- tryCatch(chol(crossprod(r * sqrt(w)) / sum(w)), error = function(e) NULL)
  if (is.null(R)) return(zp)
  r %*% backsolve(R, diag(ncol(zp)))
}
