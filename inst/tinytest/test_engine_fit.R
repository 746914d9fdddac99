# The fitting engine's whole fits through .Call: monotone traces for every
# family and scale structure with plain and accelerated EM, the maximum of
# mclust's EM for the normal family, sn's maximum-likelihood fits for one
# skew component, weights against repeated rows, and the reported outcomes
# (empty component, degrees of freedom at a bound, repaired scale matrices).
source("helpers_engine.R")
suppressMessages(library(mclust))
suppressMessages(library(sn))
set.seed(12)
# Under valgrind only the light cases run (one structure, no references).
valgrind <- nzchar(Sys.getenv("MVMIX_VALGRIND"))

# A small two-group fixture, skewed within the groups.
x <- rbind(cbind(rnorm(90), rexp(90)), cbind(rexp(70) * 1.5 + 3, rnorm(70, 2, 0.7)))
cl <- rep(1:2, c(90, 70))

# ---- monotone traces: 4 families x 5 structures, plain and accelerated ----
for (family in 1:4) for (covtype in if (valgrind) 3L else 1:5) for (acc in c(FALSE, TRUE)) {
  info <- sprintf("family %d covtype %d accelerate %s", family, covtype, acc)
  par <- engine_start(x, cl, family, covtype)
  r <- engine_fit(x, par, family, covtype, maxit = 150L, tol = 1e-10, accelerate = acc)
  expect_true(r$status %in% 0:1, info = info)
  expect_true(all(diff(r$trace) >= -1e-12 * abs(r$trace[-1])), info = info)
  expect_equal(length(r$trace), r$iterations + 1L, info = info)
  # Equal, up to the repair of a skew scale matrix: its replaced variance
  # is 1e-4 in the returned matrix, 9.999999747e-5 in the densities' copy.
  expect_equal(r$loglik, r$trace[length(r$trace)], info = info,
               tolerance = if (nrow(r$repaired)) 1e-8 else 1e-12)
  expect_equal(sum(r$par$prop), 1, tolerance = 1e-12, info = info)
  expect_true(r$trace[length(r$trace)] >= r$trace[1], info = info)
  if (covtype %in% 1:2) expect_equal(r$par$sigma[, , 1], r$par$sigma[, , 2], info = info)
  if (covtype %in% c(2L, 4L, 5L)) expect_equal(r$par$sigma[1, 2, ], c(0, 0), info = info)
  if (family %in% c(2L, 4L)) {
    expect_true(all(r$par$dof >= 2.0001 & r$par$dof <= 200), info = info)
    expect_equal(length(r$dof_bound), 2L, info = info)
  } else {
    expect_null(r$dof_bound, info = info)
  }
}

# One variable, where a skew-normal component collapses towards a half-normal
# (its scale towards 0, into the densities' repair): the trace still never
# decreases; a fit that would lower it ends with status 4 at the iterate
# before, its log-likelihood the last of the trace.
x1 <- matrix(c(rnorm(50), rexp(50) + 3), ncol = 1)
for (family in 1:4) for (acc in c(FALSE, TRUE)) {
  info <- sprintf("p = 1, family %d accelerate %s", family, acc)
  r <- engine_fit(x1, engine_start(x1, rep(1:2, each = 50), family), family, maxit = 200L,
                  accelerate = acc)
  expect_true(r$status %in% c(0L, 1L, 4L), info = info)
  expect_true(all(diff(r$trace) >= -1e-12 * abs(r$trace[-1])), info = info)
  if (r$status == 4L) expect_equal(r$loglik, r$trace[length(r$trace)], info = info)
}

# ---- the normal family: mclust's maximum from the same start ----
if (!valgrind) {
xf <- as.matrix(scale(faithful))
clf <- kmeans(xf, 3, nstart = 5)$cluster
models <- c("EEE", "EEI", "VVV", "VVI", "VII")
for (covtype in 1:5) {
  par <- engine_start(xf, clf, 1L, covtype)
  plain <- engine_fit(xf, par, 1L, covtype, maxit = 5000L, tol = 1e-13, accelerate = FALSE)
  fast <- engine_fit(xf, par, 1L, covtype, maxit = 5000L, tol = 1e-13)
  ref <- me(modelName = models[covtype], data = xf, z = unmap(clf),
            control = emControl(tol = c(1e-13, 1e-13), itmax = 100000))
  expect_equal(plain$status, 0L, info = models[covtype])
  expect_equal(fast$status, 0L, info = models[covtype])
  expect_equal(plain$loglik, ref$loglik, tolerance = 1e-6, scale = 1, info = models[covtype])
  expect_equal(fast$loglik, ref$loglik, tolerance = 1e-6, scale = 1, info = models[covtype])
  expect_equal(fast$par$mu, unname(ref$parameters$mean), tolerance = 1e-4, info = models[covtype])
  expect_true(fast$iterations < plain$iterations, info = models[covtype])
}
}

