# The number of threads of the library's parallel loops. Results never
# depend on it; only the time does.

# With no argument the number in force; with a number, sets it (0: the
# default) and returns the previous number invisibly.
mvmix_threads <- function(threads = NULL) {
  previous <- call_set_threads(NA_integer_)
  if (is.null(threads)) return(previous)
  call_set_threads(check_thread_count(threads))
  invisible(previous)
}

# Evaluates expr with `threads` threads (or getOption("mvmix.threads") when
# threads is NULL; the pool as it is when both are NULL) and restores the
# previous number on exit, also when expr fails or is interrupted.
with_threads <- function(threads, expr) {
  what <- "threads"
  if (is.null(threads)) {
    threads <- getOption("mvmix.threads")
    what <- "option mvmix.threads"
  }
  if (is.null(threads)) return(expr)
  threads <- check_thread_count(threads, what)
  previous <- call_set_threads(NA_integer_)
  on.exit(call_set_threads(previous), add = TRUE)
  call_set_threads(threads)
  expr
}

# The thread count as an integer, 0 standing for the default.
check_thread_count <- function(threads, what = "threads") {
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
      threads < 0 || threads != round(threads) || threads > 4096)
    stop(sprintf("%s must be a whole number between 0 (the default) and 4096",
                 if (what == "threads") "'threads'" else what), call. = FALSE)
  as.integer(threads)
}

# The registered routine: sets the count (NA: leaves it) and returns the
# number in force.
call_set_threads <- function(k) {
  .C("mvmix_set_threads", k = as.integer(k), in_force = 0L, NAOK = TRUE,
     PACKAGE = "mvmix")$in_force
}

# When the package is unloaded the worker threads are joined (asking for one
# thread stops the others at once; R does not look up the library's
# R_unload_mvmix hook, its dynamic symbol lookup being off), then the library
# is unloaded, so that loading the package again starts afresh with the
# default number of threads.
.onUnload <- function(libpath) {
  try(call_set_threads(1L), silent = TRUE)
  library.dynam.unload("mvmix", libpath)
}
