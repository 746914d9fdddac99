# mvmix_da(): discriminant analysis by a mixture per class. Each class's
# data get a mixture of the family (g components, or the number of
# components, family and covariance structure of smallest BIC when several
# are given); an observation's class posterior is prior times class density,
# normalised, with the priors the classes' frequencies in the training data.

mvmix_da <- function(x, class, g = 1, family = "normal", covariance = "unrestricted",
                     cv = 0L, ...) {
  call <- match.call()
  xm <- as_data_matrix(x)
  cls <- check_class(class, nrow(xm))
  if (!is.numeric(g) || length(g) < 1L || anyNA(g) || any(g != round(g)) || any(g < 1))
    stop("'g' must be a whole number, or a vector of them, of at least 1", call. = FALSE)
  family <- match_name(family, mvmix_families, "family", several = TRUE)
  covariance <- match_name(covariance, mvmix_covariances, "covariance", several = TRUE)
  cv <- check_count(cv, "cv", min = 0)
  if (cv == 1L || cv > nrow(xm))
    stop(sprintf("'cv' must be 0 (no cross-validation) or a number of folds from 2 to %d",
                 nrow(xm)), call. = FALSE)
  model <- list(g = as.integer(g), family = family, covariance = covariance, args = list(...))
  out <- fit_da(xm, cls, model)
  out$call <- call
  out$data <- xm
  out$class <- cls
  out$training_error <- mean(predict.mvmix_da(out, xm)$class != cls)
  if (cv > 0L) out$cv <- cross_validate(xm, cls, model, cv)
  out
}

# The training classes as a factor without empty levels.
check_class <- function(class, n) {
  if (is.null(class) || !is.atomic(class) || !is.null(dim(class)))
    stop("'class' must be a vector or factor of class labels", call. = FALSE)
  if (length(class) != n)
    stop(sprintf("'class' has %d labels, but the data have %d rows", length(class), n),
         call. = FALSE)
  if (anyNA(class)) stop("'class' has missing values", call. = FALSE)
  cls <- droplevels(as.factor(class))
  if (nlevels(cls) < 2L) stop("'class' must have at least two classes", call. = FALSE)
  cls
}

# A mixture for every class: one mvmix() fit, or a selection by BIC over the
# numbers of components (those the class is large enough for), families and
# covariance structures.
fit_da <- function(x, cls, model) {
  fits <- lapply(levels(cls), function(k) {
    xk <- x[cls == k, , drop = FALSE]
    g <- model$g[model$g < nrow(xk)]
    if (!length(g))
      stop(sprintf("class %s has %d observations, too few for g = %s", k, nrow(xk),
                   paste(model$g, collapse = ", ")), call. = FALSE)
    single <- length(g) == 1L && length(model$family) == 1L && length(model$covariance) == 1L
    # Warnings of a class's fits say which class they are about.
    fit <- withCallingHandlers(if (single)
      do.call(mvmix, c(list(xk, g, family = model$family, covariance = model$covariance,
                            progress = FALSE), model$args))
    else
      do.call(mvmix_select, c(list(xk, g = g, family = model$family,
                                   covariance = model$covariance, progress = FALSE),
                              model$args))$best,
      warning = function(w) {
        warning(sprintf("class %s: %s", k, conditionMessage(w)), call. = FALSE)
        invokeRestart("muffleWarning")
      })
    fit$call <- NULL
    fit
  })
  names(fits) <- levels(cls)
  prior <- as.vector(table(cls)) / length(cls)
  names(prior) <- levels(cls)
  structure(list(call = NULL, classes = levels(cls), prior = prior, models = fits,
                 n = nrow(x), p = ncol(x)), class = "mvmix_da")
}

# The cross-validated error rate: the rows in cv folds at random (sizes
# differing by at most one), every fold classified by the models fitted to
# the others with the others' class frequencies as priors.
cross_validate <- function(x, cls, model, cv) {
  folds <- sample(rep_len(seq_len(cv), nrow(x)))
  predicted <- factor(rep(NA_character_, nrow(x)), levels = levels(cls))
  for (f in seq_len(cv)) {
    test <- folds == f
    train <- droplevels(cls[!test])
    da <- fit_da(x[!test, , drop = FALSE], train, model)
    predicted[test] <- as.character(predict.mvmix_da(da, x[test, , drop = FALSE])$class)
  }
  list(folds = folds, K = cv, class = predicted, error = mean(predicted != cls))
}

predict.mvmix_da <- function(object, newdata, ...) {
  x <- if (missing(newdata) || is.null(newdata)) object$data else newdata
  # Log of prior times class density; normalised in the log domain.
  logd <- vapply(seq_along(object$models), function(k)
    predict.mvmix(object$models[[k]], x, type = "density", log = TRUE) + log(object$prior[[k]]),
    numeric(NROW(x)))
  logd <- matrix(logd, ncol = length(object$models))
  top <- apply(logd, 1L, max)
  top[!is.finite(top)] <- 0
  post <- exp(logd - top)
  post <- post / rowSums(post)
  dimnames(post) <- list(rownames(as_data_matrix(x, "newdata")), object$classes)
  class <- factor(object$classes[max.col(post, ties.method = "first")],
                  levels = object$classes)
  names(class) <- rownames(post)
  list(class = class, posterior = post)
}

da_models_table <- function(object) {
  data.frame(class = object$classes, prior = unname(object$prior),
             n = vapply(object$models, function(f) f$n, 0L),
             family = vapply(object$models, function(f) f$family, ""),
             covariance = vapply(object$models, function(f) f$covariance, ""),
             g = vapply(object$models, function(f) f$g, 0L),
             BIC = vapply(object$models, function(f) f$BIC, 0),
             row.names = NULL, stringsAsFactors = FALSE)
}

print.mvmix_da <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Discriminant analysis by mixtures: %d classes, %d observations, %d variable%s\n\n",
              length(x$classes), x$n, x$p, if (x$p > 1L) "s" else ""))
  print(da_models_table(x), digits = digits, row.names = FALSE)
  cat(sprintf("\nTraining error %s\n", format(x$training_error, digits = digits)))
  if (!is.null(x$cv))
    cat(sprintf("%d-fold cross-validated error %s\n", x$cv$K, format(x$cv$error, digits = digits)))
  invisible(x)
}

summary.mvmix_da <- function(object, ...) {
  fitted_class <- predict.mvmix_da(object, object$data)$class
  structure(list(models = da_models_table(object), training_error = object$training_error,
                 confusion = table(class = object$class, predicted = fitted_class),
                 cv = object$cv,
                 cv_confusion = if (!is.null(object$cv))
                   table(class = object$class, predicted = object$cv$class)),
            class = "summary.mvmix_da")
}

print.summary.mvmix_da <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Class models:\n")
  print(x$models, digits = digits, row.names = FALSE)
  cat(sprintf("\nTraining error %s; training data classified:\n",
              format(x$training_error, digits = digits)))
  print(x$confusion)
  if (!is.null(x$cv)) {
    cat(sprintf("\n%d-fold cross-validated error %s; cross-validated classification:\n",
                x$cv$K, format(x$cv$error, digits = digits)))
    print(x$cv_confusion)
  }
  invisible(x)
}
