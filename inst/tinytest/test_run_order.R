# The best of several runs: the first run (in the order of the starts) of
# those tied with the largest log-likelihood within a relative 1e-8, found
# without ordering them all, is the first of the full tied ordering - with
# near and exact ties, runs that failed (-Inf), missing values and runs that
# all failed.
ns <- asNamespace("mvmix")
set.seed(5)
cases <- list(c(-10, -10 - 1e-9, -9 - 1e-12, -9, -9 + 5e-8), c(-Inf, -Inf), c(-Inf, -3, -3),
              c(NA, -2, -2 + 1e-10), c(NaN, NA), c(NA, -Inf), 7, numeric(), c(0, 0, -1e-9))
for (i in 1:200) {
  v <- round(rnorm(sample(2:8, 1L)), sample(1:3, 1L)) * 10^sample(-2:6, 1L)
  v <- v + v * sample(c(0, 1e-9, -1e-9, 1e-7), length(v), replace = TRUE)
  v[runif(length(v)) < 0.1] <- sample(c(-Inf, NA), 1L)
  cases <- c(cases, list(v))
}
for (v in cases)
  expect_identical(ns$tie_first(v), ns$tie_order(v)[1L], info = paste(v, collapse = " "))
