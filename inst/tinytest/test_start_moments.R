# The moments of starting partitions and the eigenvalue test of positive
# definiteness, formed in C: every number must be the one the R code they
# follow gives (group_moments(), eigen()), on partitions with empty and tiny
# groups, case weights, ties, collinear columns and values the C entry
# leaves to the R code (not finite, near overflow).
library(mvmix)
ns <- asNamespace("mvmix")

r_definite <- function(S) {
  if (!all(is.finite(S))) return(FALSE)
  e <- eigen(matrix(S, round(sqrt(length(S)))), symmetric = TRUE, only.values = TRUE)$values
  e[length(e)] > 1e-14 * max(e[1L], 0)
}

set.seed(31)
cases <- expand.grid(n = c(1, 5, 40, 300), p = c(1, 3, 7), g = c(1, 2, 5), variant = 1:6)
in_c <- 0L
moments_same <- definite_same <- TRUE
for (i in seq_len(nrow(cases))) {
  n <- cases$n[i]; p <- cases$p[i]; g <- cases$g[i]; v <- cases$variant[i]
  z <- matrix(rnorm(n * p) * 10^(v - 3), n, p)
  w <- if (v %% 2 == 0) runif(n, 0, 3) else rep(1, n)
  lab <- sample.int(g, n, replace = TRUE)
  if (v == 3 && g > 1) lab[lab == g] <- 1L              # an empty group
  if (v == 4) { z[, 1] <- round(z[, 1]); if (p > 1) z[, p] <- 2 * z[, 1] }
  if (v == 5) z[1, 1] <- if (n %% 2) Inf else 1e306      # left to the R code
  if (v == 6) w[seq_len(max(1, n %/% 2))] <- 0
  m <- ns$call_start_moments(z, w, lab, g)
  ref <- ns$group_moments(z, w, lab, g)
  if (!is.null(m)) {
    in_c <- in_c + 1L
    moments_same <- moments_same && identical(m, ref)
  }
  if (v == 5) expect_null(m)
  for (k in seq_len(g)) {
    S <- ref$S[, , k]
    for (shift in c(0, 0.3)) {
      Sk <- S - diag(shift, p)
      definite_same <- definite_same &&
        identical(.Call("mvmix_engine_positive_definite", Sk, PACKAGE = "mvmix"), r_definite(Sk))
    }
  }
}
expect_true(moments_same)
expect_true(definite_same)
expect_true(in_c > nrow(cases) / 2)

# Several partitions in one call (formed at the same time on the pool):
# each the moments of its own call, NULL where its own call gives NULL (a
# label outside 1..g, labels that are not integers or of another length).
z <- matrix(rnorm(300), 100, 3)
parts <- list(rep(1:2, 50), sample.int(2L, 100, TRUE), c(rep(1L, 99), 3L), as.double(rep(1:2, 50)),
              1:2)
batch <- ns$call_start_moments(z, rep(1, 100), parts, 2L)
expect_identical(batch, lapply(parts, function(l)
  if (is.integer(l) && length(l) == 100L) ns$call_start_moments(z, rep(1, 100), l, 2L)))
expect_identical(vapply(batch, is.null, TRUE), c(FALSE, FALSE, TRUE, TRUE, TRUE))
expect_identical(ns$partitions_moments(z, rep(1, 100), parts[c(1, 2, 4)], 2L),
                 lapply(parts[c(1, 2, 4)], function(l) ns$partition_moments(z, rep(1, 100), l, 2L)))

# Inputs outside what the C entries take go to the R code: labels outside
# 1..g, integer data, a non-square matrix.
z <- matrix(rnorm(20), 10, 2)
expect_null(ns$call_start_moments(z, rep(1, 10), c(rep(1L, 9), 3L), 2L))
expect_null(ns$call_start_moments(matrix(1:20, 10, 2), rep(1, 10), rep(1:2, 5), 2L))
expect_true(is.na(.Call("mvmix_engine_positive_definite", matrix(1, 2, 3), PACKAGE = "mvmix")))
expect_true(is.na(.Call("mvmix_engine_positive_definite", matrix(c(2L, 1L, 1L, 2L), 2),
                        PACKAGE = "mvmix")))
expect_identical(ns$positive_definite(matrix(c(2L, 1L, 1L, 2L), 2)), TRUE)
expect_identical(ns$positive_definite(matrix(c(1, 2, 2, 1), 2)), FALSE)
expect_identical(ns$positive_definite(matrix(c(1, NA, NA, 1), 2)), FALSE)

# Both entries are registered with their argument counts.
reg <- getDLLRegisteredRoutines("mvmix")$.Call
expect_identical(vapply(reg[c("mvmix_engine_start_moments", "mvmix_engine_positive_definite")],
                        function(r) r$numParameters, 1L),
                 c(mvmix_engine_start_moments = 4L, mvmix_engine_positive_definite = 1L))
