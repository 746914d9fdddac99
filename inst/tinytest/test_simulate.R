# simulate() of a fit: a singular scale matrix, reproducibility under
# set.seed() and seed =, the fits it cannot draw from, and (not under
# valgrind) the result's shape and samples against the fit's own density
# for every family, structure and engine, and against sn's distribution
# functions with known parameters.
library(mvmix)

ais <- local({ e <- new.env(); utils::data("ais", package = "sn", envir = e); e$ais })
x <- ais[, c("BMI", "Bfat")]

# A singular scale matrix (a skew component's at the skewness boundary):
# every draw lies on the line it spans.
one <- suppressWarnings(mvmix(ais[, c("BMI", "Bfat", "LBM")], 1, maxit = 2))
one$sigma[, , 1] <- tcrossprod(c(1, 2, 3))
y <- simulate(one, n = 1000, seed = 3)[[1]]
r <- sweep(y, 2L, one$mu[, 1])
expect_true(max(abs(r - outer(drop(r %*% c(1, 2, 3)) / 14, c(1, 2, 3)))) < 1e-10)
expect_equal(var(drop(r %*% c(1, 2, 3))) / 14^2, 1, tolerance = 0.1)

# Reproducible under set.seed(), with the state at the call as the "seed"
# attribute; seed = gives the draws of set.seed(seed), records the seed and
# its kinds, and puts the session's generator back as it was.
set.seed(4)
fit <- suppressWarnings(mvmix(x, 2, family = "skew-t", maxit = 5))
set.seed(5)
state <- .Random.seed
a <- simulate(fit, nsim = 3)
set.seed(5)
b <- simulate(fit, nsim = 3)
expect_identical(a, b)
expect_identical(attr(a, "seed"), state)
set.seed(6)
state <- .Random.seed
s1 <- simulate(fit, seed = 7, n = 10)
expect_identical(.Random.seed, state)
expect_identical(attr(s1, "seed"), structure(7, kind = as.list(RNGkind())))
set.seed(7)
s2 <- simulate(fit, n = 10)
attributes(s2) <- attributes(s1)
expect_identical(s1, s2)
expect_identical(simulate(fit, seed = 7, n = 10), s1)
expect_identical(nrow(simulate(fit)[[1]]), nobs(fit))

# Arguments and fits that cannot be drawn from: errors that name them.
expect_error(simulate(fit, nsim = 0), "'nsim' must be a whole number of at least 1")
expect_error(simulate(fit, n = 2.5), "'n' must be a whole number of at least 1")
# The same parameters are checked before a prediction, which had given the
# densities of a scale matrix that is not positive semi-definite, or of
# proportions summing to 2, in silence.
edits <- list(
  list(function(f) { f$sigma[1, 1, 2] <- NaN; f }, "the scale matrix is not finite \\(component 2\\)"),
  list(function(f) { f$sigma[, , 1] <- diag(c(1, -1)); f },
       "the scale matrix is not symmetric positive semi-definite \\(component 1\\)"),
  list(function(f) { f$delta <- NULL; f }, "the skewness is missing"),
  list(function(f) { f$dof[2] <- 0; f }, "the degrees of freedom are not a positive number \\(component 2\\)"),
  list(function(f) { f$prop[] <- c(-1, 2); f }, "the mixing proportions are not a distribution"),
  list(function(f) { f$prop[] <- c(1, 1); f }, "the mixing proportions are not a distribution"))
for (e in edits) {
  bad <- e[[1]](fit)
  expect_error(simulate(bad), paste("cannot simulate from this fit:", e[[2]]), info = e[[2]])
  expect_error(predict(bad, x[1:2, ], type = "density"), paste("cannot predict from this fit:", e[[2]]),
               info = e[[2]])
}

if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")

# Pearson's statistic of a sample of two variables against the density of
# the fit, over a 10 x 10 grid of cells spanning the sample's central 99%
# and the rest of the plane; each cell's probability is the density summed
# over a 20 x 20 subgrid (fine enough for the sharp edge of a skew component
# near the boundary). Gives the p-value.
density_test <- function(fit, y, cells = 10L, sub = 20L) {
  lo <- apply(y, 2L, quantile, 0.005); hi <- apply(y, 2L, quantile, 0.995)
  h <- (hi - lo) / (cells * sub)
  mid <- lapply(1:2, function(j) lo[j] + h[j] * (seq_len(cells * sub) - 0.5))
  grid <- stats::setNames(expand.grid(mid), colnames(y))
  cell_of <- function(v, j) floor((v - lo[j]) / (h[j] * sub))
  ix <- cell_of(y[, 1], 1); iy <- cell_of(y[, 2], 2)
  inside <- ix >= 0 & ix < cells & iy >= 0 & iy < cells
  prob <- tapply(predict(fit, grid, type = "density") * prod(h),
                 cell_of(grid[, 1], 1) + cells * cell_of(grid[, 2], 2), sum)
  prob <- c(prob, 1 - sum(prob))
  count <- c(tabulate(ix[inside] + cells * iy[inside] + 1L, cells^2), sum(!inside))
  e <- prob * nrow(y)
  keep <- e > 5
  stats::pchisq(sum(((count - e)^2 / e)[keep]), sum(keep) - 1L, lower.tail = FALSE)
}

