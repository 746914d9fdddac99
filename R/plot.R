# Plots of a fitted mixture: the data coloured by cluster with the fitted
# density (one or two variables) or a pairs plot with each component's
# bivariate density in every panel (more), the uncertainty of each
# observation's classification, and the trace of the log-likelihood over the
# EM iterations.

cluster_colours <- function(g) {
  if (g <= 8L) grDevices::palette.colors(g + 1L, "Okabe-Ito")[-1L]
  else grDevices::hcl.colors(g, "Dark 3")
}

# Calls fun with the plot's own arguments, any of which the user's (...)
# replace: xlab = "..." given to plot() labels the axis instead.
draw <- function(fun, own, ...) do.call(fun, utils::modifyList(own, list(...)))

plot.mvmix <- function(x, what = c("classification", "uncertainty", "loglik"), col = NULL,
                       pch = NULL, ngrid = 100L, main = NULL, ...) {
  what <- match.arg(what)
  ngrid <- check_count(ngrid, "ngrid", min = 2)
  if (what == "loglik") {
    if (is.null(main)) main <- "Log-likelihood over the EM iterations"
    # a fit with no EM iteration (found by the search along the skewness
    # ridge, say) is its one log-likelihood
    trace <- if (length(x$loglik_trace)) x$loglik_trace else x$loglik
    draw(graphics::plot, list(seq_along(trace), trace, type = if (length(trace) > 1L) "l" else "p",
                              xlab = "iteration", ylab = "log-likelihood", main = main), ...)
    return(invisible(x))
  }
  if (is.null(x$data) || is.null(x$classification))
    stop("the fit carries no data or labels (a fit of row shards keeps its rows on the workers); ",
         "only what = \"loglik\" can be drawn", call. = FALSE)
  if (what == "uncertainty") return(plot_uncertainty(x, col, pch, main, ...))
  g <- x$g
  if (is.null(col)) col <- cluster_colours(g)
  col <- rep_len(col, g)
  if (is.null(pch)) pch <- rep_len(c(16L, 17L, 15L, 18L, 1L, 2L, 0L, 5L), g)
  pch <- rep_len(pch, g)
  cl <- x$classification
  if (is.null(main)) main <- sprintf("%s, %s covariance", family_label(x$family, g),
                                     x$covariance)
  data <- x$data
  vars <- colnames(data)
  legend_text <- sprintf("%d (%d)", seq_len(g), as.integer(cluster_sizes(x)))
  if (x$p == 1L) {
    grid <- seq_range(data[, 1L], 4L * ngrid)
    gx <- matrix(grid, dimnames = list(NULL, vars))
    den <- component_logdensity(x, gx)
    parts <- sweep(exp(den), 2L, x$prop, "*")
    total <- predict.mvmix(x, gx, type = "density")
    breaks <- list(...)[["breaks"]]
    h <- graphics::hist(data[, 1L], plot = FALSE, breaks = if (is.null(breaks)) "FD" else breaks)
    draw(graphics::hist, list(data[, 1L], freq = FALSE, breaks = h$breaks, col = "grey90",
                              border = "grey60", main = main, xlab = vars[1L],
                              ylab = "density",
                              ylim = c(0, max(h$density, total, na.rm = TRUE))),
         ...)
    for (k in seq_len(g)) graphics::lines(grid, parts[, k], col = col[k], lty = 2L)
    graphics::lines(grid, total, lwd = 2)
    graphics::rug(data[, 1L], col = col[cl])
    graphics::legend("topright", legend = c("mixture", paste("component", legend_text)),
                     col = c("black", col), lty = c(1L, rep(2L, g)),
                     lwd = c(2, rep(1, g)), bty = "n", cex = 0.8)
  } else if (x$p == 2L) {
    g1 <- seq_range(data[, 1L], ngrid)
    g2 <- seq_range(data[, 2L], ngrid)
    gx <- as.matrix(expand.grid(g1, g2))
    colnames(gx) <- vars
    z <- matrix(predict.mvmix(x, gx, type = "density"), length(g1), length(g2))
    at_data <- predict.mvmix(x, data, type = "density")
    levels <- unique(stats::quantile(at_data, c(0.05, 0.25, 0.5, 0.75, 0.95),
                                     names = FALSE))
    draw(graphics::plot, list(data[, 1L], data[, 2L], col = col[cl], pch = pch[cl],
                              xlab = vars[1L], ylab = vars[2L], main = main), ...)
    graphics::contour(g1, g2, z, levels = levels, drawlabels = FALSE, add = TRUE,
                      col = "grey40")
    graphics::legend("topleft", legend = paste("cluster", legend_text), col = col,
                     pch = pch, bty = "n", cex = 0.8)
  } else {
    plot_pairs(x, col, pch, ngrid, main, ...)
  }
  invisible(x)
}

