# Threads: the registered routine and the R helpers that set the number of
# threads, then every family and structure through .C with 1, 2, 3, 8 and
# 15 threads, which must give identical results.
library(mvmix)

set_threads <- function(k) .C("mvmix_set_threads", k = as.integer(k), in_force = 0L, NAOK = TRUE)$in_force

# The routine sets the count and reports it; NA only reports; 0 is the
# default (at least one thread).
saved <- set_threads(NA)
expect_true(saved >= 1L)
expect_identical(set_threads(3L), 3L)
expect_identical(set_threads(NA), 3L)
default <- set_threads(0L)
expect_true(default >= 1L)
expect_identical(set_threads(-5L), default)

# mvmix_threads: reports, or sets and returns the previous number invisibly.
set_threads(2L)
expect_identical(mvmix_threads(), 2L)
expect_identical(withVisible(mvmix_threads(5))$visible, FALSE)
expect_identical(mvmix_threads(4), 5L)
expect_identical(mvmix_threads(), 4L)
expect_identical(mvmix_threads(0), 4L)
expect_identical(mvmix_threads(), default)
for (bad in list(-1, 1.5, NA, "2", c(1, 2), Inf))
  expect_error(mvmix_threads(bad), "threads", info = deparse(bad))

# with_threads: applies the number (or the option) for one call and restores
# the previous number, also after an error; NULL and no option leave it.
with_threads <- mvmix:::with_threads
mvmix_threads(3)
expect_identical(with_threads(7, mvmix_threads()), 7L)
expect_identical(mvmix_threads(), 3L)
expect_error(with_threads(6, stop("inside")), "inside")
expect_identical(mvmix_threads(), 3L)
old <- options(mvmix.threads = 5)
expect_identical(with_threads(NULL, mvmix_threads()), 5L)
expect_identical(with_threads(2, mvmix_threads()), 2L)
options(mvmix.threads = NULL)
expect_identical(with_threads(NULL, mvmix_threads()), 3L)
options(old)
expect_identical(mvmix_threads(), 3L)
set_threads(saved)

# Everything below fits and evaluates samples large enough to be cut into
# row tasks: too heavy under valgrind.
if (nzchar(Sys.getenv("MVMIX_VALGRIND"))) exit_file("heavy under valgrind")

