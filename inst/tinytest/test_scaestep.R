# Weighted sufficient statistics of the four families: the sums against an
# independent computation in R, their relation to one M-step of the family,
# and the edge cases (empty component, n = 0, every output entry written).
library(mvmix)
set.seed(7)
rerr <- function(a, b) max(abs(a - b) / pmax(abs(b), 1))

# .C wrappers: outputs pre-filled with NaN so an unwritten entry shows up.
sca <- function(family, x, tau, mu, delta = NULL, w1 = NULL, w2 = NULL, w3 = NULL) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(mu) / p
  a <- list(as.double(x), as.integer(n), as.integer(p), as.integer(g), as.double(tau))
  out <- list(summu = rep(NaN, p * g), sumdelta = rep(NaN, p * g), sumsigma = rep(NaN, p * p * g))
  na <- list(NAOK = TRUE)
  r <- switch(family,
    mvn = do.call(.C, c("scaestepmvn_", a, list(as.double(mu)), out[c(1, 3)], na)),
    mvt = do.call(.C, c("scaestepmvt_", a, list(as.double(w1), as.double(mu)), out[c(1, 3)], na)),
    msn = do.call(.C, c("scaestepmsn_", a, list(as.double(w1), as.double(w2), as.double(mu),
                                                 as.double(delta)), out, na)),
    mst = do.call(.C, c("scaestepmst_", a, list(as.double(w1), as.double(w2), as.double(w3),
                                                 as.double(mu), as.double(delta)), out, na)))
  list(summu = matrix(r$summu, p), sumdelta = if (is.null(r$sumdelta)) NULL else matrix(r$sumdelta, p),
       sumsigma = array(r$sumsigma, c(p, p, g)))
}

# The same sums written as matrix products, one component at a time.
sca_ref <- function(family, x, tau, mu, delta = NULL, w1 = NULL, w2 = NULL, w3 = NULL) {
  x <- as.matrix(x); n <- nrow(x); p <- ncol(x); g <- length(mu) / p
  mu <- matrix(mu, p); if (!is.null(delta)) delta <- matrix(delta, p)
  tau <- matrix(tau, n)
  for (w in c("w1", "w2", "w3")) if (!is.null(get(w))) assign(w, matrix(get(w), n))
  summu <- sumdelta <- matrix(0, p, g); sumsigma <- array(0, c(p, p, g))
  for (i in seq_len(g)) {
    w <- tau[, i]; d <- sweep(x, 2, mu[, i]); dl <- if (is.null(delta)) 0 else delta[, i]
    if (family == "mvn") {
      summu[, i] <- colSums(x * w); sumsigma[, , i] <- crossprod(d * w, d)
    } else if (family == "mvt") {
      summu[, i] <- colSums(x * w * w1[, i]); sumsigma[, , i] <- crossprod(d * w * w1[, i], d)
    } else if (family == "msn") {
      e <- w1[, i]; e2 <- w2[, i]
      summu[, i] <- colSums((x - outer(e, dl)) * w)
      sumdelta[, i] <- colSums(d * e * w)
      ed <- crossprod(d * w, e) %*% t(dl)
      sumsigma[, , i] <- crossprod(d * w, d) - ed - t(ed) + sum(e2 * w) * tcrossprod(dl)
    } else {
      a <- w1[, i]; b <- w2[, i]; b2 <- w3[, i]
      summu[, i] <- colSums((x * a - outer(b, dl)) * w)
      sumdelta[, i] <- colSums(d * w * b)
      ed <- crossprod(d * w, b) %*% t(dl)
      sumsigma[, , i] <- crossprod(d * w * a, d) - ed - t(ed) + sum(b2 * w) * tcrossprod(dl)
    }
  }
  list(summu = summu, sumdelta = if (family %in% c("msn", "mst")) sumdelta else NULL,
       sumsigma = sumsigma)
}

# Cases: faithful (p = 2), sn's ais (p = 3, 4), a single variable (p = 1).
ais <- local({ e <- new.env(); utils::data("ais", package = "sn", envir = e); e$ais })
datasets <- list(faithful = as.matrix(faithful),
                 ais3 = as.matrix(ais[, c("BMI", "Bfat", "LBM")]),
                 ais4 = as.matrix(ais[, c("Ht", "Wt", "RCC", "Hg")]),
                 one = as.matrix(faithful[, 2, drop = FALSE]))