# Every structure under both engines (the families in turn): the result's
# shape and names, and a sample of 50,000 rows that agrees with the fit's
# density (a skew sample drawn with Omega = Sigma + delta delta' where Sigma
# belongs, or a t sample divided by W instead of its square root, fails).
families <- c("normal", "t", "skew-normal", "skew-t")
structures <- c("common", "common-diagonal", "unrestricted", "diagonal", "spherical")
cases <- expand.grid(covariance = structures, engine = c("accelerated", "classic"),
                     stringsAsFactors = FALSE)
cases$family <- rep(families, length.out = nrow(cases))
for (i in seq_len(nrow(cases))) {
  info <- paste(cases$family[i], cases$covariance[i], cases$engine[i])
  set.seed(i)
  fit <- suppressWarnings(mvmix(x, 2, family = cases$family[i], covariance = cases$covariance[i],
                                engine = cases$engine[i]))
  sims <- simulate(fit, nsim = 2, seed = i)
  expect_identical(names(sims), c("sim_1", "sim_2"), info = info)
  for (s in sims) {
    expect_identical(dim(s), c(nrow(x), 2L), info = info)
    expect_identical(colnames(s), c("BMI", "Bfat"), info = info)
    expect_true(is.integer(attr(s, "component")) && length(attr(s, "component")) == nrow(x) &&
                all(attr(s, "component") %in% 1:2), info = info)
  }
  expect_false(identical(sims[[1]], sims[[2]]), info = info)
  y <- simulate(fit, seed = i, n = 50000)[[1]]
  expect_true(density_test(fit, y) > 1e-3, info = info)
}

# Known parameters, strongly skewed and heavy-tailed, against sn: the
# package's density is sn's with Omega = Sigma + delta delta' and alpha =
# omega Omega^-1 delta / sqrt(1 - delta' Omega^-1 delta), omega the
# diagonal matrix of the square roots of Omega's diagonal; the sample's
# projections on the axes and on (1, -1) follow sn's distribution
# functions of those projections (Kolmogorov-Smirnov), as do the rows drawn
# from the second component alone, and the components are drawn in the
# mixing proportions.
suppressPackageStartupMessages(library(sn))
prop <- c(0.4, 0.6)
mu <- cbind(c(22, 10), c(26, 20))
sigma <- array(c(4, 1.5, 1.5, 6, 2, -1, -1, 9), c(2, 2, 2))
delta <- cbind(c(3, 2), c(-2, 4))
dof <- c(5, 8)
directions <- list(c(1, 0), c(0, 1), c(1, -1))
for (fam in families) {
  skew <- fam %in% c("skew-normal", "skew-t")
  heavy <- fam %in% c("t", "skew-t")
  set.seed(1)
  fit <- suppressWarnings(mvmix(x, 2, family = fam, maxit = 5))
  fit$prop[] <- prop; fit$mu[] <- mu; fit$sigma[] <- sigma
  if (skew) fit$delta[] <- delta
  if (heavy) fit$dof[] <- dof
  d <- if (skew) delta else 0 * delta
  components <- lapply(1:2, function(k) {
    omega <- sigma[, , k] + tcrossprod(d[, k])
    a <- solve(omega, d[, k])
    dp <- list(xi = mu[, k], Omega = omega,
               alpha = sqrt(diag(omega)) * a / sqrt(1 - sum(d[, k] * a)))
    if (heavy) dp$nu <- dof[k]
    makeSECdistr(dp, family = if (heavy) "ST" else "SN")
  })
  y <- simulate(fit, n = 20000, seed = 2)[[1]]
  density <- function(v) Reduce(`+`, lapply(1:2, function(k) {
    dp <- slot(components[[k]], "dp")
    prop[k] * if (heavy) dmst(v, dp = dp) else dmsn(v, dp = dp)
  }))
  expect_equal(unname(predict(fit, y[1:200, ], type = "density")), density(y[1:200, ]),
               tolerance = 1e-8, info = fam)
  cdf <- function(cmp, a) {
    dp <- slot(affineTransSECdistr(cmp, a = 0, A = matrix(a, 2, 1)), "dp")
    function(q) if (heavy) pst(q, dp = dp) else psn(q, dp = dp)
  }
  for (a in directions) {
    f1 <- cdf(components[[1]], a); f2 <- cdf(components[[2]], a)
    expect_true(ks.test(drop(y %*% a), function(q) prop[1] * f1(q) + prop[2] * f2(q))$p.value >
                1e-3, info = paste(fam, paste(a, collapse = " ")))
  }
  comp <- attr(y, "component")
  expect_true(ks.test(drop(y[comp == 2L, ] %*% c(1, 1)), cdf(components[[2]], c(1, 1)))$p.value >
              1e-3, info = fam)
  expect_true(abs(mean(comp == 1L) - prop[1]) < 4 * sqrt(prop[1] * prop[2] / 20000), info = fam)
}
