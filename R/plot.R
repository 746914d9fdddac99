# Plots of a fitted mixture: the data coloured by cluster with the fitted
# density (one or two variables) or a pairs plot (more), and the trace of the
# log-likelihood over the EM iterations.

cluster_colours <- function(g) {
  if (g <= 8L) grDevices::palette.colors(g + 1L, "Okabe-Ito")[-1L]
  else grDevices::hcl.colors(g, "Dark 3")
}

plot.mvmix <- function(x, what = c("classification", "loglik"), col = NULL,
                       pch = NULL, ngrid = 100L, main = NULL, ...) {
  what <- match.arg(what)
  if (what == "loglik") {
    if (is.null(main)) main <- "Log-likelihood over the EM iterations"
    graphics::plot(seq_along(x$loglik_trace), x$loglik_trace, type = "l",
                   xlab = "iteration", ylab = "log-likelihood", main = main, ...)
    return(invisible(x))
  }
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
    h <- graphics::hist(data[, 1L], plot = FALSE, breaks = "FD")
    graphics::hist(data[, 1L], freq = FALSE, breaks = h$breaks, col = "grey90",
                   border = "grey60", main = main, xlab = vars[1L],
                   ylim = c(0, max(h$density, total, na.rm = TRUE)), ...)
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
    graphics::plot(data[, 1L], data[, 2L], col = col[cl], pch = pch[cl], xlab = vars[1L],
                   ylab = vars[2L], main = main, ...)
    graphics::contour(g1, g2, z, levels = levels, drawlabels = FALSE, add = TRUE,
                      col = "grey40")
    graphics::legend("topleft", legend = paste("cluster", legend_text), col = col,
                     pch = pch, bty = "n", cex = 0.8)
  } else {
    graphics::pairs(data, col = col[cl], pch = pch[cl], main = main, ...)
  }
  invisible(x)
}

seq_range <- function(v, length.out) {
  r <- range(v)
  pad <- if (diff(r) > 0) diff(r) * 0.05 else 1
  seq(r[1L] - pad, r[2L] + pad, length.out = length.out)
}
