# Readable names of the families and covariance structures, the integer codes
# the library's routines take for them, and the words for the status codes the
# routines report.

mvmix_families <- c("normal" = 1L, "t" = 2L, "skew-normal" = 3L, "skew-t" = 4L)

mvmix_covariances <- c("common" = 1L, "common-diagonal" = 2L, "unrestricted" = 3L,
                       "diagonal" = 4L, "spherical" = 5L)

# Matches one name (or a vector of names when several = TRUE) against a table
# of codes, allowing unambiguous abbreviations; any other value is an error
# that lists the names on offer.
match_name <- function(value, table, what, several = FALSE) {
  choices <- names(table)
  if (!is.character(value) || length(value) < 1L || anyNA(value) ||
      (!several && length(value) != 1L))
    stop(sprintf("'%s' must be %s of %s", what,
                 if (several) "one or more" else "one", quote_names(choices)),
         call. = FALSE)
  hit <- pmatch(value, choices, duplicates.ok = TRUE)
  exact <- match(value, choices)
  hit[!is.na(exact)] <- exact[!is.na(exact)]
  if (anyNA(hit)) {
    bad <- value[is.na(hit)]
    ambiguous <- vapply(bad, function(v) sum(startsWith(choices, v)) > 1L, logical(1))
    stop(sprintf("%s %s %s; use %s", if (all(ambiguous)) "ambiguous" else "unknown", what,
                 quote_names(bad), quote_names(choices)), call. = FALSE)
  }
  unique(choices[hit])
}

quote_names <- function(x) paste0("\"", x, "\"", collapse = ", ")

# What each status code of the fit, density and prediction routines means.
mvmix_status_words <- c(
  "0"  = "converged",
  "1"  = "iteration limit reached before convergence",
  "2"  = "initialisation failed: the density computation failed",
  "3"  = "initialisation failed: the posterior probabilities could not be computed",
  "5"  = "a scale matrix could not be inverted",
  "6"  = "an observation has no usable component",
  "7"  = "an observation's normalising sum is below 1",
  "11" = "the repaired scale matrix could not be inverted",
  "12" = "EM failed: the density computation failed",
  "13" = "EM failed: the posterior probabilities could not be computed",
  "22" = "the density computation failed",
  "23" = "the posterior probabilities could not be computed",
  "99" = "the routine could not obtain its scratch memory"
)

status_words <- function(code) {
  words <- unname(mvmix_status_words[as.character(code)])
  words[is.na(words)] <- paste("unknown status", code[is.na(words)])
  words
}

# Fit status codes 0 and 1 leave a usable fit; every other code is a failure.
status_failed <- function(code) !(code %in% c(0L, 1L))
