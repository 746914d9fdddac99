# A whole fit of each of the four families through .C: body mass index and
# body fat of the 202 Australian athletes of sn's ais data, two components,
# unrestricted scale matrices, starting from a Ward hierarchical partition.
library(mvmix)

ais <- local({ e <- new.env(); utils::data("ais", package = "sn", envir = e); e$ais })
x <- as.matrix(ais[, c("BMI", "Bfat")])
n <- nrow(x); p <- ncol(x); g <- 2L
covtype <- 3L; maxit <- 1000L; tol <- 1e-8; initmaxit <- 5L
start <- as.integer(cutree(hclust(dist(scale(x)), method = "ward.D2"), g))

fit <- function(family) {
  ng <- n * g
  .C("vardofit1", as.double(x), n, p, g, covtype, as.integer(family),
     prop = double(g), mu = double(p * g), sigma = double(p * p * g), dof = double(g),
     delta = double(p * g), tau = double(ng), double(ng), double(ng), double(ng), double(ng),
     sumtau = double(g), double(g), double(g), double(g), 0, 0, 0,
     loglik = 0, lk = double(maxit), aic = 0, bic = 0, clust = start, status = 0L,
     maxit, tol, initmaxit)
}

families <- c("normal", "t", "skew-normal", "skew-t")
fits <- lapply(seq_along(families), fit)
sizes <- function(cl) paste(tabulate(cl, g), collapse = " / ")
table <- data.frame(
  family = families,
  loglik = vapply(fits, function(f) sprintf("%.2f", f$loglik), ""),
  AIC = vapply(fits, function(f) sprintf("%.2f", f$aic), ""),
  BIC = vapply(fits, function(f) sprintf("%.2f", f$bic), ""),
  iterations = vapply(fits, function(f) as.integer(sum(cumprod(f$lk != 0))), 0L),
  status = vapply(fits, function(f) f$status, 0L),
  sizes = vapply(fits, function(f) sizes(f$clust), ""))

cat(sprintf("ais: BMI and Bfat, n = %d, g = %d, unrestricted scale matrices\n", n, g))
cat(sprintf("start: Ward partition (%s); status 0 converged (tol %g), 1 hit maxit %d\n\n",
            sizes(start), tol, maxit))
print(table, row.names = FALSE, right = TRUE)
best <- which.min(vapply(fits, function(f) f$bic, 0))
cat(sprintf("\nlowest BIC: %s; its clusters against sex:\n", families[best]))
print(table(cluster = fits[[best]]$clust, sex = ais$sex))
