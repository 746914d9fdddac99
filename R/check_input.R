# Checks of the user's input. Each check stops with a message that names the
# argument and what is wrong with it; none of them changes the user's data.

# Turns x (numeric matrix, data frame or vector) into a double matrix with
# column names, refusing non-numeric columns and non-finite values.
as_data_matrix <- function(x, what = "x") {
  if (is.data.frame(x)) {
    numeric_col <- vapply(x, function(col) is.numeric(col) && is.null(dim(col)),
                          logical(1))
    if (!all(numeric_col))
      stop(sprintf("'%s' has non-numeric columns: %s", what,
                   paste(names(x)[!numeric_col], collapse = ", ")), call. = FALSE)
    if (ncol(x) == 0L) stop(sprintf("'%s' has no columns", what), call. = FALSE)
    m <- matrix(unlist(lapply(x, as.double), use.names = FALSE), nrow = nrow(x),
                dimnames = list(NULL, names(x)))
    if (.row_names_info(x) > 0L) rownames(m) <- rownames(x)
  } else if (is.matrix(x)) {
    if (!is.numeric(x))
      stop(sprintf("'%s' must be numeric, not a %s matrix", what, typeof(x)), call. = FALSE)
    m <- x
    storage.mode(m) <- "double"
  } else if (is.numeric(x) && is.null(dim(x))) {
    m <- matrix(as.double(x), ncol = 1L, dimnames = list(names(x), what))
  } else {
    stop(sprintf("'%s' must be a numeric matrix or data frame", what), call. = FALSE)
  }
  attributes(m) <- list(dim = dim(m), dimnames = dimnames(m))
  if (nrow(m) == 0L) stop(sprintf("'%s' has no rows", what), call. = FALSE)
  if (ncol(m) == 0L) stop(sprintf("'%s' has no columns", what), call. = FALSE)
  if (is.null(colnames(m))) colnames(m) <- paste0("V", seq_len(ncol(m)))
  bad <- which(rowSums(!is.finite(m)) > 0)
  if (length(bad)) {
    kind <- if (anyNA(m[bad, , drop = FALSE])) {
      if (any(is.infinite(m[bad, , drop = FALSE]))) "missing or infinite" else "missing"
    } else "infinite"
    shown <- if (length(bad) > 10L)
      paste0(paste(bad[1:10], collapse = ", "), sprintf(" and %d more", length(bad) - 10L))
    else paste(bad, collapse = ", ")
    stop(sprintf("'%s' has %s values in row%s %s", what, kind,
                 if (length(bad) > 1L) "s" else "", shown), call. = FALSE)
  }
  m
}

check_count <- function(value, what, min = 1) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      value != round(value) || value < min)
    stop(sprintf("'%s' must be a whole number of at least %d", what, min), call. = FALSE)
  if (value > .Machine$integer.max)
    stop(sprintf("'%s' is too large", what), call. = FALSE)
  as.integer(value)
}

check_g <- function(g, n) {
  if (!is.numeric(g) || length(g) != 1L || is.na(g) || g != round(g) || g < 1)
    stop("'g' (the number of components) must be a whole number of at least 1",
         call. = FALSE)
  g <- as.integer(g)
  if (n <= g)
    stop(sprintf("g = %d components need more than %d observations; the data have %d",
                 g, g, n), call. = FALSE)
  g
}

check_tol <- function(tol) {
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || !is.finite(tol) || tol <= 0)
    stop("'tol' must be a positive number", call. = FALSE)
  as.double(tol)
}

# A starting partition given as labels: one per observation, each in 1..g.
check_labels <- function(labels, n, g) {
  if (is.factor(labels)) labels <- as.integer(labels)
  if (!is.numeric(labels))
    stop("a 'start' partition must be a vector of labels 1..g", call. = FALSE)
  if (length(labels) != n)
    stop(sprintf("the 'start' partition has %d labels, but the data have %d observations",
                 length(labels), n), call. = FALSE)
  bad <- which(is.na(labels) | labels != round(labels) | labels < 1 | labels > g)
  if (length(bad))
    stop(sprintf("the 'start' partition has labels outside 1..%d (observation%s %s)",
                 g, if (length(bad) > 1L) "s" else "",
                 paste(utils::head(bad, 10L), collapse = ", ")), call. = FALSE)
  labels <- as.integer(labels)
  absent <- setdiff(seq_len(g), labels)
  if (length(absent))
    warning(sprintf("the 'start' partition leaves component%s %s empty; %s no weight",
                    if (length(absent) > 1L) "s" else "", paste(absent, collapse = ", "),
                    if (length(absent) > 1L) "they keep" else "it keeps"), call. = FALSE)
  labels
}
