# Case weights: integer weights give the fit of the data with every row
# repeated as often as its weight says (a weight of 0 drops the row), for
# the four families, from the same start.
library(mvmix)

if (!"weights" %in% names(formals(mvmix))) exit_file("mvmix() has no weights argument")

x <- as.matrix(faithful[seq(1, 272, by = 2), ])
set.seed(8)
w <- sample(0:3, nrow(x), replace = TRUE, prob = c(0.1, 0.4, 0.3, 0.2))
rows <- rep(seq_len(nrow(x)), w)
labels <- ifelse(x[, "eruptions"] > 3, 2L, 1L)
for (family in c("normal", "t", "skew-normal", "skew-t")) {
  fw <- suppressWarnings(mvmix(x, 2, family = family, weights = w, start = labels,
                               tol = 1e-13, maxit = 5000))
  fr <- suppressWarnings(mvmix(x[rows, ], 2, family = family, start = labels[rows],
                               tol = 1e-13, maxit = 5000))
  expect_equal(fw$loglik, fr$loglik, tolerance = 1e-8, info = family)
  for (nm in c("prop", "mu", "sigma", "delta", "dof"))
    expect_equal(fw[[nm]], fr[[nm]], tolerance = 1e-8, info = paste(family, nm))
}

# Weights of 1 are no weights.
set.seed(9)
f1 <- mvmix(x, 2, weights = rep(1, nrow(x)), start = labels)
f0 <- mvmix(x, 2, start = labels)
expect_equal(f1$loglik, f0$loglik, tolerance = 1e-10)
expect_equal(f1$mu, f0$mu, tolerance = 1e-10)
