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
    if (nrow(x) == 0L) stop(sprintf("'%s' has no rows", what), call. = FALSE)
    m <- matrix(unlist(lapply(x, as.double), use.names = FALSE), nrow = nrow(x),
                dimnames = list(NULL, names(x)))
    if (.row_names_info(x) > 0L) rownames(m) <- rownames(x)
  } else if (is.matrix(x)) {
    # (a matrix of no rows made from a data frame may be logical)
    if (nrow(x) == 0L) stop(sprintf("'%s' has no rows", what), call. = FALSE)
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
  colnames(m) <- variable_names(colnames(m), ncol(m))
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

# Names for the columns: V1, V2, ... where a name is missing or empty, and
# duplicated names made unique (as make.unique() does), so that every
# variable of a fit has a name of its own and newdata's columns are matched
# to the right ones.
variable_names <- function(names, p) {
  if (is.null(names)) return(paste0("V", seq_len(p)))
  blank <- is.na(names) | names == ""
  names[blank] <- paste0("V", which(blank))
  make.unique(names)
}

# role: what the argument is, said in brackets after its name.
check_count <- function(value, what, min = 1, role = NULL) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      value != round(value) || value < min)
    stop(sprintf("'%s'%s must be a whole number of at least %d", what,
                 if (is.null(role)) "" else sprintf(" (%s)", role), min), call. = FALSE)
  if (value > .Machine$integer.max)
    stop(sprintf("'%s' is too large", what), call. = FALSE)
  as.integer(value)
}

# (g is compared with n before it becomes an integer: one past the integer
# range, or Inf, would become NA; the error then has the selection's words)
check_g <- function(g, n) {
  if (!is.numeric(g) || length(g) != 1L || is.na(g) || g != round(g) || g < 1)
    stop("'g' (the number of components) must be a whole number of at least 1",
         call. = FALSE)
  if (g > .Machine$integer.max) check_g_grid(g, n)
  g <- as.integer(g)
  if (n <= g)
    stop(sprintf("g = %d component%s more than %d observation%s; the data have %d",
                 g, if (g > 1L) "s need" else " needs", g, if (g > 1L) "s" else "", n),
         call. = FALSE)
  g
}

# The numbers of components of a selection: whole numbers of at least 1,
# each below n, sorted and without repeats.
check_g_grid <- function(g, n) {
  if (!is.numeric(g) || length(g) < 1L || anyNA(g) || any(g != round(g)) || any(g < 1))
    stop("'g' must be a vector of whole numbers of at least 1", call. = FALSE)
  if (any(g >= n))
    stop(sprintf("g = %s need more observations than the data have (%d)",
                 paste(as.character(sort(unique(g[g >= n]))), collapse = ", "), n),
         call. = FALSE)
  sort(unique(as.integer(g)))
}

# A TRUE/FALSE argument: one logical value, not NA.
check_flag <- function(value, what) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop(sprintf("'%s' must be TRUE or FALSE", what), call. = FALSE)
  value
}

check_tol <- function(tol) {
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || !is.finite(tol) || tol <= 0)
    stop("'tol' must be a positive number", call. = FALSE)
  as.double(tol)
}

# A starting partition given as labels: one per observation, each in 1..g.
# A component without labels is warned about in the words of the engine
# that fits: the accelerated one starts it at a row (see
# partition_moments), the classic one leaves it without weight.
check_labels <- function(labels, n, g, engine = "accelerated") {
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
  if (length(absent)) {
    several <- length(absent) > 1L
    fate <- if (engine == "classic") {
      if (several) "they keep no weight" else "it keeps no weight"
    } else if (several) "each starts at one of the rows farthest from their groups' means"
    else "it starts at the row farthest from its group's mean"
    warning(sprintf("the 'start' partition leaves component%s %s empty; %s",
                    if (several) "s" else "", paste(absent, collapse = ", "), fate),
            call. = FALSE)
  }
  labels
}
