# The benchmark behind `make bench`: one EM iteration of mvmix's emmvn_
# (through .C, as R users call it) against mclust's me() and scikit-learn's
# GaussianMixture, on the same data, the same starting partition and the same
# number of iterations, for three covariance structures:
#   covtype 1 = mclust EEE = sklearn tied, 3 = VVV = full, 5 = VII = spherical.
# Every system starts from the partition's group means and scatter matrices
# (mclust from the partition itself, the others from mvmix's initialisation
# with no E/M rounds) and runs with a tolerance of 0, so each does exactly the
# iterations asked for; their log-likelihoods after the same number of
# iterations are printed side by side.
#
# Time per iteration = (T(k_hi) - T(k_lo)) / (k_hi - k_lo), each T the fastest
# of a few repetitions, so what a call does around its iterations (copying the
# arguments, set-up, a final E-step) cancels. The ratio mvmix / peer is taken
# within this run. emmvt_ (t mixtures, no peer) is timed the same way.
#
# Usage: Rscript bench/bench.R BUILD_DIR [headline]
#   BUILD_DIR holds Rlib (the installed package) and the memory driver; the
#   table is also written to BUILD_DIR/bench.csv. "headline" runs only
#   n = 1e5, p = 5, g = 4. The sklearn column needs Debian's python3-sklearn
#   and python3-threadpoolctl (`make bench-deps`) and is left out without them.
args <- commandArgs(trailingOnly = TRUE)
build <- if (length(args) >= 1) args[1] else "build"
headline_only <- length(args) >= 2 && args[2] == "headline"
suppressPackageStartupMessages({
  library(mvmix, lib.loc = file.path(build, "Rlib"))
  library(mclust)
})

python <- Sys.getenv("PYTHON", "/usr/bin/python3")
sklearn_script <- file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))),
                            "sklearn_gmm.py")
has_sklearn <- file.exists(python) &&
  system2(python, c("-c", shQuote("import sklearn, threadpoolctl")), stdout = FALSE,
          stderr = FALSE) == 0

models <- data.frame(covtype = c(1L, 3L, 5L), mclust = c("EEE", "VVV", "VII"),
                     sklearn = c("tied", "full", "spherical"), stringsAsFactors = FALSE)

now <- function() as.numeric(Sys.time())

# A mixture of g overlapping normal components with different scale
# matrices, and a starting partition that is the true one with 30% of the
# labels redrawn. The overlap keeps EM moving for many iterations: mclust
# stops as soon as the log-likelihood repeats exactly (even with tol = 0),
# which well separated groups reach within a handful of iterations.
make_data <- function(n, p, g, seed) {
  set.seed(seed)
  centres <- matrix(rnorm(g * p, sd = 1), g)
  cl <- sample.int(g, n, replace = TRUE)
  x <- matrix(rnorm(n * p), n)
  for (k in seq_len(g)) {
    a <- diag(runif(p, 0.5, 1.5), p)
    a[lower.tri(a)] <- rnorm(p * (p - 1) / 2, sd = 0.3)
    rows <- which(cl == k)
    x[rows, ] <- x[rows, , drop = FALSE] %*% t(a) + rep(centres[k, ], each = length(rows))
  }
  start <- cl
  redraw <- runif(n) < 0.3
  start[redraw] <- sample.int(g, sum(redraw), replace = TRUE)
  list(x = x, start = start)
}

init_start <- function(x, start, g, covtype) {
  n <- nrow(x); p <- ncol(x)
  .C("initmvn_", x, n, p, as.integer(g), as.integer(covtype), prop = double(g),
     mu = double(p * g), sigma = double(p * p * g), tau = double(n * g), sumtau = double(g),
     0, 0, 0, loglik = 0, as.integer(start), status = 0L, 0L)[c("prop", "mu", "sigma")]
}

