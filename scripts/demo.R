# A whole analysis through the R front end, on the iris measurements: the four
# families fitted with the default strategy, model choice by BIC and ICL,
# agreement with the species, bootstrap standard errors, discriminant
# analysis on a training half, and the same fit on row shards held by the
# workers of a local cluster.
library(mvmix)
set.seed(1)
x <- iris[, 1:4]

families <- c("normal", "t", "skew-normal", "skew-t")
fits <- lapply(families, function(family) mvmix(x, g = 3, family = family, progress = FALSE))
names(fits) <- families
table <- data.frame(
  family = families,
  loglik = vapply(fits, function(f) sprintf("%.2f", f$loglik), ""),
  BIC = vapply(fits, function(f) sprintf("%.2f", f$BIC), ""),
  ICL = vapply(fits, function(f) sprintf("%.2f", f$ICL), ""),
  iterations = vapply(fits, function(f) f$iterations, 0L),
  ARI = vapply(fits, function(f)
    sprintf("%.3f", mvmix_agreement(f, iris$Species)$ARI), ""),
  stringsAsFactors = FALSE)
cat("iris, 3 components, unrestricted scale matrices, default starts\n\n")
print(table, row.names = FALSE, right = TRUE)

best <- fits[["skew-normal"]]
cat("\nThe skew-normal fit against the species:\n")
print(mvmix_agreement(best, iris$Species))

cat("\nModel choice over g = 1..4 and the five structures of the normal family, by ICL:\n")
sel <- mvmix_select(x, g = 1:4, criterion = "ICL", progress = FALSE)
print(sel)

cat("\nBootstrap standard errors of the normal fit (parametric, B = 50):\n")
boot <- mvmix_bootstrap(fits[["normal"]], B = 50, progress = FALSE)
print(summary(fits[["normal"]], se = boot))

cat("\nDiscriminant analysis: one normal component per species, trained on half:\n")
train <- sample(nrow(x), nrow(x) / 2)
da <- mvmix_da(x[train, ], iris$Species[train], g = 1)
pred <- predict(da, x[-train, ])
cat(sprintf("test error %.3f on %d flowers\n", mean(pred$class != iris$Species[-train]),
            nrow(x) - length(train)))

cat("\nThe normal fit on row shards of two local workers, from the in-process fit:\n")
cl <- parallel::makePSOCKcluster(2)
shards <- mvmix_shards(cl, x)
sharded <- mvmix(shards, g = 3, start = fits[["normal"]], collect = TRUE)
cat(sprintf("in process %.6f, sharded %.6f, same labels: %s\n", fits[["normal"]]$loglik,
            sharded$loglik, identical(unname(sharded$classification),
                                      unname(fits[["normal"]]$classification))))
mvmix_shards_release(shards)
parallel::stopCluster(cl)
