# The skew-normal and skew-t weighted sums against one M-step of their family
# (unrestricted structure): after division by the E-step's sums they give the
# M-step's location, skewness and scale matrix.
library(mvmix)

x <- as.matrix(faithful); n <- nrow(x); p <- 2L; g <- 2L; ng <- n * g
cl <- as.integer(cutree(hclust(dist(scale(x)), "ward.D2"), g))
start <- function(family)
  .C("vardofit1", as.double(x), n, p, g, 3L, as.integer(family), prop = double(g),
     mu = double(p * g), sigma = double(p * p * g), dof = double(g), delta = double(p * g),
     double(ng), double(ng), double(ng), double(ng), double(ng), double(g), double(g),
     double(g), double(g), 0, 0, 0, 0, double(3), 0, 0, cl, status = 0L, 3L, 1e-8, 2L)
div <- function(s, d, dims) as.vector(sweep(array(s, dims), length(dims), d, "/"))

# Skew-normal: location with the entry skewness, skewness with the entry
# location, scale matrix about the new location and skewness.
st <- start(3L)
es <- .C("estepmsn_", as.double(x), n, p, g, prop = st$prop, st$mu, st$sigma, st$delta,
         tau = double(ng), eu = double(ng), eu2 = double(ng), sumtau = double(g),
         sumeu2 = double(g), loglik = 0, status = -1L)
ms <- .C("mstepmsn_", as.double(x), n, p, g, 3L, es$tau, es$eu, es$eu2, es$sumtau, es$sumeu2,
         mu = st$mu, sigma = double(p * p * g), delta = st$delta)
sums <- function(mu, delta)
  .C("scaestepmsn_", as.double(x), n, p, g, es$tau, es$eu, es$eu2, as.double(mu),
     as.double(delta), summu = double(p * g), sumdelta = double(p * g),
     sumsigma = double(p * p * g))
s0 <- sums(st$mu, st$delta)
s1 <- sums(ms$mu, ms$delta)
expect_identical(es$status, 0L)
expect_equal(div(s0$summu, es$sumtau, c(p, g)), ms$mu, tolerance = 1e-14)
expect_equal(div(s0$sumdelta, es$sumeu2, c(p, g)), ms$delta, tolerance = 1e-14)
expect_equal(div(s1$sumsigma, es$sumtau, c(p, p, g)), ms$sigma, tolerance = 1e-12)

# Skew-t: all three from the entry location and skewness.
st <- start(4L)
es <- .C("estepmst_", as.double(x), n, p, g, prop = st$prop, st$mu, st$sigma, st$dof,
         st$delta, tau = double(ng), ew = double(ng), dofcontrib = double(ng),
         ewu = double(ng), ewu2 = double(ng), sumtau = double(g), sumew = double(g),
         sumewu2 = double(g), dofterm = double(g), loglik = 0, status = -1L, rep(1L, g))
ms <- .C("mstepmst_", as.double(x), n, p, g, 3L, es$tau, es$ew, es$ewu, es$ewu2, es$sumtau,
         es$sumew, es$sumewu2, mu = st$mu, sigma = double(p * p * g), delta = st$delta)
s0 <- .C("scaestepmst_", as.double(x), n, p, g, es$tau, es$ew, es$ewu, es$ewu2, st$mu,
         st$delta, summu = double(p * g), sumdelta = double(p * g), sumsigma = double(p * p * g))
expect_identical(es$status, 0L)
expect_equal(div(s0$summu, es$sumew, c(p, g)), ms$mu, tolerance = 1e-14)
expect_equal(div(s0$sumdelta, es$sumewu2, c(p, g)), ms$delta, tolerance = 1e-13)
expect_equal(div(s0$sumsigma, es$sumtau, c(p, p, g)), ms$sigma, tolerance = 1e-12)