# The component density of variables vars (two of them) on a grid: the
# bivariate margin of every family is of the same family, with the
# sub-vectors of location and skewness and the sub-matrix of the scale matrix
# (a skew margin: mu + delta |U0| + e restricted to the two variables), so
# the package's own density routine on the sub-parameters gives it.
margin_density <- function(object, k, vars, g1, g2) {
  gx <- as.matrix(expand.grid(g1, g2))
  sub <- object
  sub$p <- 2L
  sub$g <- 1L
  sub$prop <- 1
  sub$mu <- object$mu[vars, k, drop = FALSE]
  sub$sigma <- object$sigma[vars, vars, k, drop = FALSE]
  if (!is.null(object$delta)) sub$delta <- object$delta[vars, k, drop = FALSE]
  if (!is.null(object$dof)) sub$dof <- object$dof[k]
  if (!is.null(object$scaling))
    sub$scaling[c("center", "scale")] <- list(object$scaling$center[vars],
                                              object$scaling$scale[vars])
  matrix(exp(component_logdensity(sub, gx)[, 1L]), length(g1), length(g2))
}

# Pairs plot of the data coloured by cluster, each panel with the contours of
# every component's bivariate margin in the component's colour (at 5, 25 and
# 60 per cent of the margin's largest value on the grid).
plot_pairs <- function(x, col, pch, ngrid, main, ...) {
  data <- x$data
  cl <- x$classification
  ngrid <- max(20L, ngrid %/% 2L)
  panel <- function(u, v, ...) {
    i <- column_of(u); j <- column_of(v)
    graphics::points(u, v, col = col[cl], pch = pch[cl], ...)
    g1 <- seq_range(u, ngrid); g2 <- seq_range(v, ngrid)
    for (k in which(x$prop > 0)) {
      z <- margin_density(x, k, c(i, j), g1, g2)
      top <- max(z[is.finite(z)], 0)
      if (top > 0)
        graphics::contour(g1, g2, z, levels = top * c(0.05, 0.25, 0.6), drawlabels = FALSE,
                          add = TRUE, col = col[k])
    }
  }
  # pairs() passes a panel the columns without their names; the panel finds
  # which variables it shows by their values (the first of identical ones).
  columns <- lapply(seq_len(ncol(data)), function(i) unname(data[, i]))
  column_of <- function(u) {
    u <- unname(as.vector(u))
    which(vapply(columns, identical, TRUE, u))[1L]
  }
  draw(graphics::pairs, list(data, panel = panel, main = main, labels = colnames(data)), ...)
}

# Each observation's uncertainty (one minus its largest posterior
# probability): against the variable (one variable), or as the size of its
# symbol in the scatter or pairs plot of the data (more), coloured by
# cluster.
plot_uncertainty <- function(x, col, pch, main, ...) {
  g <- x$g
  if (is.null(col)) col <- cluster_colours(g)
  col <- rep_len(col, g)
  if (is.null(pch)) pch <- 16L
  unc <- fit_uncertainty(x)
  cl <- x$classification
  data <- x$data
  vars <- colnames(data)
  if (is.null(main)) main <- "Classification uncertainty"
  # the largest possible uncertainty, 1 - 1/g (1 for one component, whose
  # observations all have uncertainty 0)
  max_uncertainty <- if (g > 1L) 1 - 1 / g else 1
  if (x$p == 1L) {
    draw(graphics::plot, list(data[, 1L], unc, col = col[cl], pch = pch, xlab = vars[1L],
                              ylab = "uncertainty", main = main, ylim = c(0, max_uncertainty)),
         ...)
  } else {
    # Symbol sizes on the scale of the largest possible uncertainty, 1 - 1/g.
    cex <- 0.5 + 2.5 * pmin(1, unc / max_uncertainty)
    if (x$p == 2L)
      draw(graphics::plot, list(data[, 1L], data[, 2L], col = col[cl], pch = pch, cex = cex,
                                xlab = vars[1L], ylab = vars[2L], main = main), ...)
    else
      draw(graphics::pairs, list(data, col = col[cl], pch = pch, cex = cex, main = main), ...)
  }
  invisible(x)
}

seq_range <- function(v, length.out) {
  r <- range(v)
  pad <- if (diff(r) > 0) diff(r) * 0.05 else 1
  seq(r[1L] - pad, r[2L] + pad, length.out = length.out)
}