for (nm in names(datasets)) {
  x <- datasets[[nm]]; n <- nrow(x); p <- ncol(x); g <- 3
  tau <- matrix(runif(n * g), n); tau <- tau / rowSums(tau)
  mu <- matrix(colMeans(x) + rnorm(p * g), p); delta <- matrix(rnorm(p * g), p)
  w1 <- matrix(rexp(n * g), n); w2 <- matrix(rexp(n * g), n); w3 <- w2^2 + matrix(rexp(n * g), n)
  for (fam in c("mvn", "mvt", "msn", "mst")) {
    got <- sca(fam, x, tau, mu, delta, w1, w2, w3)
    ref <- sca_ref(fam, x, tau, mu, delta, w1, w2, w3)
    info <- paste(nm, fam)
    expect_true(rerr(got$summu, ref$summu) < 1e-12, info = info)
    expect_true(rerr(got$sumsigma, ref$sumsigma) < 1e-12, info = info)
    if (fam %in% c("msn", "mst")) expect_true(rerr(got$sumdelta, ref$sumdelta) < 1e-12, info = info)
    # Written in full and exactly symmetric.
    expect_identical(got$sumsigma, aperm(got$sumsigma, c(2, 1, 3)), info = info)
  }
}

# Relation to the normal and t M-steps (unrestricted structure), on faithful
# with posterior probabilities from a Ward partition.
x <- as.matrix(faithful); n <- nrow(x); p <- 2L; g <- 2L
cl <- as.integer(cutree(hclust(dist(scale(x)), "ward.D2"), g))
st <- .C("initmvt_", as.double(x), n, p, g, 3L, prop = double(g), mu = double(p * g),
         sigma = double(p * p * g), dof = double(g), tau = double(n * g), wt = double(n * g),
         sumtau = double(g), sumtauwt = double(g), dofterm = double(g), 0, 0, 0, loglik = 0,
         cl, status = 0L, 2L)
es <- .C("estepmvt_", as.double(x), n, p, g, prop = st$prop, st$mu, st$sigma, st$dof,
         tau = double(n * g), wt = double(n * g), sumtau = double(g), sumtauwt = double(g),
         dofterm = double(g), loglik = 0, status = 0L)
mn <- .C("mstepmvn_", as.double(x), n, p, g, 3L, es$tau, es$sumtau, mu = double(p * g),
         sigma = double(p * p * g))
s <- sca("mvn", x, es$tau, mn$mu)
expect_equal(as.vector(sweep(s$summu, 2, es$sumtau, "/")), mn$mu, tolerance = 1e-14)
expect_equal(as.vector(sweep(s$sumsigma, 3, es$sumtau, "/")), mn$sigma, tolerance = 1e-14)
mt <- .C("mstepmvt_", as.double(x), n, p, g, 3L, es$tau, es$wt, es$sumtau, es$sumtauwt,
         es$dofterm, mu = double(p * g), sigma = double(p * p * g), dof = st$dof)
s <- sca("mvt", x, es$tau, mt$mu, w1 = es$wt)
expect_equal(as.vector(sweep(s$summu, 2, es$sumtauwt, "/")), mt$mu, tolerance = 1e-14)
expect_equal(as.vector(sweep(s$sumsigma, 3, es$sumtau, "/")), mt$sigma, tolerance = 1e-13)

# Edge cases.
x <- as.matrix(faithful); n <- nrow(x)
tau <- cbind(1, 0)                               # component 2 has no weight
tau <- tau[rep(1, n), ]
mu <- cbind(colMeans(x), c(1, 2)); delta <- cbind(c(0.5, -1), c(2, 3))
w <- matrix(rexp(2 * n), n)
for (fam in c("mvn", "mvt", "msn", "mst")) {
  r <- sca(fam, x, tau, mu, delta, w, w, w + 1)
  expect_true(all(r$summu[, 2] == 0) && all(r$sumsigma[, , 2] == 0), info = fam)
  if (!is.null(r$sumdelta)) expect_true(all(r$sumdelta[, 2] == 0), info = fam)
  # n = 0: every entry written, and 0.
  e <- sca(fam, x[0, , drop = FALSE], double(0), mu, delta, double(0), double(0), double(0))
  expect_true(all(c(e$summu, e$sumdelta, e$sumsigma) == 0), info = paste(fam, "n = 0"))
}
# tau all ones about the column means: n times the ML covariance, column sums.
r <- sca("mvn", x, tau, mu)
expect_equal(r$summu[, 1], unname(colSums(x)), tolerance = 1e-14)
expect_equal(r$sumsigma[, , 1], unname(cov(x)) * (n - 1), tolerance = 1e-12)
# Skew-normal with zero skewness is the normal sum.
tau <- matrix(runif(2 * n), n)
rs <- sca("msn", x, tau, mu, 0 * delta, w, w)
rn <- sca("mvn", x, tau, mu)
expect_equal(rs$summu, rn$summu, tolerance = 1e-14)
expect_equal(rs$sumsigma, rn$sumsigma, tolerance = 1e-14)
