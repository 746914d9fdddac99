# Partitions from model-based agglomeration (the engine's agglomerate):
# starting partitions that follow elongated and unequal clusters, where
# k-means and Ward's method cut them across.
#
# The agglomeration runs on the data rotated to their principal axes, each
# axis divided by the square root of its singular value: the axes' spread
# is evened out halfway towards sphering, so that neither the variables'
# units nor one dominant direction decide the merges. It begins from the
# initial_groups() groups of Ward's tree of the standardised data (`ward`, the
# one the Ward starts are cut from; from single rows for fewer rows; past
# ward_rows rows, of evenly spaced rows, every other row joining the
# nearest group centre), and is made once per data set for
# each criterion asked for (forms, see agglomerate.h: 0 and 1 the two
# ridges of the unrestricted criterion, with alpha the mean variance of the
# rotated data; 2 the spherical one, with a tenth of it, for spherical
# models). Nothing here draws random numbers.

model_groups <- 200L

# The initial groups for p variables: the cost grows as groups^2 p^3, so
# past 10 variables fewer groups keep it at that of 200 groups of 10.
initial_groups <- function(p) {
  if (p <= 10L) model_groups else max(20L, as.integer(round(model_groups * (10 / p)^1.5)))
}

model_trees <- function(zp, forms = 0:1, ward = NULL) {
  rows <- ward_sample(nrow(zp))
  y <- halfway_sphered(zp)
  ys <- if (is.null(rows)) y else y[rows, , drop = FALSE]
  if (is.null(y) || nrow(ys) < 3L) return(NULL)
  groups <- initial_groups(ncol(zp))
  initial <- if (nrow(ys) > groups) {
    if (is.null(ward)) ward <- ward_tree(zp, NULL)
    as.integer(stats::cutree(ward, groups))
  }
  centred <- ys - rep(colMeans(ys), each = nrow(ys))
  alpha <- sum(centred^2) / length(centred)
  # one call makes the trees of every form at the same time
  forms <- as.integer(forms)
  trees <- .Call("mvmix_engine_agglomerate", ys, ifelse(forms == 2L, alpha / 10, alpha), forms,
                 initial, PACKAGE = "mvmix")
  if (length(forms) == 1L) trees <- list(trees)
  made <- !vapply(trees, is.null, TRUE)
  list(y = y, rows = rows, trees = trees[made], forms = forms[made])
}

# The trees of model_trees(zp, forms) and model_trees(zp, 2L) (the
# spherical models'), made in one call: those of every form at the same
# time on the pool.
model_trees_both <- function(zp, forms = 0:1, ward = NULL) {
  mt <- model_trees(zp, c(forms, 2L), ward)
  if (is.null(mt)) return(list(NULL, NULL))
  lapply(list(forms, 2L), function(f) {
    take <- mt$forms %in% f
    replace(mt, c("trees", "forms"), list(mt$trees[take], mt$forms[take]))
  })
}

# The data on their principal axes divided by the square roots of the
# singular values (NULL where a singular value is zero).
halfway_sphered <- function(zp) {
  r <- zp - rep(colMeans(zp), each = nrow(zp))
  s <- tryCatch(svd(r, nu = 0L), error = function(e) NULL)
  if (is.null(s) || !all(is.finite(s$d)) || min(s$d) <= 1e-12 * max(s$d)) return(NULL)
  r %*% (s$v %*% diag(1 / sqrt(s$d), ncol(r)))
}

# The partitions into g groups of every tree of model_trees(zp).
model_partitions <- function(mt, g) {
  if (is.null(mt) || g < 2L) return(list())
  out <- lapply(mt$trees, function(tree) {
    groups <- ncol(tree$merges) + 1L
    if (groups < g) return(NULL)
    labels <- cut_merges(tree, g)
    if (is.null(mt$rows)) labels else nearest_centre(mt$y, mt$rows, labels, g)
  })
  out[!vapply(out, is.null, TRUE)]
}

# Labels 1..g (in order of first appearance) after the first K - g merges.
# Merge s relabels every group labelled b_s as a_s; the label a group ends
# with is found from the last merge back: what label b_s ends as is what
# a_s ends as after merge s (one step per merge, where relabelling forwards
# passes over every group at each).
cut_merges <- function(tree, g) {
  groups <- ncol(tree$merges) + 1L
  m <- tree$merges
  into <- seq_len(max(groups, m[, seq_len(groups - g)]))
  for (s in rev(seq_len(groups - g))) into[m[2L, s]] <- into[m[1L, s]]
  l <- into[seq_len(groups)][tree$initial]
  match(l, unique(l))
}