# Every routine with a loop over the rows, for one family and structure:
# a short whole fit (initialisation, EM loop), then at its parameters the
# densities, the E- and M-steps, the posteriors, the prediction and the
# weighted sufficient statistics. Returns every output in one list.
thread_outputs <- function(x, clust, g, family, covtype, maxit = 6L) {
  n <- nrow(x); p <- ncol(x); ng <- n * g
  d <- function(k) double(k)
  ni <- as.integer(n); pi <- as.integer(p); gi <- as.integer(g); ci <- as.integer(covtype)
  fit <- .C("vardofit1", x, ni, pi, gi, ci, as.integer(family),
            prop = d(g), mu = d(p * g), sigma = d(p * p * g), dof = d(g), delta = d(p * g),
            tau = d(ng), e1 = d(ng), e2 = d(ng), e3 = d(ng), e4 = d(ng), sumtau = d(g),
            s1 = d(g), s2 = d(g), s3 = d(g), 0, 0, 0, loglik = 0, lk = d(maxit), aic = 0,
            bic = 0, clust = as.integer(clust), status = 0L, as.integer(maxit), 1e-12, 3L)
  out <- list(fit = fit[-1])
  prop <- fit$prop; mu <- fit$mu; sigma <- fit$sigma; dof <- fit$dof; delta <- fit$delta
  out$ddmix <- .C("ddmix", x, ni, pi, gi, as.integer(family), mu, sigma, dof, delta,
                  den = d(ng), status = 0L)[c("den", "status")]
  out$gettau <- .C("gettau_", tau = out$ddmix$den, prop, loglik = 0, ni, gi, status = 0L)[-2]
  out$gettau2 <- .C("gettau2_", tau = out$ddmix$den, prop, loglik = 0, ni, gi, status = 0L)[-2]
  tau <- out$gettau$tau
  if (family == 1L) {
    out$den <- .C("denmvn_", x, ni, pi, gi, mu, sigma, den = d(ng), status = 0L)[7:8]
    e <- .C("estepmvn_", x, ni, pi, gi, prop = prop, mu, sigma, tau = d(ng), sumtau = d(g),
            loglik = 0, status = 0L)
    out$estep <- e[-(1:4)]
    out$mstep <- .C("mstepmvn_", x, ni, pi, gi, ci, e$tau, e$sumtau, mu = mu, sigma = sigma)[8:9]
    out$scae <- .C("scaestepmvn_", x, ni, pi, gi, tau, mu, summu = d(p * g),
                   sumsigma = d(p * p * g))[7:8]
  } else if (family == 2L) {
    out$den <- .C("denmvt", x, ni, pi, gi, mu, sigma, dof, den = d(ng), status = 0L)[8:9]
    out$den2 <- .C("denmvt2_", x, ni, pi, gi, mu, sigma, dof, den = d(ng), wt = d(ng),
                   status = 0L)[8:10]
    e <- .C("estepmvt_", x, ni, pi, gi, prop = prop, mu, sigma, dof, tau = d(ng), wt = d(ng),
            sumtau = d(g), sumtauwt = d(g), dofterm = d(g), loglik = 0, status = 0L)
    out$estep <- e[-(1:4)]
    out$mstep <- .C("mstepmvt_", x, ni, pi, gi, ci, e$tau, e$wt, e$sumtau, e$sumtauwt,
                    e$dofterm, mu = mu, sigma = sigma, dof = dof)[11:13]
    out$scae <- .C("scaestepmvt_", x, ni, pi, gi, tau, e$wt, mu, summu = d(p * g),
                   sumsigma = d(p * p * g))[8:9]
  } else if (family == 3L) {
    out$den <- .C("denmsn_", x, ni, pi, gi, mu, sigma, delta, den = d(ng), status = 0L)[8:9]
    out$den2 <- .C("denmsn2_", x, ni, pi, gi, mu, sigma, delta, den = d(ng), eu = d(ng),
                   eu2 = d(ng), status = 0L)[8:11]
    e <- .C("estepmsn_", x, ni, pi, gi, prop = prop, mu, sigma, delta, tau = d(ng), eu = d(ng),
            eu2 = d(ng), sumtau = d(g), sumeu2 = d(g), loglik = 0, status = 0L)
    out$estep <- e[-(1:4)]
    out$mstep <- .C("mstepmsn_", x, ni, pi, gi, ci, e$tau, e$eu, e$eu2, e$sumtau, e$sumeu2,
                    mu = mu, sigma = sigma, delta = delta)[11:13]
    out$skew <- .C("skew_", x, ni, pi, gi, tau, e$sumtau, mu, sigma, delta = d(p * g))$delta
    out$pred <- .C("predmixdamsn_", x, ni, pi, gi, prop, mu, sigma, delta, tau = d(ng),
                   status = 0L)[9:10]
    out$scae <- .C("scaestepmsn_", x, ni, pi, gi, tau, e$eu, e$eu2, mu, delta,
                   summu = d(p * g), sumdelta = d(p * g), sumsigma = d(p * p * g))[10:12]
  } else {
    flag <- rep(1L, g)
    out$den <- .C("denmst_", x, ni, pi, gi, mu, sigma, dof, delta, den = d(ng),
                  status = 0L)[9:10]
    out$den2 <- .C("denmst2_", x, ni, pi, gi, mu, sigma, dof, delta, den = d(ng), ew = d(ng),
                   dc = d(ng), ewu = d(ng), ewu2 = d(ng), status = 0L, flag)[9:14]
    out$den3 <- .C("denmst3_", x, ni, pi, gi, prop, mu, sigma, dof, delta, den = d(ng),
                   ew = d(ng), dc = d(ng), ewu = d(ng), ewu2 = d(ng), eu = d(ng), loglik = 0,
                   status = 0L, flag)[10:17]
    e <- .C("estepmst_", x, ni, pi, gi, prop = prop, mu, sigma, dof, delta, tau = d(ng),
            ew = d(ng), dc = d(ng), ewu = d(ng), ewu2 = d(ng), sumtau = d(g), sumew = d(g),
            sumewu2 = d(g), dofterm = d(g), loglik = 0, status = 0L, flag)
    out$estep <- e[-(1:4)]
    out$mstep <- .C("mstepmst_", x, ni, pi, gi, ci, e$tau, e$ew, e$ewu, e$ewu2, e$sumtau,
                    e$sumew, e$sumewu2, mu = mu, sigma = sigma, delta = delta)[13:15]
    out$pred <- .C("predmixdamst_", x, ni, pi, gi, prop, mu, sigma, dof, delta, tau = d(ng),
                   status = 0L)[10:11]
    out$scae <- .C("scaestepmst_", x, ni, pi, gi, tau, e$ew, e$ewu, e$ewu2, mu, delta,
                   summu = d(p * g), sumdelta = d(p * g), sumsigma = d(p * p * g))[11:13]
  }
  out
}

