# Agreement with known labels: the adjusted Rand index against mclust's, the
# error rate after the best matching on small tables with known answers, the
# assignment against exhaustive search, and the fit's uncertainty.
library(mvmix)

# The adjusted Rand index equals mclust::adjustedRandIndex on a table of
# labelings: random, identical up to renaming, nested, one group, unequal
# numbers of groups.
if (requireNamespace("mclust", quietly = TRUE)) {
  set.seed(1)
  a <- sample(1:3, 60, TRUE)
  cases <- list(
    random = list(a, sample(1:4, 60, TRUE)),
    renamed = list(a, c("x", "y", "z")[a]),
    nested = list(a, ifelse(a == 3, 2, a)),
    near = list(a, replace(a, 1:6, 1)),
    letters = list(sample(letters[1:5], 60, TRUE), a),
    one_group = list(rep(1, 60), a))
  for (nm in names(cases)) {
    ag <- mvmix_agreement(cases[[nm]][[1]], cases[[nm]][[2]])
    expect_equal(ag$ARI, mclust::adjustedRandIndex(cases[[nm]][[1]], cases[[nm]][[2]]),
                 tolerance = 1e-12, info = nm)
  }
}
expect_equal(mvmix_agreement(c(2, 2, 1, 1), c("a", "a", "b", "b"))$ARI, 1)

# Known tables. Clusters 1..3 against classes a..c, the counts chosen so the
# best one-to-one matching differs from each cluster's majority class.
labels <- rep(c(1, 1, 2, 2, 3), c(40, 10, 30, 25, 20))
truth <- rep(c("a", "b", "a", "b", "c"), c(40, 10, 30, 25, 20))
ag <- mvmix_agreement(labels, truth)
# One-to-one: 1 -> a (40) and 2 -> b (25) beat 1 -> b and 2 -> a (10 + 30).
expect_identical(unname(ag$mapping), c("a", "b", "c"))
expect_identical(ag$errors, 40L)
expect_equal(ag$error, 40 / 125)
expect_identical(unclass(ag$confusion)[, "a"], c(`1` = 40L, `2` = 30L, `3` = 0L))
# Many-to-one: clusters 1 and 2 both to their majority class a.
ag_m <- mvmix_agreement(labels, truth, matching = "many-to-one")
expect_identical(unname(ag_m$mapping), c("a", "a", "c"))
expect_identical(ag_m$errors, 35L)
# More clusters than classes: one-to-one leaves a cluster unmatched (its
# members are errors), many-to-one merges it.
ag4 <- mvmix_agreement(c(1, 1, 2, 2, 3, 4), c("u", "u", "v", "v", "v", "u"))
expect_identical(sum(is.na(ag4$mapping)), 2L)
expect_identical(ag4$errors, 2L)
expect_identical(mvmix_agreement(c(1, 1, 2, 2, 3, 4), c("u", "u", "v", "v", "v", "u"),
                                 matching = "many-to-one")$errors, 0L)
# Fewer clusters than classes: each cluster gets its own class.
ag2 <- mvmix_agreement(c(1, 1, 1, 2, 2), c("a", "b", "b", "c", "c"))
expect_identical(unname(ag2$mapping), c("b", "c"))
expect_identical(ag2$errors, 1L)
out <- capture.output(print(ag4))
expect_true(any(grepl("Adjusted Rand index", out)) && any(grepl("(none)", out, fixed = TRUE)))

# The assignment against exhaustive search over permutations, square and
# rectangular cost matrices.
perms <- function(v) if (length(v) <= 1L) list(v) else
  do.call(c, lapply(seq_along(v), function(i) lapply(perms(v[-i]), function(p) c(v[i], p))))
set.seed(2)
worst <- 0
for (it in 1:150) {
  nr <- sample(1:5, 1); nc <- sample(1:5, 1)
  cost <- matrix(sample(0:20, nr * nc, TRUE), nr, nc)
  col <- mvmix:::assignment(cost)
  used <- col[!is.na(col)]
  k <- max(nr, nc)
  sq <- matrix(0, k, k)
  sq[seq_len(nr), seq_len(nc)] <- cost
  best <- min(vapply(perms(seq_len(k)), function(p) sum(sq[cbind(seq_len(k), p)]), 0))
  worst <- max(worst, abs(sum(cost[cbind(which(!is.na(col)), used)]) - best))
  if (anyDuplicated(used) || length(used) != min(nr, nc)) worst <- Inf
}
expect_identical(worst, 0)

# A fit: its labels are used; the uncertainty is one minus the largest
# posterior, shaped like the rows.
set.seed(3)
fit <- mvmix(iris[, 1:4], 3)
ag <- mvmix_agreement(fit, iris$Species)
expect_identical(ag$n, 150L)
expect_true(ag$error < 0.1 && ag$ARI > 0.8)
expect_identical(sum(ag$confusion), 150L)
expect_equal(unname(fit$uncertainty), unname(1 - apply(fit$posterior, 1, max)))

expect_error(mvmix_agreement(1:3, 1:4), "'truth' has 4 labels")
expect_error(mvmix_agreement(list(1), 1), "fit_or_labels")
expect_error(mvmix_agreement(c(1, NA), 1:2), "missing")
expect_error(mvmix_agreement(integer(0), integer(0)), "no labels to compare")
# One observation: any two labelings of it agree.
expect_equal(mvmix_agreement(1, 2)$ARI, 1)
