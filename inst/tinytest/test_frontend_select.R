# mvmix_select(): the BIC table, the best fit, reproducibility under
# set.seed() and the same results serially and on a cluster.
library(mvmix)

x <- faithful[seq(1, 272, by = 2), ]
args <- list(x = x, g = 1:3, family = c("normal", "t"),
             covariance = c("common", "unrestricted"), start = "random", nstart = 2,
             progress = FALSE)

set.seed(5)
s1 <- do.call(mvmix_select, args)
after1 <- runif(1)
expect_inherits(s1, "mvmix_select")
tab <- s1$table
expect_identical(nrow(tab), 12L)
expect_identical(names(tab), c("family", "covariance", "g", "loglik", "df", "AIC", "BIC",
                               "ICL", "iterations", "converged", "status", "message",
                               "repaired"))
expect_identical(dim(s1$BIC), c(3L, 4L))
expect_identical(colnames(s1$BIC), c("normal, common", "normal, unrestricted",
                                     "t, common", "t, unrestricted"))
expect_equal(s1$best$BIC, min(tab$BIC))
expect_equal(s1$best$BIC, min(s1$BIC))
b <- s1$best_model
expect_identical(c(s1$best$family, s1$best$covariance, as.character(s1$best$g)),
                 c(b$family, b$covariance, as.character(b$g)))
expect_equal(tab$BIC, tab$df * log(136) - 2 * tab$loglik, tolerance = 1e-12)

# A g above the number of distinct rows fails alone, named in the table,
# and the selection goes on (it had stopped the whole selection).
set.seed(5)
three <- suppressWarnings(mvmix_select(as.matrix(faithful)[rep(1:3, 30), ], g = 1:4,
                                       covariance = "spherical", progress = FALSE))
expect_identical(three$table$g, 1:4)
expect_true(is.na(three$table$BIC[4]))
expect_identical(three$table$message[4],
                 "g = 4 components need as many distinct observations; the data have 3")

# The same seed gives the same selection; the session's generator moves on by
# exactly one draw and keeps its kind.
set.seed(5)
s2 <- do.call(mvmix_select, args)
expect_identical(s2, s1)
set.seed(5)
invisible(sample.int(.Machine$integer.max, 1L))
expect_identical(runif(1), after1)
expect_identical(RNGkind()[1], "Mersenne-Twister")

# A fit inside the selection equals the same model fitted on its own from the
# same seed: every model's random numbers come from its own stream, derived
# from one draw of the generator and the model alone, whatever else is in
# the grid (the classic engine: the stream numbered by family and structure,
# in it the substream numbered by g, as the session's generator).
set.seed(5)
alone <- mvmix(x, 2, family = "t", start = "random", nstart = 2)
row <- tab[tab$family == "t" & tab$covariance == "unrestricted" & tab$g == 2, ]
expect_identical(alone$loglik, row$loglik)
set.seed(5)
narrow <- mvmix_select(x, g = 2, family = "t", covariance = "unrestricted", start = "random",
                       nstart = 2, progress = FALSE)
expect_identical(narrow$table$loglik, row$loglik)
set.seed(5)
seed <- sample.int(.Machine$integer.max, 1L)
set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
s <- get(".Random.seed", envir = globalenv())
for (i in 1:7) s <- parallel::nextRNGStream(s)   # t = family 2, unrestricted = 3: 1 * 5 + 2
s <- parallel::nextRNGSubStream(parallel::nextRNGSubStream(s))   # g = 2
assign(".Random.seed", s, envir = globalenv())
classic_alone <- mvmix(x, 2, family = "t", start = "random", nstart = 2, engine = "classic")
RNGkind("Mersenne-Twister", "Inversion", "Rejection")
set.seed(5)
classic_sel <- mvmix_select(x, g = 1:2, family = c("normal", "t"), covariance = "unrestricted",
                            start = "random", nstart = 2, engine = "classic", progress = FALSE)
expect_identical(classic_alone$loglik,
                 classic_sel$table$loglik[classic_sel$table$family == "t" &
                                          classic_sel$table$g == 2])

# Serial and parallel agree exactly: a 2-worker PSOCK cluster, and a number
# of cores.
cl <- parallel::makePSOCKcluster(2)
set.seed(5)
s3 <- do.call(mvmix_select, c(args, list(parallel = cl)))
parallel::stopCluster(cl)
s3$call <- s1$call
expect_identical(s3, s1)
# With the default start, the serial selection makes its fits for the
# table from its batched searches and its best fit whole; the cluster's
# workers fit every model whole: the same selection, with the messages of
# fits whose scale matrix was repaired (a variable of few values).
xr <- cbind(eruptions = faithful$eruptions, waiting = round(faithful$waiting / 10) * 10)
rargs <- list(x = xr, g = 4:5, covariance = c("unrestricted", "spherical"), keep_repaired = TRUE,
              progress = FALSE)
set.seed(9)
r1 <- suppressWarnings(do.call(mvmix_select, rargs))
cl <- parallel::makePSOCKcluster(2)
set.seed(9)
r2 <- suppressWarnings(do.call(mvmix_select, c(rargs, list(parallel = cl))))
parallel::stopCluster(cl)
r2$call <- r1$call
expect_identical(r2, r1)
expect_true(any(r1$table$repaired))
small <- list(x = x, g = 1:2, covariance = "common", start = "kmeans", progress = FALSE)
set.seed(6); p1 <- do.call(mvmix_select, small)
set.seed(6); p2 <- do.call(mvmix_select, c(small, list(parallel = 2)))
expect_identical(p2$table, p1$table)