# A skewed sample of three groups, large enough for several row tasks.
set.seed(13)
n <- 9000L
grp <- sample(1:3, n, TRUE)
centre <- rbind(c(0, 0, 0), c(3, -2, 1), c(-3, 2, 4))
x <- centre[grp, ] + matrix(rnorm(n * 3), n) + abs(rnorm(n)) %o% c(1.5, -1, 0.5)
x <- x * (1 + 0.3 * (grp == 2))
clust <- grp

for (family in 1:4) for (covtype in 1:5) {
  ref <- with_threads(1L, thread_outputs(x, clust, 3L, family, covtype))
  expect_identical(ref$fit$status %in% c(0L, 1L), TRUE, info = sprintf("family %d covtype %d", family, covtype))
  for (k in c(2L, 3L, 8L, 15L)) {
    got <- with_threads(k, thread_outputs(x, clust, 3L, family, covtype))
    expect_identical(got, ref, info = sprintf("family %d covtype %d threads %d", family, covtype, k))
  }
}
# The front end: the same fit, bit for bit, whatever `threads` is, through
# both engines (from the given partition; the count is restored after).
for (family in c("normal", "t", "skew-normal", "skew-t")) {
  for (engine in c("classic", "accelerated")) {
    counts <- if (engine == "classic") c(1L, 2L, 3L, 8L, 15L) else c(1L, 3L, 15L)
    mvmix_threads(4)
    fits <- lapply(counts, function(k) {
      f <- suppressWarnings(mvmix(x, 3, family = family, start = clust, engine = engine,
                                  maxit = if (family == "skew-t") 10L else 30L, threads = k,
                                  progress = FALSE))
      f$call <- NULL
      f
    })
    expect_identical(mvmix_threads(), 4L)
    for (k in seq_along(counts)[-1])
      expect_identical(fits[[k]], fits[[1]],
                       info = sprintf("%s, %s engine, %d threads", family, engine, counts[k]))
  }
}
# Small data (fewer rows than a row task): a default search makes its runs at
# once as tasks of the pool; the fit, and a selection over several models,
# are those of one thread.
xs <- as.matrix(iris[, 1:4])
for (family in c("normal", "t")) {
  fits <- lapply(c(1L, 3L, 15L), function(k) {
    set.seed(4)
    f <- suppressWarnings(mvmix(xs, 3, family = family, threads = k, progress = FALSE))
    f$call <- NULL
    f
  })
  for (k in 2:3) expect_identical(fits[[k]], fits[[1]], info = sprintf("%s, default search", family))
}
sel <- lapply(c(1L, 3L, 15L), function(k) {
  set.seed(4)
  s <- suppressWarnings(mvmix_select(faithful, g = 1:3, family = c("normal", "t"),
                                     threads = k, progress = FALSE))
  s$call <- NULL
  s
})
for (k in 2:3) expect_identical(sel[[k]], sel[[1]], info = "mvmix_select on small data")
# A row that fails in the posterior step (a missing value in x, so no usable
# component) leaves exactly the serial partial outputs, for every number of
# threads: the rows before it converted (as a fit of those rows alone, which
# is never threaded, converts them), it and the rows after it log-densities,
# the log-likelihood summed over the rows before it.
bad_row <- 3001L
xb <- x; xb[bad_row, 2] <- NaN
d <- dim(x); ni <- d[1]; pi <- d[2]; gi <- 3L; ng <- ni * gi
pre <- seq_len(bad_row - 1L)
fit <- with_threads(1L, thread_outputs(x, clust, 3L, 4L, 3L))$fit
part_rows <- function(a, rows) matrix(a, ni)[rows, , drop = FALSE]
for (k in c(1L, 2L, 8L, 15L)) {
  mvmix_threads(k)
  # gettau_ on log-densities with the bad row.
  den <- .C("ddmix", xb, ni, pi, gi, 4L, fit$mu, fit$sigma, fit$dof, fit$delta,
            den = double(ng), status = 0L, NAOK = TRUE)$den
  got <- .C("gettau_", tau = den, fit$prop, loglik = 0, ni, gi, status = 0L, NAOK = TRUE)
  head_fit <- .C("gettau_", tau = as.double(part_rows(den, pre)), fit$prop, loglik = 0,
                 bad_row - 1L, gi, status = 0L)
  expect_identical(got$status, 6L, info = k)
  expect_identical(got$loglik, head_fit$loglik, info = k)
  expect_identical(part_rows(got$tau, pre), matrix(head_fit$tau, bad_row - 1L), info = k)
  expect_identical(part_rows(got$tau, -pre), part_rows(den, -pre), info = k)
  # The skew-t E-step: status 3, expectations complete, the sums untouched.
  flag <- rep(1L, 3)
  e <- .C("estepmst_", xb, ni, pi, gi, prop = fit$prop, fit$mu, fit$sigma, fit$dof, fit$delta,
          tau = double(ng), ew = double(ng), dc = double(ng), ewu = double(ng), ewu2 = double(ng),
          sumtau = rep(-1, 3), sumew = double(3), sumewu2 = double(3), dofterm = double(3),
          loglik = 0, status = 0L, flag, NAOK = TRUE)
  d2 <- .C("denmst2_", xb, ni, pi, gi, fit$mu, fit$sigma, fit$dof, fit$delta, den = double(ng),
           ew = double(ng), dc = double(ng), ewu = double(ng), ewu2 = double(ng), status = 0L,
           flag, NAOK = TRUE)
  h <- .C("estepmst_", as.double(xb[pre, ]), bad_row - 1L, pi, gi, prop = fit$prop, fit$mu,
          fit$sigma, fit$dof, fit$delta, tau = double((bad_row - 1L) * gi),
          ew = double((bad_row - 1L) * gi), dc = double((bad_row - 1L) * gi),
          ewu = double((bad_row - 1L) * gi), ewu2 = double((bad_row - 1L) * gi),
          sumtau = double(3), sumew = double(3), sumewu2 = double(3), dofterm = double(3),
          loglik = 0, status = 0L, flag)
  expect_identical(e$status, 3L, info = k)
  expect_identical(e$sumtau, rep(-1, 3), info = k)
  expect_identical(e$prop, fit$prop, info = k)
  expect_identical(e$loglik, h$loglik, info = k)
  expect_identical(part_rows(e$tau, pre), matrix(h$tau, bad_row - 1L), info = k)
  expect_identical(part_rows(e$tau, -pre), part_rows(d2$den, -pre), info = k)
  expect_identical(e[c("ew", "dc", "ewu", "ewu2")], d2[c("ew", "dc", "ewu", "ewu2")], info = k)
}
# Unloading the package joins the workers, and loading it again starts with
# the default number of threads (in a child R process; the thread list of a
# process is read from /proc).
if (file.exists("/proc/self/task")) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "tasks <- function() length(list.files(sprintf('/proc/%d/task', Sys.getpid())))",
    "library(mvmix); mvmix_threads(4)",
    "x <- matrix(rnorm(3e4), 1e4)",
    "d <- function() .C('denmvn_', x, 1e4L, 3L, 1L, double(3), as.double(diag(3)), den = double(1e4), status = 0L)$status",
    "s1 <- d(); loaded <- tasks()",
    "unloadNamespace('mvmix'); unloaded <- tasks()",
    "library(mvmix); again <- mvmix_threads(); s2 <- d()",
    "cat(s1, loaded - unloaded, again == mvmix_threads(0), s2, '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_identical(out[length(out)], "0 3 TRUE 0 ")
}
set_threads(saved)