run_mvmix <- function(x, g, covtype, s, k, t_family) {
  n <- nrow(x); p <- ncol(x)
  t0 <- now()
  r <- if (!t_family) {
    .C("emmvn_", x, n, p, as.integer(g), as.integer(covtype), prop = s$prop, mu = s$mu,
       sigma = s$sigma, tau = double(n * g), sumtau = double(g), loglik = 0, lk = double(k),
       status = 0L, as.integer(k), 0)
  } else {
    .C("emmvt_", x, n, p, as.integer(g), as.integer(covtype), prop = s$prop, mu = s$mu,
       sigma = s$sigma, dof = rep(4, g), tau = double(n * g), wt = double(n * g),
       sumtau = double(g), sumtauwt = double(g), dofterm = double(g), loglik = 0,
       lk = double(k), status = 0L, as.integer(k), 0)
  }
  list(sec = now() - t0, lk = r$lk)
}

# mclust reports the iterations it made (negative when it reached itmax).
run_mclust <- function(x, z, model, k) {
  t0 <- now()
  r <- me(x, model, z, control = emControl(tol = c(0, 0), itmax = c(k, k)))
  list(sec = now() - t0, loglik = r$loglik, its = abs(attr(r, "info")[["iterations"]]))
}

# Fastest of reps calls of f(k) for k in (k_lo, k_hi) and the result of the
# last k_hi call.
timed <- function(f, k_lo, k_hi, reps) {
  lo <- min(replicate(reps, f(k_lo)$sec))
  his <- lapply(seq_len(reps), function(i) f(k_hi))
  hi <- min(vapply(his, function(h) h$sec, 0))
  list(per_iter = (hi - lo) / (k_hi - k_lo), last = his[[reps]], sec_hi = hi)
}

reps_for <- function(sec) if (sec < 0.5) 5L else if (sec < 3) 2L else 1L

bench_cell <- function(n, p, g, seed) {
  d <- make_data(n, p, g, seed)
  x <- d$x
  z <- unmap(d$start)
  rows <- list()
  runs <- list()
  for (m in seq_len(nrow(models))) {
    ct <- models$covtype[m]
    s <- init_start(x, d$start, g, ct)
    # Iteration counts: k_lo = 2; k_hi so that mclust's extra iterations take
    # about half a second (at least 2, at most 10 more); mvmix's timing runs
    # go further and read the log-likelihood at k_hi from their trace.
    k_lo <- 2L
    probe <- run_mclust(x, z, models$mclust[m], k_lo)
    est <- probe$sec / (k_lo + 1)
    k_hi <- k_lo + as.integer(min(10, max(2, ceiling(0.5 / max(est, 1e-4)))))
    mc <- timed(function(k) run_mclust(x, z, models$mclust[m], k), k_lo, k_hi,
                reps_for(probe$sec * k_hi / k_lo))
    # Should mclust stop early (a stationary log-likelihood), time it up to
    # where it stopped; with no iterations between the two counts, no time.
    if (mc$last$its < k_hi) {
      k_hi <- as.integer(mc$last$its)
      mc <- if (k_hi > k_lo && probe$its == k_lo) {
        timed(function(k) run_mclust(x, z, models$mclust[m], k), k_lo, k_hi,
              reps_for(probe$sec * k_hi / k_lo))
      } else {
        list(per_iter = NA_real_, last = mc$last)
      }
    }
    probe_mv <- run_mvmix(x, g, ct, s, k_lo, FALSE)
    est_mv <- probe_mv$sec / (k_lo + 1)
    k_mv <- max(k_hi, k_lo + as.integer(min(200, max(5, ceiling(0.3 / max(est_mv, 1e-5))))))
    mv <- timed(function(k) run_mvmix(x, g, ct, s, k, FALSE), k_lo, k_mv,
                reps_for(probe_mv$sec * k_mv / k_lo))
    mt <- timed(function(k) run_mvmix(x, g, ct, s, k, TRUE), k_lo, k_mv,
                reps_for(probe_mv$sec * k_mv / k_lo))
    rows[[m]] <- data.frame(n = n, p = p, g = g, model = models$mclust[m], covtype = ct,
                            k = k_hi, mvmix_ms = 1e3 * mv$per_iter,
                            mclust_ms = 1e3 * mc$per_iter, sklearn_ms = NA_real_,
                            ll_mvmix = mv$last$lk[k_hi], ll_mclust = mc$last$loglik,
                            ll_sklearn = NA_real_, t_ms = 1e3 * mt$per_iter,
                            stringsAsFactors = FALSE)
    # (sklearn needs two different counts even where mclust stopped at k_lo.)
    runs[[m]] <- list(kind = models$sklearn[m], k_lo = k_lo, k_hi = max(k_hi, k_lo + 2L),
                      reps = reps_for(probe$sec * k_hi / k_lo), s = s)
  }
  out <- do.call(rbind, rows)
  if (has_sklearn) {
    sk <- run_sklearn(x, n, p, g, runs)
    for (m in seq_len(nrow(models))) {
      hit <- sk$results[sk$results$kind == models$sklearn[m], ]
      if (nrow(hit) == 1) {
        out$sklearn_ms[m] <- 1e3 * hit$sec
        out$ll_sklearn[m] <- hit$loglik
      }
    }
    attr(out, "blas") <- sk$blas
  }
  out
}

