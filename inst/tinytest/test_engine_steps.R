# The engine's single steps through .Call: the E-step against the library's
# densities, sums additive over row sets, the M-step from sums reproducing a
# step of the fit, the fit through an R step function against the fit on
# data, and R errors inside that function.
source("helpers_engine.R")
set.seed(7)

x <- rbind(cbind(rnorm(60), rexp(60), rnorm(60)),
           cbind(rexp(50) + 2, rnorm(50, 1), rnorm(50, 2, 0.5)))
cl <- rep(1:2, c(60, 50))
n <- nrow(x); p <- 3L; g <- 2L

# ---- registration: the five .Call entries with their argument counts ----
reg <- getDLLRegisteredRoutines("mvmix")$.Call
expect_equal(vapply(reg[c("mvmix_engine_fit", "mvmix_engine_estep", "mvmix_engine_sums",
                          "mvmix_engine_mstep", "mvmix_engine_fit_map")],
                    function(r) r$numParameters, 1L),
             c(mvmix_engine_fit = 6L, mvmix_engine_estep = 4L, mvmix_engine_sums = 5L,
               mvmix_engine_mstep = 5L, mvmix_engine_fit_map = 5L))

for (family in 1:4) {
  info <- sprintf("family %d", family)
  par <- engine_start(x, cl, family)
  # ---- E-step: log-densities of ddmix, posteriors, log-likelihood ----
  e <- engine_estep(x, par, family)
  dd <- .C("ddmix", as.double(x), as.integer(n), as.integer(p), as.integer(g),
           as.integer(family), as.double(par$mu), as.double(par$sigma),
           as.double(if (is.null(par$dof)) 0 else par$dof),
           as.double(if (is.null(par$delta)) 0 else par$delta), den = double(n * g),
           status = 0L)
  expect_equal(e$status, 0L, info = info)
  expect_equal(as.double(e$logdensity), dd$den, tolerance = 1e-13, info = info)
  f <- exp(e$logdensity) %*% diag(par$prop)
  expect_equal(e$loglik, sum(log(rowSums(f))), tolerance = 1e-12, info = info)
  expect_equal(e$posterior, f / rowSums(f), tolerance = 1e-12, info = info)

  # ---- sums: additive over disjoint row sets, weighted like the rows ----
  s <- engine_sums(x, par, family)
  expect_equal(length(s), 2 + g * (5 + 2 * p + p * (p + 1) / 2), info = info)
  expect_equal(s[1:2], c(e$loglik, n), tolerance = 1e-12, info = info)
  part <- sample(rep(1:3, length.out = n))
  parts <- lapply(1:3, function(k) engine_sums(x[part == k, ], par, family))
  expect_equal(Reduce(`+`, parts), s, tolerance = 1e-12, info = info)
  w <- runif(n)
  sw <- engine_sums(x, par, family, weights = w)
  expect_equal(sw[2], sum(w), info = info)
  expect_equal(sw[3], sum(w * e$posterior[, 1]), tolerance = 1e-12, info = info)

  # ---- M-step from sums: one step of the fit ----
  for (covtype in 1:5) {
    pc <- engine_start(x, cl, family, covtype)
    one <- engine_fit(x, pc, family, covtype, maxit = 1L, accelerate = FALSE)
    m <- engine_mstep(engine_sums(x, pc, family, covtype), pc, family, covtype)
    expect_equal(m$status, 0L, info = info)
    expect_equal(m$loglik, one$trace[1], tolerance = 1e-12, info = info)
    expect_equal(m$par, one$par, tolerance = 1e-12, info = paste(info, covtype))
  }

  # ---- the fit through an R step function equals the fit on data: the
  # same arithmetic with one shard; two shards differ by rounding only ----
  step_on <- function(shards) function(par) {
    sums <- Reduce(`+`, lapply(shards, function(rows) engine_sums(x[rows, , drop = FALSE], par, family)))
    engine_mstep(sums, par, family)
  }
  for (acc in c(FALSE, TRUE)) {
    a <- engine_fit(x, par, family, maxit = 100L, tol = 1e-10, accelerate = acc)
    b <- engine_fit_map(step_on(list(seq_len(n))), par, family, maxit = 100L, tol = 1e-10,
                        accelerate = acc)
    expect_identical(b[c("par", "loglik", "trace", "iterations", "evaluations", "status")],
                     a[c("par", "loglik", "trace", "iterations", "evaluations", "status")], info = info)
    expect_null(b$posterior)
  }
  a <- engine_fit(x, par, family, maxit = 20L, tol = 0, accelerate = FALSE)
  b <- engine_fit_map(step_on(split(seq_len(n), rep(1:2, length.out = n))), par, family,
                      maxit = 20L, tol = 0, accelerate = FALSE)
  expect_equal(b$loglik, a$loglik, tolerance = 1e-10, info = info)
  expect_equal(b$par, a$par, tolerance = 1e-8, info = info)
}

# An empty component seen by the step function ends the map's fit with status 3.
par <- engine_start(x, cl, 1L)
par$mu <- cbind(par$mu, 50); par$sigma <- array(c(par$sigma, diag(0.01, 3)), c(3, 3, 3))
par$prop <- c(par$prop * 0.99, 0.01)
r <- engine_fit_map(function(par) engine_mstep(engine_sums(x, par, 1L), par, 1L, min_size = 2),
                    par, 1L)
expect_equal(r$status, 3L)
expect_equal(r$component, 3L)

# ---- R errors inside the step function: re-raised, the session intact ----
par <- engine_start(x, cl, 2L)
calls <- 0L
boom <- function(par) {
  calls <<- calls + 1L
  if (calls > 3L) stop("shard 2 went away")
  engine_mstep(engine_sums(x, par, 2L), par, 2L)
}
expect_error(engine_fit_map(boom, par, 2L), "shard 2 went away")
expect_error(engine_fit_map(function(par) list(par = 1, loglik = 0), par, 2L), "does not fit")
expect_error(engine_fit_map(function(par) 1, par, 2L), "list")
ok <- engine_fit(x, par, 2L, maxit = 5L)
expect_true(ok$status %in% 0:1)

# A progress function is called with (iteration, loglik, change, seconds);
# an error there ends the fit as an R error.
seen <- NULL
invisible(engine_fit(x, par, 2L, maxit = 3L, progress = function(i, l, d, s) seen <<- c(i, l, d, s)))
expect_true(is.null(seen) || length(seen) == 4L)
expect_error(engine_fit_map(function(par) { Sys.sleep(0.3); engine_mstep(engine_sums(x, par, 2L), par, 2L) },
                            par, 2L, maxit = 3L, progress = function(...) stop("no console")),
             "no console")
