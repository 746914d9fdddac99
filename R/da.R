# mvmix_da(): discriminant analysis by a mixture per class. Each class's
# data get a mixture of the family (g components, or the number of
# components, family and covariance structure of smallest BIC when several
# are given); an observation's class posterior is prior times class density,
# normalised, with the priors the classes' frequencies in the training data.
# Case weights count as frequencies throughout: they weight the class fits,
# the priors (the classes' shares of the weight), the error rates (the
# share of the weight misclassified) and the confusion tables, so that
# whole-number weights give what the data with rows repeated give.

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
  # (g stays a double until each class keeps those it is large enough for:
  # one past the integer range would become NA)
  model <- list(g = g, family = family, covariance = covariance,
                args = check_da_args(list(...), nrow(xm)))
  check_class_weights(cls, model$args$weights)
  out <- fit_da(xm, cls, model)
  out$call <- call
  out$data <- xm
  out$class <- cls
  out$weights <- model$args$weights
  out$training_error <- da_error(predict.mvmix_da(out, xm)$class, cls, out$weights)
  if (cv > 0L)
    out$cv <- cross_validate(xm, cls, model, sample(rep_len(seq_len(cv), nrow(xm))), cv)
  out
}

# The share of the observations (of their weight, with case weights)
# whose predicted class is not their class.
da_error <- function(predicted, cls, weights = NULL) {
  wrong <- predicted != cls
  if (is.null(weights)) mean(wrong) else sum(weights[wrong]) / sum(weights)
}

# Classes against predicted classes: counts of rows, or sums of their
# weights with case weights (as the counts of the data with rows repeated).
da_confusion <- function(cls, predicted, weights = NULL) {
  tab <- table(class = cls, predicted = predicted)
  if (!is.null(weights)) {
    storage.mode(tab) <- "double"
    tab[] <- tapply(weights, list(cls, predicted), sum, default = 0)
  }
  tab
}

# The training classes as a factor with the levels given; a level without
# rows gets no model (and is never predicted), which a warning says.
check_class <- function(class, n) {
  if (is.null(class) || !is.atomic(class) || !is.null(dim(class)))
    stop("'class' must be a vector or factor of class labels", call. = FALSE)
  if (length(class) != n)
    stop(sprintf("'class' has %d labels, but the data have %d rows", length(class), n),
         call. = FALSE)
  if (anyNA(class)) stop("'class' has missing values", call. = FALSE)
  cls <- as.factor(class)
  counts <- table(cls)
  if (sum(counts > 0L) < 2L) stop("'class' must have at least two classes", call. = FALSE)
  empty <- names(counts)[counts == 0L]
  if (length(empty))
    warning(sprintf(if (length(empty) > 1L)
                      "levels %s of 'class' have no rows: they get no model and are never predicted"
                    else "level %s of 'class' has no rows: it gets no model and is never predicted",
                    paste(empty, collapse = ", ")), call. = FALSE)
  cls
}

# A class whose rows all have weight 0 counts for nothing, as a level
# without rows: it gets no model and is never predicted, which a warning
# says; at least two classes must keep some weight.
check_class_weights <- function(cls, weights) {
  if (is.null(weights)) return(invisible())
  weighed <- class_sizes(cls, weights) > 0
  if (sum(weighed) < 2L)
    stop("'class' must have at least two classes of positive weight", call. = FALSE)
  zero <- levels(cls)[!weighed & table(cls) > 0L]
  if (length(zero))
    warning(sprintf(if (length(zero) > 1L)
                      "classes %s have weight 0: they get no model and are never predicted"
                    else "class %s has weight 0: it gets no model and is never predicted",
                    paste(zero, collapse = ", ")), call. = FALSE)
  invisible()
}

# Each level's number of rows, or with case weights their total weight.
class_sizes <- function(cls, weights = NULL) {
  if (is.null(weights)) as.vector(table(cls))
  else as.vector(tapply(weights, cls, sum, default = 0))
}