# Workers it starts itself load the installation this session runs, also
# where its library is not on their paths (loaded with lib.loc).
own <- dirname(getNamespaceInfo("mvmix", "path"))
paths <- .libPaths()
.libPaths(setdiff(paths, own))
away <- tempfile("nolib")
dir.create(away)
cl <- parallel::makePSOCKcluster(1, rscript_envs = c(R_LIBS = away, R_LIBS_USER = away))
set.seed(6); p3 <- tryCatch(do.call(mvmix_select, c(small, list(parallel = cl))),
                            finally = { parallel::stopCluster(cl); .libPaths(paths) })
expect_identical(p3$table, p1$table)

# Degenerate fits: collapsing components (every fit stops at a numerical
# failure) have no criteria unless kept, and the best model's warnings are
# repeated by the selection.
set.seed(1)
tiny <- matrix(rnorm(30), 10, 3)
expect_error(suppressWarnings(mvmix_select(tiny, g = 5:6, covariance = "unrestricted",
                                          progress = FALSE)),
             "no fit has a BIC: .* stopped at a numerical failure")
set.seed(1)
kept <- suppressWarnings(mvmix_select(tiny, g = 5:6, covariance = "unrestricted",
                                      keep_repaired = TRUE, progress = FALSE))
expect_true(all(kept$table$status == 4L) && !anyNA(kept$table$BIC))
set.seed(2)
expect_warning(mvmix_select(faithful[1:40, ], g = 2, covariance = "common", maxit = 2,
                            progress = FALSE),
               "the best model \\(normal, common, g = 2\\) was fitted with warnings: the EM algorithm did not converge within maxit = 2")
# Printed by another criterion than the selection's, the best shown says so.
set.seed(5)
sc <- suppressWarnings(mvmix_select(x, g = 1:2, covariance = "common", criterion = "AIC",
                                    progress = FALSE))
expect_true(grepl("Best by BIC: .*the selection's best, by AIC, is \\$best",
                  paste(capture.output(print(sc, criterion = "BIC")), collapse = " ")))

# On faithful the normal models choose three components with a common
# covariance, as mclust does; with one and two components (a single maximum)
# the BIC values agree with mclust's.
sf <- mvmix_select(faithful, g = 1:4, start = "hclust", progress = FALSE)
expect_identical(as.list(sf$best_model), list(family = "normal", covariance = "common", g = 3L))
mc <- mclust::mclustBIC(faithful, G = 1:2, modelNames = c("EEE", "EEI", "VVV", "VVI", "VII"),
                        verbose = FALSE)
expect_equal(unname(sf$BIC[1:2, ]), -unname(unclass(mc)[, c("EEE", "EEI", "VVV", "VVI", "VII")]),
             tolerance = 1e-6)

# Ten points in eight components leave the pooled scatter of rank 2 in
# three variables, every variance in range: the common scale matrix is
# singular, so the fit is flagged as repaired, warned about, and has no BIC.
set.seed(1)
xs <- matrix(rnorm(30), 10, 3)
set.seed(1)
expect_warning(ss <- mvmix_select(xs, g = 7:8, covariance = "common", progress = FALSE),
               "1 of 2 fits had a repaired")
expect_identical(ss$table$repaired, c(FALSE, TRUE))
expect_identical(is.na(ss$table$BIC), c(FALSE, TRUE))
expect_identical(ss$best$g, 7L)
expect_warning(fs <- mvmix(xs, 8, covariance = "common", progress = FALSE),
               "scale matrix was repaired")
expect_identical(unique(fs$repaired$component), as.character(1:8))
expect_true(min(eigen(fs$sigma[, , 1], symmetric = TRUE, only.values = TRUE)$values) > 1e-6)

# Fits whose routine fails have no BIC; when every fit fails, that is an error.
huge <- cbind(a = c(1e300, -1e300, 1e300, -1e300, 0, 1), b = c(1, 2, 3, 4, 5, 7))
expect_error(mvmix_select(huge, g = 1:2, covariance = "common", engine = "classic",
                          progress = FALSE),
             "every fit failed: the fit of the normal mixture with 1 component .*\\(status 3\\)")

# The best fit carries the mvmix() call of its model, so update() refits it.
expect_identical(s1$best$call[[1L]], quote(mvmix))
u <- update(s1$best, g = s1$best$g + 1L, progress = FALSE)
expect_identical(list(u$g, u$family, u$covariance),
                 list(s1$best$g + 1L, s1$best$family, s1$best$covariance))
# A repaired run far above the best clean one is noted in the table (and
# so in the best model's warning) as mvmix() notes it, serially too.
set.seed(4)
expect_warning(s4 <- mvmix_select(iris[, 1:4], g = 4, covariance = "unrestricted",
                                  progress = FALSE),
               "reaches a log-likelihood [0-9.]+ higher, with a component of about 28 rows in which Petal.Width")
set.seed(4)
said <- character()
f4 <- withCallingHandlers(mvmix(iris[, 1:4], 4, covariance = "unrestricted"),
                          warning = function(w) {
                            said <<- c(said, conditionMessage(w)); invokeRestart("muffleWarning")
                          })
expect_identical(s4$table$message, paste(said, collapse = "; "))

# print, summary and the BIC plot.
out <- capture.output(print(s1))
expect_true(any(grepl("^Best: ", out)))
expect_inherits(summary(s1), "summary.mvmix")
pdf(NULL)
expect_silent(plot(s1))
dev.off()
