# The benchmark behind `make bench-shards`: EM over row shards on 1, 2, 4 and
# 8 local PSOCK workers of one thread each, n = 4e6 rows, p = 10, g = 5
# (normal mixture, unrestricted scale matrices). The rows are generated on
# the workers, in 8 fixed blocks of n / 8 rows with a seed per block, so
# every cluster size fits the same data from the same start (a fit to a
# sample of 20,000 rows drawn from the same mixture in this session).
#
# Every fit runs `iterations` iterations of the accelerated loop (tol tiny,
# maxit = iterations). Time per iteration and per E-step round (evaluation:
# one request to every worker and one M-step) come from the fit's wall time
# less the final labelling round; bytes per iteration are those written to
# the workers' connections and read back, from the shards' counters. The
# same fits at n / 100 rows show that the traffic does not depend on n.
# Parallel efficiency = time(1 worker) / (workers * time(workers)).
#
# Times are the fastest of `reps` fits on the same shards.
#
# Usage: Rscript bench/bench_shards.R [n] [iterations] [reps]   (R_LIBS: the package)
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 4e6
iterations <- if (length(args) >= 2) as.integer(args[2]) else 10L
reps <- if (length(args) >= 3) as.integer(args[3]) else 2L
p <- 10L
g <- 5L
blocks <- 8L
workers <- c(1L, 2L, 4L, 8L)
suppressPackageStartupMessages(library(mvmix))

# The mixture: five well-separated groups of different shapes.
set.seed(42)
truth <- list(prop = c(0.3, 0.25, 0.2, 0.15, 0.1),
              mu = matrix(rnorm(p * g, sd = 3), p, g),
              root = lapply(seq_len(g), function(k) {
                a <- matrix(rnorm(p * p, sd = 0.3), p)
                diag(p) + a
              }))

# Rows of one block, generated where the block is "read".
generate <- function(block, rows, truth, seed = 1000L) {
  set.seed(seed + as.integer(block))
  k <- sample.int(length(truth$prop), rows, replace = TRUE, prob = truth$prop)
  p <- nrow(truth$mu)
  x <- matrix(stats::rnorm(rows * p), rows, p)
  for (j in seq_along(truth$prop)) {
    i <- which(k == j)
    x[i, ] <- x[i, , drop = FALSE] %*% truth$root[[j]] + rep(truth$mu[, j], each = length(i))
  }
  colnames(x) <- paste0("x", seq_len(p))
  x
}

set.seed(7)
start <- suppressWarnings(mvmix(generate(0L, 20000L, truth, seed = 7L), g,
                                start = "kmeans", nstart = 1, maxit = 10, progress = FALSE))

run <- function(w, rows_total) {
  cl <- parallel::makePSOCKcluster(w)
  on.exit(parallel::stopCluster(cl))
  ids <- split(as.character(seq_len(blocks)), rep(seq_len(w), each = blocks / w))
  t0 <- proc.time()[["elapsed"]]
  shards <- mvmix_shards(cl, files = ids, read = generate, rows = rows_total / blocks,
                         truth = truth, threads = 1L)
  made <- proc.time()[["elapsed"]] - t0
  # the fastest of `reps` fits: the machine may be shared
  t_fit <- Inf
  for (r in seq_len(reps)) {
    traffic0 <- mvmix:::shard_traffic(shards)
    t0 <- proc.time()[["elapsed"]]
    fit <- suppressWarnings(mvmix(shards, g, start = start, maxit = iterations, tol = 1e-300,
                                  progress = FALSE))
    t_fit <- min(t_fit, proc.time()[["elapsed"]] - t0)
    traffic <- mvmix:::shard_traffic(shards) - traffic0
  }
  # one labelling round alone, to take out of the fit's time
  t0 <- proc.time()[["elapsed"]]
  invisible(mvmix:::shard_classify(shards, mvmix:::standardise_par(
    mvmix:::coef_par(fit, "unrestricted"), shards$scaling), 1L, "bench", FALSE))
  t_label <- proc.time()[["elapsed"]] - t0
  mvmix_shards_release(shards)
  data.frame(workers = w, n = rows_total, iterations = fit$iterations,
             evaluations = fit$evaluations, make_s = made,
             s_per_iteration = (t_fit - t_label) / fit$iterations,
             s_per_evaluation = (t_fit - t_label) / fit$evaluations,
             bytes_out_per_iteration = traffic[["sent"]] / fit$iterations,
             bytes_in_per_iteration = traffic[["received"]] / fit$iterations,
             loglik = fit$loglik)
}

big <- do.call(rbind, lapply(workers, run, rows_total = n))
reps <- 1L
small <- do.call(rbind, lapply(workers, run, rows_total = n / 100))
big$efficiency <- big$s_per_iteration[1] / (big$workers * big$s_per_iteration)

cat(sprintf("EM over row shards: n = %s, p = %d, g = %d, normal, unrestricted; %d iterations; one thread per worker\n",
            format(n, big.mark = ","), p, g, iterations))
cat("\n| workers | s / iteration | s / E-step round | efficiency | bytes out / iteration | bytes in / iteration | same at n/100 (out, in) | log-likelihood |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (i in seq_len(nrow(big)))
  cat(sprintf("| %d | %.3f | %.3f | %.2f | %.0f | %.0f | %.0f, %.0f | %.4f |\n", big$workers[i],
              big$s_per_iteration[i], big$s_per_evaluation[i], big$efficiency[i],
              big$bytes_out_per_iteration[i], big$bytes_in_per_iteration[i],
              small$bytes_out_per_iteration[i], small$bytes_in_per_iteration[i],
              big$loglik[i]))
cat(sprintf("\nshards made (data generated and checked on the workers) in %s s\n",
            paste(sprintf("%.1f", big$make_s), collapse = ", ")))
