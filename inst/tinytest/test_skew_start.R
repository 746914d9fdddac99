# Skewness start values: the sign of the third-moment ratio
# r = (sum (tau * (x - mu))^3 / sumtau) / sigma_kk against +-0.1.
library(mvmix)

skew <- function(x, tau, sumtau, mu, sigma) {
  x <- as.matrix(x)
  n <- nrow(x); p <- ncol(x); g <- length(sumtau)
  .C("skew_", as.double(x), n, p, as.integer(g), as.double(tau), as.double(sumtau),
     as.double(mu), as.double(sigma), delta = rep(NaN, p * g), NAOK = TRUE)$delta
}

# One variable, one component: x, tau, sumtau, mu, sigma -> delta.
cases <- list(
  list(x = c(0, 0, 3), tau = 1,   st = 3, mu = 1, s = 2,      d = 5),   # m3 = 6, r = 1
  list(x = c(0, 3, 3), tau = 1,   st = 3, mu = 2, s = 2,      d = -5),  # m3 = -6, r = -1
  list(x = c(0, 0, 3), tau = 1,   st = 3, mu = 1, s = 20,     d = 0),   # r = 0.1 exactly
  list(x = c(0, 3, 3), tau = 1,   st = 3, mu = 2, s = 20,     d = 0),   # r = -0.1 exactly
  list(x = c(0, 0, 3), tau = 1,   st = 3, mu = 1, s = 19.999, d = 5),   # just above 0.1
  list(x = c(0, 3, 3), tau = 1,   st = 3, mu = 2, s = 19.999, d = -5),  # just below -0.1
  list(x = c(0, 0, 3), tau = 1,   st = 3, mu = 1, s = 16,     d = 5),   # variance, not its 3/2 power
  list(x = c(0, 0, 3), tau = 0.5, st = 3, mu = 1, s = 4,      d = 0),   # weight cubed: r = 1/16
  list(x = c(0, 0, 3), tau = 1,   st = 2, mu = 1, s = 2,      d = 0),   # sumtau exactly 2
  list(x = c(0, 0, 3), tau = 1,   st = 2.0000001, mu = 1, s = 2, d = 5),
  list(x = c(1, 1, 1), tau = 1,   st = 3, mu = 1, s = 0,      d = -5)   # 0 / 0 is NaN: -5
)
for (cs in cases) {
  got <- skew(cs$x, rep(cs$tau, length(cs$x)), cs$st, cs$mu, cs$s)
  expect_identical(got, cs$d, info = paste(deparse(cs), collapse = ""))
}

# Layout: two variables, three components; each (variable, component) pair
# uses its own tau column, mu entry and diagonal of its own sigma slice.
x <- cbind(c(0, 0, 3, 5, 5, 5), c(0, 3, 3, 1, 2, 9))
tau <- cbind(c(1, 1, 1, 0, 0, 0), c(0, 0, 0, 1, 1, 1), c(0, 0, 0, 1, 1, 1))
mu <- cbind(c(1, 2), c(5, 4), c(5, 4))
sigma <- array(0, c(2, 2, 3))
sigma[, , 1] <- matrix(c(2, 99, 99, 2), 2)
sigma[, , 2] <- matrix(c(1, 0, 0, 1), 2)
sigma[, , 3] <- matrix(c(1, 0, 0, 1e4), 2)
# Component 2, variable 2: deviations -3, -2, 5, m3 = 90, r = 30.
got <- skew(x, tau, c(3, 3, 2), mu, sigma)
expect_identical(got, c(5, -5, 0, 5, 0, 0))
got <- skew(x, tau, c(3, 3, 3), mu, sigma)
expect_identical(got, c(5, -5, 0, 5, 0, 0))     # r = 30 / 1e4 = 0.003 in component 3
