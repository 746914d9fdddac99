# Density dispatch and membership prediction: ddmix per family against the
# family's own density routine (and an independent reference), its status
# convention, and the prediction routines against gettau_ applied to those
# densities, on new observations under mixtures fitted to sn's ais data.
library(mvmix)

ais <- local({ e <- new.env(); utils::data("ais", package = "sn", envir = e); e$ais })
x <- as.matrix(ais[, c("BMI", "Bfat")]); n <- nrow(x); p <- 2L; g <- 2L
cl <- as.integer(cutree(hclust(dist(scale(x)), "ward.D2"), g))

fit <- function(family) {
  ng <- n * g
  .C("vardofit1", as.double(x), n, p, g, 3L, as.integer(family), prop = double(g),
     mu = double(p * g), sigma = double(p * p * g), dof = double(g), delta = double(p * g),
     tau = double(ng), double(ng), double(ng), double(ng), double(ng), double(g), double(g),
     double(g), double(g), 0, 0, 0, loglik = 0, lk = double(200), aic = 0, bic = 0,
     clust = cl, status = 0L, 200L, 1e-8, 5L)
}
fits <- lapply(1:4, fit)
expect_true(all(vapply(fits, function(f) f$status, 1L) %in% 0:1))

# New observations: a grid over the data's range plus points well outside.
xn <- as.matrix(rbind(expand.grid(BMI = seq(16, 34, length.out = 7), Bfat = seq(5, 35, length.out = 6)),
                      c(60, 2), c(10, 60)))
nn <- nrow(xn)

ddmix <- function(xx, family, f, den = double(nrow(xx) * g), status = 42L)
  .C("ddmix", as.double(xx), nrow(xx), p, g, as.integer(family), f$mu, f$sigma, f$dof, f$delta,
     den = as.double(den), status = as.integer(status))
direct <- function(xx, family, f) {
  m <- nrow(xx); a <- list(as.double(xx), m, p, g, f$mu, f$sigma)
  r <- switch(family,
    do.call(.C, c("denmvn_", a, list(den = double(m * g), status = 42L))),
    do.call(.C, c("denmvt", a, list(f$dof, den = double(m * g), status = 42L))),
    do.call(.C, c("denmsn_", a, list(f$delta, den = double(m * g), status = 42L))),
    do.call(.C, c("denmst_", a, list(f$dof, f$delta, den = double(m * g), status = 42L))))
  r[c("den", "status")]
}
# Independent log-densities: mvtnorm for normal and t; sn for the skew
# families, whose scale is Omega = Sigma + delta delta' and shape
# alpha = w Omega^-1 delta / sqrt(1 - delta' Omega^-1 delta), w = sqrt(diag(Omega)).
reference <- function(xx, family, f, i) {
  mu <- f$mu[(i - 1) * p + 1:p]; S <- matrix(f$sigma[(i - 1) * p * p + 1:(p * p)], p)
  d <- f$delta[(i - 1) * p + 1:p]; nu <- f$dof[i]
  if (family == 1) return(mvtnorm::dmvnorm(xx, mu, S, log = TRUE))
  if (family == 2) return(mvtnorm::dmvt(xx, mu, S, df = nu, log = TRUE))
  Om <- S + tcrossprod(d); Oid <- solve(Om, d)
  alpha <- sqrt(diag(Om)) * Oid / sqrt(1 - sum(d * Oid))
  if (family == 4) return(sn::dmst(xx, mu, Om, alpha, nu, log = TRUE))
  # The skew-normal density holds z = m / s at -10 far on the negative side of
  # the skewness direction; the exact density applies only above that.
  z <- drop(sweep(xx, 2, mu) %*% Oid) / sqrt(1 - sum(d * Oid))
  ifelse(z >= -10, sn::dmsn(xx, mu, Om, alpha, log = TRUE), NA)
}

for (family in 1:4) {
  f <- fits[[family]]
  dd <- ddmix(xn, family, f)
  dr <- direct(xn, family, f)
  expect_identical(dd[c("den", "status")], dr, info = sprintf("family %d", family))
  # normal and t write status only on failure; the skew densities always.
  expect_identical(dd$status, if (family <= 2) 42L else 0L, info = sprintf("family %d", family))
  ref <- c(reference(xn, family, f, 1), reference(xn, family, f, 2))
  ok <- !is.na(ref)
  expect_true(mean(ok) > 0.8 && max(abs(dd$den - ref)[ok] / pmax(abs(ref[ok]), 1)) < 1e-10,
              info = sprintf("family %d", family))
}
# An unknown family code: den and status as the caller left them.
for (family in c(0L, 5L))
  expect_identical(ddmix(xn, family, fits[[1]], den = rep(7.5, nn * g))[c("den", "status")],
                   list(den = rep(7.5, nn * g), status = 42L))

# Prediction = gettau_ on the family's densities, for the fitted proportions
# and for proportions with an empty component.
predict <- function(family, f, prop, xx = xn) {
  m <- nrow(xx)
  if (family == 3)
    .C("predmixdamsn_", as.double(xx), m, p, g, as.double(prop), f$mu, f$sigma, f$delta,
       tau = double(m * g), status = -1L)
  else
    .C("predmixdamst_", as.double(xx), m, p, g, as.double(prop), f$mu, f$sigma, f$dof, f$delta,
       tau = double(m * g), status = -1L)
}
for (family in 3:4) for (prop in list(fits[[family]]$prop, c(0, 1))) {
  f <- fits[[family]]
  pr <- predict(family, f, prop)
  ref <- .C("gettau_", den = ddmix(xn, family, f)$den, as.double(prop), loglik = 0, nn, g,
            status = -1L)
  info <- sprintf("family %d prop %s", family, paste(format(prop), collapse = " "))
  expect_identical(pr[c("tau", "status")], list(tau = ref$den, status = 0L), info = info)
  if (prop[1] == 0) expect_true(all(pr$tau[1:nn] == 0) && all(pr$tau[nn + 1:nn] == 1), info = info)
}
# The fitted data's own memberships are the fit's posterior probabilities,
# up to the one M-step that followed the last E-step.
pr <- predict(3, fits[[3]], fits[[3]]$prop, xx = x)
expect_true(mean(max.col(matrix(pr$tau, n)) == fits[[3]]$clust) > 0.95)
# No component with a positive proportion: the posterior step fails (23) at
# the first row, which leaves the log-densities in tau.
for (family in 3:4) {
  f <- fits[[family]]
  pr <- predict(family, f, c(0, 0))
  expect_identical(pr[c("tau", "status")], list(tau = ddmix(xn, family, f)$den, status = 23L),
                   info = sprintf("family %d", family))
}
