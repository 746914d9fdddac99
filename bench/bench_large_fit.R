# The benchmark behind `make bench-large`: a default fit of a large sample,
# as a user makes it, with all threads: mvmix(x, 10, family = "skew-t") of
# n = 1e6 rows, p = 10, from 10 skew-normal groups (centres drawn with sd 4,
# unit spread, a skewness vector per group drawn with sd 2). Prints the wall
# time, the log-likelihood (with the sample's, for the search on a sample),
# the iterations on all rows and the adjusted Rand index against the
# simulated groups.
#
# Usage: Rscript bench/bench_large_fit.R [n] [family] [sample_size]
#        (R_LIBS: the package; sample_size Inf searches on all rows)
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e6
family <- if (length(args) >= 2) args[2] else "skew-t"
sample_size <- if (length(args) >= 3) as.numeric(args[3]) else NULL
suppressPackageStartupMessages(library(mvmix))
p <- 10L
g <- 10L

set.seed(1)
groups <- sample.int(g, n, replace = TRUE)
centres <- matrix(rnorm(g * p, sd = 4), g, p)
skew <- matrix(rnorm(g * p, sd = 2), g, p)
x <- centres[groups, ] + matrix(rnorm(n * p), n, p) + abs(rnorm(n)) * skew[groups, ]

cat(sprintf("Default %s fit, n = %g, p = %d, g = %d, %d threads, sample_size %s\n",
            family, n, p, g, mvmix_threads(),
            if (is.null(sample_size)) "default" else format(sample_size)))
t0 <- proc.time()[["elapsed"]]
fit <- suppressWarnings(mvmix(x, g, family = family, sample_size = sample_size,
                              progress = FALSE))
seconds <- proc.time()[["elapsed"]] - t0
cat(sprintf("  %.1f s; log-likelihood %.3f after %d iterations on all rows\n",
            seconds, fit$loglik, fit$iterations))
if (!is.null(fit$start$sample_size))
  cat(sprintf("  starts searched on a sample of %d rows (its fit: %.3f)\n",
              fit$start$sample_size, fit$start$sample_loglik))
cat(sprintf("  adjusted Rand index against the simulated groups: %.5f\n",
            mvmix_agreement(fit, groups)$ARI))