# ---- one skew component: sn::selm's maximum (an interior one) ----
if (!valgrind) {
data(ais, package = "sn")
xa <- as.matrix(scale(ais[, c("Ht", "Wt")]))
for (family in 3:4) {
  par <- engine_start(xa, rep(1L, nrow(xa)), family)
  r <- engine_fit(xa, par, family, maxit = 5000L, tol = 1e-12)
  ref <- selm(xa ~ 1, family = if (family == 3) "SN" else "ST")
  expect_equal(r$status, 0L, info = family)
  expect_equal(r$loglik, as.numeric(logLik(ref)), tolerance = 1e-3, scale = 1, info = family)
  expect_true(r$loglik >= as.numeric(logLik(ref)) - 1e-3, info = family)
}
}

# ---- weights: integer weights fit as repeated rows ----
w <- rep(1:3, length.out = nrow(x))
xr <- x[rep(seq_len(nrow(x)), w), ]
for (family in 1:4) {
  par <- engine_start(x, cl, family, 3L)
  a <- engine_fit(x, par, family, weights = as.double(w), maxit = 12L, tol = 0, accelerate = FALSE)
  b <- engine_fit(xr, par, family, maxit = 12L, tol = 0, accelerate = FALSE)
  expect_equal(a$iterations, b$iterations, info = family)
  expect_equal(a$loglik, b$loglik, tolerance = 1e-8, info = family)
  expect_equal(a$par, b$par, tolerance = 1e-8, info = family)
}
# Zero weights drop rows.
par <- engine_start(x, cl, 2L)
keep <- rep(c(TRUE, FALSE), length.out = nrow(x))
a <- engine_fit(x, par, 2L, weights = as.double(keep), maxit = 20L, tol = 0)
b <- engine_fit(x[keep, ], par, 2L, maxit = 20L, tol = 0)
expect_equal(a$loglik, b$loglik, tolerance = 1e-8)
expect_equal(a$par, b$par, tolerance = 1e-8)

# ---- outcomes: empty component, dof at the upper bound, the repair ----
par <- engine_start(x, cl, 1L)
par$mu <- cbind(par$mu, c(60, 60)); par$sigma <- array(c(par$sigma, diag(0.01, 2)), c(2, 2, 3))
par$prop <- c(par$prop * 0.999, 0.001)
r <- engine_fit(x, par, 1L, min_size = 2, posterior = TRUE)
expect_equal(r$status, 3L)
expect_equal(r$component, 3L)
expect_equal(dim(r$posterior), c(nrow(x), 3L))

# Tails lighter than any t (uniform) hold dof at the upper bound, tails
# heavier than dof 2 (Cauchy) at the lower one; neither is thrown to the
# other end.
one <- list(prop = 1, mu = matrix(0, 2, 1), sigma = array(diag(2), c(2, 2, 1)), dof = 5)
r <- engine_fit(matrix(runif(600, -1, 1), 300), one, 2L, maxit = 500L)
expect_equal(r$par$dof, 200)
expect_equal(r$dof_bound, 1L)
expect_true(all(diff(r$trace) >= -1e-12 * abs(r$loglik)))
r <- engine_fit(matrix(rt(600, df = 1), 300), one, 2L, maxit = 500L)
expect_equal(r$par$dof, 2.0001)
expect_equal(r$dof_bound, -1L)
expect_true(all(diff(r$trace) >= -1e-12 * abs(r$loglik)))

# A variable constant within one group: the repair replaces it, the
# returned scale matrix is the one the density used, and loglik is the
# log-likelihood there.
xc <- cbind(x, c(rnorm(90), rep(5, 70)))
for (family in 1:4) {
  par <- engine_start(xc, cl, family)
  r <- engine_fit(xc, par, family, maxit = 20L)
  expect_true(r$status %in% 0:1, info = family)
  expect_identical(colnames(r$repaired), c("component", "variable"))
  expect_true(any(r$repaired[, "component"] == 2L & r$repaired[, "variable"] == 3L), info = family)
  expect_equal(r$par$sigma[3, 1:2, 2], c(0, 0), info = family)
  expect_equal(r$loglik, engine_estep(xc, r$par, family)$loglik, tolerance = 1e-12, info = family)
  # The returned matrix is the one the E-steps used: the closing E-step
  # finds the log-likelihood the trace ended with.
  expect_equal(r$loglik, r$trace[length(r$trace)], tolerance = 1e-8, info = family)
}

# Bad arguments are R errors naming them.
expect_error(engine_fit(x, list(prop = 1), 1L), "par\\$mu")
expect_error(engine_fit(x, engine_start(x, cl, 1L), 7L), "family")
expect_error(engine_fit(x, engine_start(x, cl, 1L), 1L, weights = rep(-1, nrow(x))), "weights")
