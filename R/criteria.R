# Criteria and per-row summaries of a fit that the methods, the model
# selection's print and plot, and the agreement with known labels share.
# The fit carries ICL and the uncertainty; a fit made before they were part
# of it gets them from its posterior and BIC.

fit_icl <- function(fit) {
  if (!is.null(fit$ICL)) return(fit$ICL)
  tau <- fit$posterior
  tl <- tau * log(tau)
  tl[tau <= 0] <- 0
  fit$BIC - 2 * sum(tl)
}

fit_uncertainty <- function(fit) {
  if (!is.null(fit$uncertainty)) return(fit$uncertainty)
  u <- 1 - apply(fit$posterior, 1L, max)
  names(u) <- rownames(fit$posterior)
  u
}

# The criteria a selection can be made by, smaller is better for each.
mvmix_criteria <- c("BIC", "ICL", "AIC")

# The criterion a selection was made by (BIC for one that does not say).
selection_criterion <- function(sel, criterion = NULL) {
  if (is.null(criterion)) criterion <- sel$criterion
  if (is.null(criterion)) criterion <- "BIC"
  criterion <- match_name(criterion, stats::setNames(seq_along(mvmix_criteria),
                                                     mvmix_criteria), "criterion")
  if (!criterion %in% names(sel$table))
    stop(sprintf("the selection's table has no %s column", criterion), call. = FALSE)
  criterion
}

# The criterion as a matrix: number of components by model (family and
# covariance structure), NA where a fit failed or was not made.
criterion_matrix <- function(sel, criterion) {
  tab <- sel$table
  g <- sort(unique(tab$g))
  model <- paste(tab$family, tab$covariance, sep = ", ")
  models <- unique(model)
  m <- matrix(NA_real_, length(g), length(models), dimnames = list(g = g, model = models))
  m[cbind(match(tab$g, g), match(model, models))] <- tab[[criterion]]
  m
}
