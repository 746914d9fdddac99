# Random-number streams for fits that may run on other processes. Every fit
# gets its own L'Ecuyer-CMRG stream, derived up front from one draw of the
# caller's generator and the fit's model (family, covariance structure,
# number of components), so a fit's starting partitions depend only on the
# seed and its model: never on which other models are fitted beside it,
# which worker runs it or when.

# Evaluates fun() and then puts the global generator back as it was
# (its state and its kind), so the caller's random numbers are undisturbed.
preserving_rng <- function(fun) {
  genv <- globalenv()
  had_seed <- exists(".Random.seed", envir = genv, inherits = FALSE)
  old_seed <- if (had_seed) get(".Random.seed", envir = genv, inherits = FALSE)
  # the seed holds its kind; without one the kinds are put back instead
  old_kind <- if (!had_seed) RNGkind()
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

# The stream of one model: from the L'Ecuyer-CMRG seed of `seed`, the
# stream numbered by the family and structure codes, and in it the
# substream numbered by g (cache: see seed_stream).
model_stream <- function(seed, family, covariance, g, cache = NULL) {
  key <- (mvmix_families[[family]] - 1L) * length(mvmix_covariances) +
    mvmix_covariances[[covariance]] - 1L
  seed_stream(seed, key, g, cache)
}

# model_stream() kept in cache (NULL: made anew), for the selection that
# names it for a job and for the fits of that model and its nested families.
cached_model_stream <- function(cache, seed, family, covariance, g) {
  cached(cache, paste("stream", family, covariance, g, seed), function()
    model_stream(seed, family, covariance, g, cache))
}

# The stream of the default starting partitions at g, shared by every
# model with g components: the stream `which` after those of the models, and
# in it the substream numbered by g.
partition_stream <- function(seed, g, which = 0L, cache = NULL) {
  seed_stream(seed, length(mvmix_families) * length(mvmix_covariances) + which, g, cache)
}

# From the L'Ecuyer-CMRG seed of `seed`, the stream numbered `key` and in it
# the substream numbered g. The streams and substreams on the way are kept
# in cache (NULL: made anew), so that those of a selection's models and
# partitions, which share them, advance from the nearest one made already.
seed_stream <- function(seed, key, g, cache = NULL) {
  # the stream's start and its substreams 1, 2, ... made so far
  name <- paste("substreams", seed, key)
  made <- if (!is.null(cache)) cache[[name]]
  if (is.null(made)) made <- list(stream_start(seed, key, cache))
  if (length(made) <= g) {
    for (i in length(made):g) made[[i + 1L]] <- parallel::nextRNGSubStream(made[[i]])
    if (!is.null(cache)) assign(name, made, envir = cache)
  }
  made[[g + 1L]]
}

stream_start <- function(seed, key, cache) {
  cached(cache, paste("stream start", seed, key), function() {
    if (key > 0L) return(parallel::nextRNGStream(stream_start(seed, key - 1L, cache)))
    preserving_rng(function() {
      set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion",
               sample.kind = "Rejection")
      get(".Random.seed", envir = globalenv(), inherits = FALSE)
    })
  })
}

# The seed that model_stream() derives every model's stream from: one draw
# of the caller's generator.
stream_seed <- function() sample.int(.Machine$integer.max, 1L)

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
