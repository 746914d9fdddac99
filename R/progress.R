# Progress lines and interrupts. A fit that has run for more than
# progress_delay seconds shows one line, rewritten in place, with the
# current start, iteration, log-likelihood, its last change and the elapsed
# time; the engine calls the ticker's callback on the calling thread at
# most every quarter of a second. A selection shows models done of models
# in all. Nothing here prints unless the caller asked for progress.

progress_delay <- 2

elapsed_since <- function(t0) (proc.time()[["elapsed"]] - t0)

# The ticker of one fit. shift turns the engine's standardised
# log-likelihood into the user's. With show = FALSE every part is a no-op
# and the engine is given no callback.
progress_ticker <- function(show, shift = 0) {
  if (!isTRUE(show))
    return(list(label = function(text, done = 0L) invisible(NULL),
                advance = function(done) invisible(NULL), callback = NULL,
                close = function() invisible(NULL)))
  t0 <- proc.time()[["elapsed"]]
  state <- new.env(parent = emptyenv())
  state$label <- ""
  state$done <- 0L
  state$width <- 0L
  state$shown <- FALSE
  write_line <- function(text) {
    pad <- max(0L, state$width - nchar(text))
    cat("\r", text, strrep(" ", pad), sep = "")
    utils::flush.console()
    state$width <- nchar(text)
    state$shown <- TRUE
  }
  callback <- function(iteration, loglik, change, seconds) {
    t <- elapsed_since(t0)
    if (t < progress_delay) return(invisible(NULL))
    write_line(sprintf("%s, iteration %d, log-likelihood %s (last change %s), %.1f s",
                       state$label, state$done + as.integer(iteration),
                       format(loglik + shift, digits = 10L),
                       format(change, digits = 3L), t))
    invisible(NULL)
  }
  # text names the run; done counts the iterations it made before this call
  # (advance: the same count for a run continued under its label)
  list(label = function(text, done = 0L) {
         state$label <- text
         state$done <- as.integer(done)
       },
       advance = function(done) state$done <- as.integer(done),
       callback = callback,
       close = function() if (state$shown) cat("\n"))
}

# The counter of a selection: "models done of models in all".
progress_counter <- function(show, total) {
  if (!isTRUE(show))
    return(list(step = function(done) invisible(NULL), close = function() invisible(NULL)))
  shown <- FALSE
  list(step = function(done) {
         cat(sprintf("\rmodels fitted: %d of %d", as.integer(done), as.integer(total)))
         utils::flush.console()
         shown <<- TRUE
       },
       close = function() if (shown) cat("\n"))
}

# The engine returns status 2 when the user interrupted it (the engine
# itself returns through its normal path, having released everything).
# This signals the condition R signals for an interrupt, so that
# tryCatch(..., interrupt = ) catches it; with no handler, the abort
# restart returns to the top level as an interrupt does.
signal_interrupt <- function() {
  cond <- structure(class = c("interrupt", "condition"),
                    list(message = "the fit was interrupted", call = NULL))
  signalCondition(cond)
  invokeRestart("abort")
}
