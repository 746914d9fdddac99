# Starting partitions. The data are standardised first (each variable centred
# and divided by its standard deviation) so that a variable measured in large
# units does not decide the partition alone.

standardise <- function(x) {
  s <- apply(x, 2L, stats::sd)
  s[!is.finite(s) | s == 0] <- 1
  sweep(sweep(x, 2L, colMeans(x)), 2L, s, "/")
}

# g groups from k-means with one random set of initial centres.
start_kmeans <- function(z, g) {
  if (g == 1L) return(rep.int(1L, nrow(z)))
  km <- tryCatch(suppressWarnings(stats::kmeans(z, centers = g, iter.max = 100L)),
                 error = function(e)
                   stop("k-means could not form the starting partition: ",
                        conditionMessage(e), call. = FALSE))
  as.integer(km$cluster)
}

# g groups from Ward's hierarchical clustering (deterministic).
start_hclust <- function(z, g) {
  if (g == 1L) return(rep.int(1L, nrow(z)))
  as.integer(stats::cutree(stats::hclust(stats::dist(z), method = "ward.D2"), k = g))
}

# g observations drawn at random serve as centres; every observation joins
# the nearest one. A draw that leaves a group empty (tied centres) is redrawn.
start_random <- function(z, g) {
  n <- nrow(z)
  if (g == 1L) return(rep.int(1L, n))
  for (attempt in 1:20) {
    centres <- z[sample.int(n, g), , drop = FALSE]
    d2 <- vapply(seq_len(g), function(k) rowSums(sweep(z, 2L, centres[k, ])^2),
                 numeric(n))
    labels <- max.col(-matrix(d2, n, g), ties.method = "first")
    if (length(unique(labels)) == g) break
  }
  as.integer(labels)
}

# The list of starting partitions for one fit: one per restart.
starting_partitions <- function(x, g, start, nstart) {
  if (!is.character(start)) return(list(check_labels(start, nrow(x), g)))
  z <- standardise(x)
  switch(start,
         kmeans = lapply(seq_len(nstart), function(i) start_kmeans(z, g)),
         random = lapply(seq_len(nstart), function(i) start_random(z, g)),
         hclust = list(start_hclust(z, g)))
}
