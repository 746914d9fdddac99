# Methods for a model selection: the criterion table printed, the best fit's
# summary, and the criterion plotted against the number of components.

print.mvmix_select <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("BIC of every model (smaller is better):\n")
  print(x$BIC, digits = digits + 3L)
  b <- x$best_model
  cat(sprintf("\nBest: %d-component %s mixture, %s covariance (BIC %s)\n", b$g, b$family,
              b$covariance, format(x$best$BIC, digits = digits + 3L)))
  failed <- is.na(x$table$BIC)
  if (any(failed)) cat(sprintf("%d fits failed (see $table)\n", sum(failed)))
  invisible(x)
}

summary.mvmix_select <- function(object, ...) summary.mvmix(object$best, ...)

# BIC against the number of components, one line per family and covariance.
plot.mvmix_select <- function(x, col = NULL, main = "BIC by number of components",
                              legend_position = "topright", ...) {
  bic <- x$BIC
  m <- ncol(bic)
  if (is.null(col)) col <- cluster_colours(m)
  col <- rep_len(col, m)
  g <- as.integer(rownames(bic))
  graphics::matplot(g, bic, type = "b", lty = 1L, pch = seq_len(m), col = col,
                    xlab = "number of components", ylab = "BIC", main = main,
                    xaxt = "n", ...)
  graphics::axis(1L, at = g)
  b <- x$best_model
  graphics::points(b$g, x$best$BIC, cex = 2.5, lwd = 2)
  graphics::legend(legend_position, legend = colnames(bic), col = col, pch = seq_len(m),
                   lty = 1L, bty = "n", cex = 0.8)
  invisible(x)
}