num_list <- function(v) paste0("[", paste(sprintf("%.17g", v), collapse = ","), "]")

run_sklearn <- function(x, n, p, g, runs) {
  xfile <- tempfile(fileext = ".f64")
  jfile <- tempfile(fileext = ".json")
  on.exit(unlink(c(xfile, jfile)))
  writeBin(as.vector(x), xfile, endian = "little")
  items <- vapply(runs, function(r) {
    sprintf('{"kind":"%s","k_lo":%d,"k_hi":%d,"reps":%d,"prop":%s,"mu":%s,"sigma":%s}',
            r$kind, r$k_lo, r$k_hi, r$reps, num_list(r$s$prop), num_list(r$s$mu),
            num_list(r$s$sigma))
  }, "")
  writeLines(sprintf('{"x":"%s","n":%d,"p":%d,"g":%d,"runs":[%s]}', xfile, n, p, g,
                     paste(items, collapse = ",")), jfile)
  # One BLAS thread; OPENBLAS_CORETYPE / OPENBLAS_L2_SIZE are unset (together)
  # for this command only, as they slow a current numpy.
  out <- system2("env", c("-u", "OPENBLAS_CORETYPE", "-u", "OPENBLAS_L2_SIZE",
                          "OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1", "MKL_NUM_THREADS=1",
                          python, shQuote(sklearn_script), shQuote(jfile)),
                 stdout = TRUE, stderr = FALSE)
  res <- grep("^result ", out, value = TRUE)
  parts <- strsplit(res, " ")
  list(results = data.frame(kind = vapply(parts, `[`, "", 2),
                            sec = as.numeric(vapply(parts, `[`, "", 3)),
                            loglik = as.numeric(vapply(parts, `[`, "", 4)),
                            stringsAsFactors = FALSE),
       blas = sub("^blas ", "", grep("^blas ", out, value = TRUE)))
}

fmt_ms <- function(v) ifelse(is.na(v), "-", formatC(v, format = "f", digits = 3, width = 9))
fmt_ratio <- function(v) ifelse(is.na(v), "-", formatC(v, format = "f", digits = 3))
fmt_ll <- function(v) ifelse(is.na(v), "-", formatC(v, format = "f", digits = 3))

print_table <- function(res) {
  cat(sprintf("%8s %3s %2s %-4s %3s | %9s %9s %7s %9s %7s | %9s | %18s %18s %18s\n",
              "n", "p", "g", "mod", "k", "mvmix", "mclust", "ratio", "sklearn", "ratio",
              "mvmix t", "loglik mvmix", "loglik mclust", "loglik sklearn"))
  for (i in seq_len(nrow(res))) {
    r <- res[i, ]
    cat(sprintf("%8s %3d %2d %-4s %3d | %9s %9s %7s %9s %7s | %9s | %18s %18s %18s\n",
                format(r$n, scientific = TRUE), r$p, r$g, r$model, r$k, fmt_ms(r$mvmix_ms),
                fmt_ms(r$mclust_ms), fmt_ratio(r$mvmix_ms / r$mclust_ms), fmt_ms(r$sklearn_ms),
                fmt_ratio(r$mvmix_ms / r$sklearn_ms), fmt_ms(r$t_ms), fmt_ll(r$ll_mvmix),
                fmt_ll(r$ll_mclust), fmt_ll(r$ll_sklearn)))
  }
}