# The further arguments of the class fits. Case weights are one per row of
# x, split by class (and fold) with the rows; a partition given as start
# has no meaning for the classes' own mixtures. The TRUE/FALSE arguments
# are checked here, as keep_repaired is dropped for a class fitted by one
# mvmix() call; progress is FALSE unless given.
check_da_args <- function(args, n) {
  if (!is.null(args$weights)) args$weights <- check_weights(args$weights, n)
  for (flag in c("progress", "keep_repaired"))
    if (!is.null(args[[flag]])) check_flag(args[[flag]], flag)
  if (is.null(args[["progress"]])) args$progress <- FALSE
  start <- args$start
  if (!is.null(start) && !(is.character(start) && length(start) == 1L) &&
      !inherits(start, "mvmix"))
    stop("'start' must be \"default\", \"kmeans\", \"hclust\", \"random\" or a fitted mvmix object: a partition of the rows cannot start the mixtures of the classes",
         call. = FALSE)
  args
}

# The arguments that only mvmix_select() takes: dropped for a class fitted
# by one mvmix() call.
select_only_args <- c("criterion", "keep_repaired", "parallel")

# A mixture for every class with rows: one mvmix() fit, or a selection by
# BIC over the numbers of components (those the class is large enough for),
# families and covariance structures. The classes' warnings and errors say
# which class (and, in cross-validation, which fold) they are about.
fit_da <- function(x, cls, model, fold = NULL) {
  # (a class of weight 0 in these rows gets no model, as one without rows)
  present <- levels(cls)[class_sizes(cls, model$args$weights) > 0]
  fits <- lapply(present, function(k) {
    about <- if (is.null(fold)) sprintf("class %s", k) else sprintf("fold %d, class %s", fold, k)
    rows <- cls == k
    xk <- x[rows, , drop = FALSE]
    args <- model$args
    if (!is.null(args$weights)) args$weights <- args$weights[rows]
    g <- as.integer(model$g[model$g < nrow(xk)])
    if (!length(g))
      stop(sprintf("%s: %d observation%s, too few for g = %s", about, nrow(xk),
                   if (nrow(xk) == 1L) "" else "s", paste(model$g, collapse = ", ")),
           call. = FALSE)
    single <- length(g) == 1L && length(model$family) == 1L && length(model$covariance) == 1L
    fit <- tryCatch(withCallingHandlers(if (single)
      do.call(mvmix, c(list(xk, g, family = model$family, covariance = model$covariance),
                       args[setdiff(names(args), select_only_args)]))
    else
      do.call(mvmix_select, c(list(xk, g = g, family = model$family,
                                   covariance = model$covariance), args))$best,
      warning = function(w) {
        warning(sprintf("%s: %s", about, conditionMessage(w)), call. = FALSE)
        invokeRestart("muffleWarning")
      }),
      error = function(e) {
        # the condition itself, of its own class, with the class named
        e$message <- sprintf("%s: %s", about, conditionMessage(e))
        e$call <- NULL
        stop(e)
      })
    fit$call <- NULL
    fit
  })
  names(fits) <- present
  weights <- model$args$weights
  prior <- class_sizes(cls, weights) / (if (is.null(weights)) length(cls) else sum(weights))
  names(prior) <- levels(cls)
  structure(list(call = NULL, classes = levels(cls), prior = prior, models = fits,
                 n = nrow(x), p = ncol(x)), class = "mvmix_da")
}

# The cross-validated error rate over the folds given (mvmix_da() draws
# them at random, sizes differing by at most one): every fold classified by
# the models fitted to the others with the others' class frequencies (or
# shares of the weight) as priors (a class without rows in the others gets
# no model there), the error the share of the rows (or of the weight)
# classified wrongly.
cross_validate <- function(x, cls, model, folds, cv) {
  predicted <- factor(rep(NA_character_, nrow(x)), levels = levels(cls))
  for (f in seq_len(cv)) {
    test <- folds == f
    train <- model
    if (!is.null(train$args$weights)) train$args$weights <- train$args$weights[!test]
    da <- fit_da(x[!test, , drop = FALSE], cls[!test], train, fold = f)
    predicted[test] <- predict.mvmix_da(da, x[test, , drop = FALSE])$class
  }
  list(folds = folds, K = cv, class = predicted,
       error = da_error(predicted, cls, model$args$weights))
}

