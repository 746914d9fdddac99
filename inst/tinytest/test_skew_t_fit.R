# Skew-t EM loop and initialisation (emmst_, initmst_): the order of the
# steps and the loop rules, the starting values, fits of real data checked
# against sn's maximum-likelihood fit, monotone traces with the degrees of
# freedom kept in [2.0001, 200], and a fit through the region where the t
# distribution function of the density underflows.
source("helpers_skew_t.R")
suppressMessages(library(sn))
data(ais, package = "sn")
set.seed(31)

x <- rbind(matrix(rnorm(60, 0, 1), 30), matrix(rexp(80, 0.7) + 3, 40))
n <- nrow(x); p <- 2L; g <- 2L
clust <- rep(1:2, c(30, 40))

# ---- initmst_: starting values from the partition ----
st0 <- init_st(x, clust, g, maxit = 0L)
expect_equal(st0$status, 0L)
expect_identical(st0$tau, as.double(c(clust == 1, clust == 2)))
expect_identical(st0$sumtau, c(30, 40))
expect_identical(st0$prop, c(30, 40) / n)
expect_identical(st0$dof, c(4, 4))
nm <- .C("mstepmvn_", as.double(x), n, p, g, 3L, st0$tau, st0$sumtau, mu = double(4),
         sigma = double(8))
expect_identical(st0$mu, nm$mu)
expect_identical(st0$sigma, nm$sigma)
sk <- .C("skew_", as.double(x), n, p, g, st0$tau, st0$sumtau, nm$mu, nm$sigma,
         delta = double(4))
expect_identical(st0$delta, sk$delta)
for (a in c("ew", "dofcontrib", "ewu", "ewu2", "sumew", "sumewu2", "dofterm", "loglik"))
  expect_true(all(is.nan(st0[[a]])), info = a)   # no E-step ran

# maxit rounds of E- and M-steps with the degrees of freedom held at 4.
st3 <- init_st(x, clust, g, maxit = 3L)
cur <- st0
for (k in 1:3) {
  e <- estep_st(x, cur$prop, cur$mu, cur$sigma, cur$dof, cur$delta, dofflag = rep(3L, g))
  m <- mstep_st(x, g, 3L, e, cur$mu, cur$sigma, cur$delta)
  cur[c("prop", "mu", "sigma", "delta")] <- list(e$prop, m$mu, m$sigma, m$delta)
}
expect_equal(st3$status, 0L)
for (a in c("prop", "mu", "sigma", "delta")) expect_identical(st3[[a]], cur[[a]], info = a)
expect_identical(st3$tau, e$tau)
expect_identical(st3$loglik, e$loglik)
expect_identical(st3$dof, c(4, 4))
expect_identical(st3$dofcontrib, rep(0, n * g))
expect_identical(st3$dofterm, c(0, 0))

# A label outside 1..g: a zero row, still counted in n.
lab <- replace(clust, 1, 5L)
s5 <- init_st(x, lab, g, maxit = 0L)
expect_identical(s5$tau[c(1, n + 1)], c(0, 0))
expect_identical(s5$prop, c(29, 40) / n)
# No labelled observation: the first E-step's posterior step fails.
expect_equal(init_st(x, rep(9L, n), g, maxit = 2L)$status, 3L)

# ---- emmst_: loop rules ----
start <- st3
r0 <- em_st(x, start, g, maxit = 0L)
expect_equal(r0$status, 0L)
expect_identical(r0$lk, -7)
for (a in c("prop", "mu", "sigma", "dof", "delta")) expect_identical(r0[[a]], start[[a]])

# One iteration is E-step, M-step, then getdof_ on that E-step's sums.
r1 <- em_st(x, start, g, maxit = 1L)
e <- estep_st(x, start$prop, start$mu, start$sigma, start$dof, start$delta)
m <- mstep_st(x, g, 3L, e, start$mu, start$sigma, start$delta)
expect_equal(r1$status, 1L)
expect_identical(r1$lk, e$loglik)
expect_identical(r1$loglik, e$loglik)
for (a in c("mu", "sigma", "delta")) expect_identical(r1[[a]], m[[a]], info = a)
expect_identical(r1$prop, e$prop)
expect_identical(r1$dof, getdof(n, e$sumtau, e$dofterm))
expect_identical(r1$dofterm, e$dofterm)
expect_true(all(r1$dofterm != 0))

# Up to 20 iterations no stopping test is reached.
r20 <- em_st(x, start, g, maxit = 20L, tol = 1)
expect_equal(r20$status, 1L)
expect_true(all(r20$lk != 0))
# From 21 on the test runs after iteration 20 (a huge tol passes it at once).
r21 <- em_st(x, start, g, maxit = 50L, tol = 1)
expect_equal(r21$status, 0L)
expect_equal(sum(r21$lk != 0), 20L)
# E-step failure: status 13, lk all 0, parameters unchanged.
bad <- start; bad$prop <- c(0, 0)
rb <- em_st(x, bad, g, maxit = 5L)
expect_equal(rb$status, 13L)
expect_identical(rb$lk, rep(0, 5))
expect_identical(rb$mu, bad$mu)