cat("mvmix benchmark: milliseconds per EM iteration (one thread), ratio = mvmix / peer,\n",
    "log-likelihoods after k iterations from the same start.\n", sep = "")
cat(sprintf("sklearn: %s\n", if (has_sklearn) "yes" else
  "not installed (python3-sklearn, python3-threadpoolctl: `make bench-deps`); column left out"))
cat(sprintf("R BLAS: %s\n", extSoftVersion()[["BLAS"]]))

cells <- list(c(1e5, 5, 4))
if (!headline_only)
  for (n in c(1e4, 1e5, 1e6)) for (p in c(2, 5, 10, 20)) for (g in c(2, 5))
    cells[[length(cells) + 1]] <- c(n, p, g)

results <- list()
blas <- NULL
for (i in seq_along(cells)) {
  cfg <- cells[[i]]
  res <- bench_cell(as.integer(cfg[1]), as.integer(cfg[2]), as.integer(cfg[3]), seed = 1000 + i)
  if (is.null(blas) && !is.null(attr(res, "blas"))) {
    blas <- attr(res, "blas")
    cat(sprintf("sklearn BLAS: %s\n", blas))
  }
  if (i == 1) cat("\nHeadline\n") else if (i == 2) cat("\nGrid\n")
  print_table(res)
  results[[i]] <- res
}
all <- do.call(rbind, results)
write.csv(all, file.path(build, "bench.csv"), row.names = FALSE)

grid <- if (headline_only) all else all[-(1:3), ]
cat("\nSummary\n")
for (peer in c("mclust", "sklearn")) {
  r <- grid$mvmix_ms / grid[[paste0(peer, "_ms")]]
  if (all(is.na(r))) next
  w <- which.max(r)
  cat(sprintf("  vs %-7s: ratio median %.3f, worst %.3f (n=%g p=%d g=%d %s), cells slower than %s: %d of %d\n",
              peer, median(r, na.rm = TRUE), r[w], grid$n[w], grid$p[w], grid$g[w], grid$model[w],
              peer, sum(r > 1, na.rm = TRUE), sum(!is.na(r))))
}
if (!headline_only) {
  big <- grid[grid$n == 1e6, ]
  mid <- grid[grid$n == 1e5, ]
  key <- function(d) paste(d$p, d$g, d$model)
  growth <- big$mvmix_ms / mid$mvmix_ms[match(key(big), key(mid))]
  w <- which.max(growth)
  cat(sprintf("  mvmix time(1e6) / time(1e5): median %.2f, largest %.2f (p=%d g=%d %s)\n",
              median(growth), growth[w], big$p[w], big$g[w], big$model[w]))
  gt <- big$t_ms / mid$t_ms[match(key(big), key(mid))]
  cat(sprintf("  emmvt_ time(1e6) / time(1e5): median %.2f, largest %.2f\n", median(gt), max(gt)))
}
rel <- abs(all$ll_mvmix - all$ll_mclust) / abs(all$ll_mclust)
cat(sprintf("  |loglik mvmix - mclust| / |loglik|: largest %.2g\n", max(rel)))
if (any(!is.na(all$ll_sklearn))) {
  rel <- abs(all$ll_mvmix - all$ll_sklearn) / abs(all$ll_sklearn)
  cat(sprintf("  |loglik mvmix - sklearn| / |loglik|: largest %.2g\n", max(rel, na.rm = TRUE)))
}

memory_driver <- file.path(build, "mvmix_memory")
if (file.exists(memory_driver)) {
  cat("\nMemory\n")
  system2(memory_driver)
}