predict.mvmix_da <- function(object, newdata, ...) {
  # the training data's variables, taken from newdata as predict.mvmix
  # takes a fit's (every class model has them)
  x <- if (missing(newdata) || is.null(newdata)) object$data
       else prediction_data(object$models[[1L]], newdata)
  # Log of prior times class density, for the classes with a model;
  # normalised in the log domain. A class without one has posterior 0.
  modelled <- names(object$models)
  logd <- vapply(modelled, function(k)
    predict.mvmix(object$models[[k]], x, type = "density", log = TRUE) + log(object$prior[[k]]),
    numeric(nrow(x)))
  logd <- matrix(logd, ncol = length(modelled))
  # A row where every class density is 0 in double precision (its squared
  # distances overflow) has no posterior probabilities: an error that
  # names it, as predict.mvmix gives for a row no component can place.
  unplaceable_rows(which(rowSums(is.finite(logd)) == 0), "discriminant analysis", "class")
  top <- row_max(logd)
  top[!is.finite(top)] <- 0
  post <- matrix(0, nrow(x), length(object$classes),
                 dimnames = list(rownames(x), object$classes))
  post[, modelled] <- exp(logd - top)
  post <- post / rowSums(post)
  class <- factor(object$classes[max.col(post, ties.method = "first")],
                  levels = object$classes)
  names(class) <- rownames(post)
  list(class = class, posterior = post)
}

# One row per class model; with case weights, the class's weight beside
# its number of rows.
da_models_table <- function(object) {
  modelled <- names(object$models)
  tab <- data.frame(class = modelled, prior = unname(object$prior[modelled]),
                    n = vapply(object$models, function(f) f$n, 0L),
                    weight = if (!is.null(object$weights))
                      as.vector(tapply(object$weights, object$class, sum)[modelled]) else NA,
                    family = vapply(object$models, function(f) f$family, ""),
                    covariance = vapply(object$models, function(f) f$covariance, ""),
                    g = vapply(object$models, function(f) f$g, 0L),
                    BIC = vapply(object$models, function(f) f$BIC, 0),
                    row.names = NULL, stringsAsFactors = FALSE)
  if (is.null(object$weights)) tab$weight <- NULL
  tab
}

print.mvmix_da <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Discriminant analysis by mixtures: %d classes, %d observations%s, %d variable%s\n\n",
              length(x$models), x$n,
              if (is.null(x$weights)) ""
              else sprintf(" of weight %s", format(sum(x$weights), digits = digits)),
              x$p, if (x$p > 1L) "s" else ""))
  print(da_models_table(x), digits = digits, row.names = FALSE)
  cat(sprintf("\nTraining error %s\n", format(x$training_error, digits = digits)))
  if (!is.null(x$cv))
    cat(sprintf("%d-fold cross-validated error %s\n", x$cv$K, format(x$cv$error, digits = digits)))
  invisible(x)
}

summary.mvmix_da <- function(object, ...) {
  fitted_class <- predict.mvmix_da(object, object$data)$class
  structure(list(models = da_models_table(object), training_error = object$training_error,
                 confusion = da_confusion(object$class, fitted_class, object$weights),
                 cv = object$cv,
                 cv_confusion = if (!is.null(object$cv))
                   da_confusion(object$class, object$cv$class, object$weights),
                 weighted = !is.null(object$weights)),
            class = "summary.mvmix_da")
}

print.summary.mvmix_da <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Class models:\n")
  print(x$models, digits = digits, row.names = FALSE)
  of <- if (isTRUE(x$weighted)) " (sums of the case weights)" else ""
  cat(sprintf("\nTraining error %s; training data classified%s:\n",
              format(x$training_error, digits = digits), of))
  print(x$confusion, digits = digits)
  if (!is.null(x$cv)) {
    cat(sprintf("\n%d-fold cross-validated error %s; cross-validated classification%s:\n",
                x$cv$K, format(x$cv$error, digits = digits), of))
    print(x$cv_confusion, digits = digits)
  }
  invisible(x)
}