# ---- against sn's maximum-likelihood fit ----
# The library's log-density at sn's estimate is sn's log-likelihood (height
# and weight of the Australian athletes, an interior maximum).
xh <- cbind(ais$Ht, ais$Wt); nh <- nrow(xh)
fh <- selm(cbind(Ht, Wt) ~ 1, family = "ST", data = ais)
dph <- coef(fh, "DP", vector = FALSE)
ph <- from_sn(dph$Omega, dph$alpha)
expect_equal(sum(den_st(xh, dph$beta, ph$sigma, dph$nu, ph$delta)$den),
             as.numeric(logLik(fh)), tolerance = 1e-10)

# With the degrees of freedom held at sn's estimate, the E- and M-steps climb
# monotonically from the partition start to sn's maximum.
cur <- init_st(xh, rep(1L, nh), 1L); cur$dof <- dph$nu
lk <- numeric(600)
for (k in seq_along(lk)) {
  e <- estep_st(xh, cur$prop, cur$mu, cur$sigma, cur$dof, cur$delta, dofflag = 3L)
  m <- mstep_st(xh, 1L, 3L, e, cur$mu, cur$sigma, cur$delta)
  cur[c("prop", "mu", "sigma", "delta")] <- list(e$prop, m$mu, m$sigma, m$delta)
  lk[k] <- e$loglik
}
expect_equal(lk[600], as.numeric(logLik(fh)), tolerance = 1e-9)
expect_true(all(diff(lk) > -1e-10 * abs(lk[-1])))

# The whole fit (initmst_ then emmst_) updates the degrees of freedom from the
# equation built on the symmetric t part of the density (dofcontrib), whose
# root is not the exact M-step for the skew-t. Its fixed point therefore lies
# a little below sn's maximum: by about 0.04 for height and weight.
fit_h <- fit_st(xh, rep(1L, nh), 1L, maxit = 5000L, tol = 1e-12)
expect_equal(c(fit_h$init_status, fit_h$status), c(0L, 0L))
expect_true(fit_h$dof > 2.0001 && fit_h$dof < 200)
expect_true(abs(fit_h$loglik - as.numeric(logLik(fh))) < 0.1)
# BMI and body fat: the supremum lies on the boundary (the scale matrix S
# tends to a singular one; sn's estimate has |alpha| near 1e7), which EM
# approaches very slowly.
xb <- cbind(ais$BMI, ais$Bfat); nb <- nrow(xb)
fb <- selm(cbind(BMI, Bfat) ~ 1, family = "ST", data = ais)
fit_b <- fit_st(xb, rep(1L, nb), 1L, maxit = 5000L, tol = 1e-12)
expect_equal(fit_b$init_status, 0L)
expect_true(fit_b$dof > 2.0001 && fit_b$dof < 200)
expect_true(abs(fit_b$loglik - as.numeric(logLik(fb))) < 0.5)

# ---- monotone traces of multi-component fits on real data ----
ward <- function(x, g) as.integer(cutree(hclust(dist(scale(x)), "ward.D2"), g))
traces <- list(
  list(x = xb, g = 2L, covtype = 3L),
  list(x = as.matrix(ais[, c("RCC", "WCC", "Hc", "Hg", "Fe")]), g = 2L, covtype = 1L))
for (tc in traces) {
  f <- fit_st(tc$x, ward(tc$x, tc$g), tc$g, tc$covtype, maxit = 3000L, tol = 1e-10)
  k <- f$iters
  info <- sprintf("p = %d, covtype %d", ncol(tc$x), tc$covtype)
  expect_equal(f$init_status, 0L, info = info)
  expect_true(f$status %in% c(0L, 1L), info = info)
  expect_true(k > 100, info = info)
  expect_true(all(diff(f$lk[1:k]) > -1e-10 * abs(f$lk[2:k])), info = info)
  expect_true(all(f$dof >= 2.0001 & f$dof <= 200), info = info)
  expect_true(all(is.finite(c(f$mu, f$sigma, f$delta, f$tau))), info = info)
}

# ---- a fit through the underflow of T_m(s) ----
# A strongly skewed component with light tails (half-normal plus tiny noise:
# its degrees of freedom go to 200, K = 1 + delta^T S^-1 delta to thousands)
# and a second group far on its short side. Under the first component those
# observations have s near -700 and T_201(s) = 0; the log-densities and
# expectations must stay finite or the M-step sums turn into NaN.
set.seed(7)
xu <- cbind(c(abs(rnorm(200)) + rnorm(200, sd = 0.01), rnorm(50, -30, 0.3)))
fu <- fit_st(xu, rep(1:2, c(200, 50)), 2L, maxit = 5000L, tol = 1e-10)
expect_equal(fu$init_status, 0L)
expect_true(fu$status %in% c(0L, 1L))
finite <- all(is.finite(c(fu$mu, fu$sigma, fu$delta, fu$dof, fu$tau, fu$loglik, fu$ew,
                         fu$ewu, fu$ewu2)))
expect_true(finite)
if (finite) {
  expect_true(all(diff(fu$lk[1:fu$iters]) > -1e-10 * abs(fu$lk[2:fu$iters])))
  expect_equal(fu$dof[1], 200)
  far <- xu[201:250, , drop = FALSE]
  arg <- st_skew_arg(far, fu$mu[1], fu$sigma[1], fu$delta[1], fu$dof[1])
  expect_true(all(pt(arg$s, arg$m) == 0))
  # There the log-density is still sn's.
  expect_equal(den_st(far, fu$mu[1], fu$sigma[1], fu$dof[1], fu$delta[1])$den,
               sn_logdens(far, fu$mu[1], fu$sigma[1], fu$delta[1], fu$dof[1]),
               tolerance = 1e-12)
}
