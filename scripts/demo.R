# A whole fit of each of the four families through the R front end: body mass
# index and body fat of the 202 Australian athletes of sn's ais data, two
# components, unrestricted scale matrices, starting from a Ward hierarchical
# partition of the standardised variables.
library(mvmix)

ais <- local({ e <- new.env(); utils::data("ais", package = "sn", envir = e); e$ais })
x <- ais[, c("BMI", "Bfat")]
maxit <- 1000L; tol <- 1e-8

families <- c("normal", "t", "skew-normal", "skew-t")
# A fit that stops at maxit is reported in the table, not as a warning.
fits <- lapply(families, function(family)
  suppressWarnings(mvmix(x, g = 2, family = family, covariance = "unrestricted",
                         start = "hclust", maxit = maxit, tol = tol, initmaxit = 5)))
sizes <- function(f) paste(tabulate(f$classification, f$g), collapse = " / ")
table <- data.frame(
  family = families,
  loglik = vapply(fits, function(f) sprintf("%.2f", logLik(f)), ""),
  AIC = vapply(fits, function(f) sprintf("%.2f", AIC(f)), ""),
  BIC = vapply(fits, function(f) sprintf("%.2f", BIC(f)), ""),
  df = vapply(fits, function(f) f$df, 0L),
  iterations = vapply(fits, function(f) f$iterations, 0L),
  status = vapply(fits, function(f) f$status, 0L),
  sizes = vapply(fits, sizes, ""))

cat(sprintf("ais: BMI and Bfat, n = %d, g = 2, unrestricted scale matrices\n", nrow(x)))
cat(sprintf("start: Ward partition; status 0 converged (tol %g), 1 hit maxit %d\n\n",
            tol, maxit))
print(table, row.names = FALSE, right = TRUE)
best <- fits[[which.min(vapply(fits, BIC, 0))]]
cat(sprintf("\nlowest BIC: %s; its clusters against sex:\n", best$family))
print(table(cluster = best$classification, sex = ais$sex))
cat("\n")
print(summary(best))

# Model choice by BIC over the number of components and the five covariance
# structures of the normal family.
cat("\nnormal mixtures with 1 to 4 components, every covariance structure:\n")
sel <- mvmix_select(x, g = 1:4, start = "hclust", tol = tol, progress = FALSE)
print(sel)
