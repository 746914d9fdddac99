# Methods for a model selection: the criterion table printed, the best fit's
# summary, and the criterion plotted against the number of components.

# Short names of the families and covariance structures for the printed
# table, so that twenty models fit in 80 columns.
family_abbrev <- c("normal" = "N", "t" = "t", "skew-normal" = "SN", "skew-t" = "St")
covariance_abbrev <- c("common" = "com", "common-diagonal" = "cdiag",
                       "unrestricted" = "unr", "diagonal" = "diag", "spherical" = "sph")

print.mvmix_select <- function(x, digits = max(3L, getOption("digits") - 3L),
                               criterion = NULL, ...) {
  criterion <- selection_criterion(x, criterion)
  m <- criterion_matrix(x, criterion)
  tab <- x$table
  models <- unique(tab[c("family", "covariance")])
  colnames(m) <- paste(family_abbrev[models$family], covariance_abbrev[models$covariance],
                       sep = ":")
  # Fixed decimals, so that the columns line up; the smallest value is starred.
  decimals <- max(0L, digits + 3L - max(1L, ceiling(log10(max(abs(m), 1, na.rm = TRUE)))))
  decimals <- min(decimals, 2L)
  shown <- ifelse(is.na(m), "NA", formatC(m, format = "f", digits = decimals))
  best <- which(m == min(m, na.rm = TRUE), arr.ind = TRUE)
  shown[] <- paste0(shown, " ")
  shown[best[1L, , drop = FALSE]] <- sub(" $", "*", shown[best[1L, , drop = FALSE]])
  dimnames(shown) <- list(g = rownames(m), model = colnames(m))
  cat(sprintf("%s of every model (smaller is better) by number of components g:\n",
              criterion))
  print(shown, quote = FALSE, right = TRUE)
  fams <- unique(models$family)
  covs <- unique(models$covariance)
  key <- c(sprintf("%s = %s", family_abbrev[fams], fams),
           sprintf("%s = %s", covariance_abbrev[covs], covs))
  cat(pack_items(paste0(key, c(rep(",", length(key) - 1L), "")), "Models: "), sep = "\n")
  b <- models[best[1L, 2L], ]
  # by another criterion than the selection's, the best model shown is not $best
  own <- identical(criterion, x$criterion) || is.null(x$criterion)
  cat(pack_items(strsplit(sprintf("%s: %s-component %s mixture, %s covariance (%s %s, starred)%s",
                                  if (own) "Best" else paste("Best by", criterion),
                                  rownames(m)[best[1L, 1L]], b$family, b$covariance,
                                  criterion,
                                  format(m[best[1L, , drop = FALSE]], digits = digits + 3L),
                                  if (own) "" else
                                    sprintf("; the selection's best, by %s, is $best",
                                            x$criterion)),
                          " ", fixed = TRUE)[[1L]], ""), sep = "\n")
  failed <- is.na(tab$loglik)
  unscored <- !failed & is.na(tab$BIC)
  if (any(failed) || any(unscored))
    cat(sprintf("%s (see $table)\n", paste(c(
      if (any(failed)) sprintf("%d fit%s failed", sum(failed), if (sum(failed) > 1L) "s" else ""),
      if (any(unscored)) sprintf("%d degenerate fit%s without criteria", sum(unscored),
                                 if (sum(unscored) > 1L) "s" else "")), collapse = ", ")))
  invisible(x)
}

# Items joined by spaces into lines of at most width characters, the first
# line led by a prefix and the others indented; no item is split.
pack_items <- function(items, prefix, width = min(80L, getOption("width"))) {
  lines <- character()
  line <- prefix
  for (it in items) {
    if (nchar(line) > 2L && nchar(line) + 1L + nchar(it) > width) {
      lines <- c(lines, line)
      line <- paste0("  ", it)
    } else {
      line <- if (line == prefix) paste0(line, it) else paste(line, it)
    }
  }
  c(lines, line)
}

summary.mvmix_select <- function(object, ...) summary.mvmix(object$best, ...)

# The criterion against the number of components, one line per family and
# covariance structure (coloured by structure, drawn by family), the best
# model by that criterion circled.
plot.mvmix_select <- function(x, criterion = NULL, col = NULL, main = NULL,
                              legend_position = "topright", ...) {
  criterion <- selection_criterion(x, criterion)
  values <- criterion_matrix(x, criterion)
  m <- ncol(values)
  # A colour per covariance structure, a line type and symbol per family.
  models <- unique(x$table[c("family", "covariance")])
  covs <- match(models$covariance, unique(models$covariance))
  fams <- match(models$family, unique(models$family))
  if (is.null(col)) col <- cluster_colours(max(covs))[covs]
  col <- rep_len(col, m)
  lty <- c(1L, 2L, 4L, 3L)[(fams - 1L) %% 4L + 1L]
  pch <- c(16L, 2L, 15L, 5L)[(fams - 1L) %% 4L + 1L]
  if (is.null(main)) main <- sprintf("%s by number of components", criterion)
  g <- as.integer(rownames(values))
  graphics::matplot(g, values, type = "b", lty = lty, pch = pch, col = col,
                    xlab = "number of components", ylab = criterion, main = main,
                    xaxt = "n", ...)
  graphics::axis(1L, at = g)
  best <- which(values == min(values, na.rm = TRUE), arr.ind = TRUE)[1L, ]
  graphics::points(g[best[1L]], values[best[1L], best[2L]], cex = 2.5, lwd = 2)
  if (!is.null(legend_position))
    graphics::legend(legend_position, legend = colnames(values), col = col, pch = pch,
                     lty = lty, bty = "n", cex = if (m > 10L) 0.65 else 0.8,
                     ncol = if (m > 10L) 2L else 1L)
  invisible(x)
}
