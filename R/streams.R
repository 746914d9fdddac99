# Random-number streams for fits that may run on other processes. Every fit
# gets its own L'Ecuyer-CMRG stream, derived up front from one draw of the
# caller's generator, so a fit's starting partitions depend only on its place
# in the list of fits, never on which worker runs it or when.

# Evaluates fun() and then puts the global generator back as it was
# (its state and its kind), so the caller's random numbers are undisturbed.
preserving_rng <- function(fun) {
  genv <- globalenv()
  had_seed <- exists(".Random.seed", envir = genv, inherits = FALSE)
  old_seed <- if (had_seed) get(".Random.seed", envir = genv, inherits = FALSE)
  old_kind <- RNGkind()
  on.exit({
    if (had_seed) {
      assign(".Random.seed", old_seed, envir = genv)
    } else {
      RNGkind(old_kind[1L], old_kind[2L], old_kind[3L])
      if (exists(".Random.seed", envir = genv, inherits = FALSE))
        rm(".Random.seed", envir = genv)
    }
  })
  fun()
}

# k successive streams starting from a seed drawn from the caller's generator.
make_streams <- function(k) {
  seed <- sample.int(.Machine$integer.max, 1L)
  preserving_rng(function() {
    set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion",
             sample.kind = "Rejection")
    streams <- vector("list", k)
    s <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
    for (i in seq_len(k)) {
      streams[[i]] <- s
      s <- parallel::nextRNGStream(s)
    }
    streams
  })
}

# Runs fun() with the global generator set to the given stream.
with_stream <- function(stream, fun) {
  preserving_rng(function() {
    assign(".Random.seed", stream, envir = globalenv())
    fun()
  })
}
