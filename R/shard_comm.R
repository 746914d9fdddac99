# Requests from the master to the workers that hold shards, and their replies.
# The messages are those of the parallel package's workers (an EXEC message
# carrying a function and its arguments; a VALUE message back), written to
# and read from each node's connection directly, so that the master can wait
# on all the workers at once with socketSelect(): a worker whose connection
# closes is noticed at once, one that stops answering after
# getOption("mvmix.shard_timeout") seconds. Every request carries a tag; a
# reply with another tag (to a request that was given up) is dropped.
# Clusters whose nodes are not sockets (MPI) are served by parallel's own
# blocking send and receive, without the timeout.

# Seconds a worker may take for one request (an E-step over its rows, say).
shard_timeout <- function() {
  t <- getOption("mvmix.shard_timeout", 300)
  if (!is.numeric(t) || length(t) != 1L || is.na(t) || t <= 0)
    stop("option 'mvmix.shard_timeout' must be a positive number of seconds", call. = FALSE)
  as.double(t)
}

# Seconds the workers get to settle after a request is given up (interrupt,
# error, timeout) before they are left to themselves.
shard_grace <- function() {
  t <- getOption("mvmix.shard_grace", 3)
  if (!is.numeric(t) || length(t) != 1L || is.na(t) || t <= 0) 3 else as.double(t)
}

node_is_socket <- function(node) inherits(node, c("SOCKnode", "SOCK0node"))

# Writes one message to a node; returns the bytes written.
send_message <- function(node, msg) {
  if (node_is_socket(node)) {
    bytes <- serialize(msg, NULL, xdr = !inherits(node, "SOCK0node"))
    writeBin(bytes, node$con)
    return(length(bytes))
  }
  node_method("sendData", node)(node, msg)
  length(serialize(msg, NULL))
}

receive_message <- function(node) {
  if (node_is_socket(node)) unserialize(node$con)
  else node_method("recvData", node)(node)
}

# The send or receive method of a node that is not a socket: parallel's, or
# that of snow for the MPI nodes snow makes.
node_method <- function(what, node) {
  for (ns in c("parallel", "snow")) {
    if (!requireNamespace(ns, quietly = TRUE)) next
    f <- utils::getS3method(what, class(node)[1L], optional = TRUE, envir = asNamespace(ns))
    if (!is.null(f)) return(f)
  }
  stop(sprintf("cannot talk to a cluster node of class \"%s\"", class(node)[1L]), call. = FALSE)
}

# Bytes of a message as it travelled.
message_bytes <- function(node, msg) {
  length(serialize(msg, NULL, xdr = !inherits(node, "SOCK0node")))
}

# Who a shard's worker is, for messages.
shard_worker_label <- function(shards, k) {
  w <- shards$workers[k]
  sprintf("worker %d (shard %d%s, host %s, pid %d)", w, k,
          if (!is.null(shards$files)) sprintf(", file%s %s",
                                              if (length(shards$files[[k]]) > 1L) "s" else "",
                                              paste0("'", shards$files[[k]], "'", collapse = ", "))
          else "",
          shards$host[k], shards$pid[k])
}

shard_is_local <- function(shards, k) {
  identical(shards$host[k], Sys.info()[["nodename"]]) && !is.na(shards$pid[k])
}

# Sends `op` to the workers of the shards `which`, with args (the same for
# every shard) or shard_args (a list by shard number), and waits for all of
# them. Returns the replies as a list indexed by shard number. A worker that
# dies, fails or does not answer in time ends the request with an error
# naming it; the other workers are interrupted (local ones) and brought back
# in step before the error is raised, as they are after an interrupt of the
# master.
shard_request <- function(shards, op, args = list(), which = seq_along(shards$rows),
                          shard_args = NULL, what = op, timeout = shard_timeout()) {
  state <- shards$state
  cl <- shards$cluster
  shard_check_alive(shards, which)
  owed <- which[state$owed[which]]
  if (length(owed)) shard_resync(shards, owed)
  still <- which[state$owed[which]]
  if (length(still))
    stop(sprintf("%s is still busy with an earlier request that was given up", 
                 shard_worker_label(shards, still[1L])), call. = FALSE)
  tag <- state$tag <- state$tag + 1L
  fun <- shard_entry()
  values <- vector("list", length(shards$rows))
  pending <- integer(0)
  done <- FALSE
  on.exit(if (!done) shard_abandon(shards, pending))
  for (k in which) {
    a <- if (is.null(shard_args)) args else shard_args[[k]]
    msg <- list(type = "EXEC", tag = NULL,
                data = list(fun = fun, args = list(op, shards$key, a), return = TRUE,
                            tag = tag))
    pending <- c(pending, k)
    bytes <- tryCatch(send_message(cl[[shards$workers[k]]], msg), error = function(e) e)
    if (inherits(bytes, "error")) {
      state$dead[k] <- TRUE
      pending <- setdiff(pending, k)
      stop(sprintf("%s cannot be reached (%s): its process has ended or its connection is closed",
                   shard_worker_label(shards, k), what), call. = FALSE)
    }
    state$sent <- state$sent + bytes
  }
  deadline <- proc.time()[["elapsed"]] + timeout
  while (length(pending)) {
    ready <- shard_wait(shards, pending, deadline)
    if (!length(ready)) {
      state$timeouts <- state$timeouts + 1L
      stop(sprintf("%s did not answer within %s seconds (%s); see options(mvmix.shard_timeout)",
                   shard_worker_label(shards, pending[1L]), format(timeout), what),
           call. = FALSE)
    }
    for (k in ready) {
      node <- cl[[shards$workers[k]]]
      msg <- tryCatch(receive_message(node), error = function(e) e)
      if (inherits(msg, "error")) {
        state$dead[k] <- TRUE
        pending <- setdiff(pending, k)
        stop(sprintf("%s died during the request (%s): its connection closed",
                     shard_worker_label(shards, k), what), call. = FALSE)
      }
      state$received <- state$received + message_bytes(node, msg)
      if (!identical(msg$tag, tag)) next
      pending <- setdiff(pending, k)
      if (!isTRUE(msg$success))
        stop(sprintf("%s failed (%s): %s", shard_worker_label(shards, k), what,
                     paste(unclass(msg$value), collapse = " ")), call. = FALSE)
      values[k] <- list(msg$value)
    }
  }
  done <- TRUE
  values
}

# The shards among `pending` whose workers have something to read (a reply
# or a closed connection), waiting at most until the deadline, in slices
# short enough that an interrupt of the master is taken at once. Without
# sockets: the first pending shard, read with parallel's blocking receive.
shard_wait <- function(shards, pending, deadline) {
  cl <- shards$cluster
  nodes <- lapply(pending, function(k) cl[[shards$workers[k]]])
  if (!all(vapply(nodes, node_is_socket, TRUE))) return(pending[1L])
  cons <- lapply(nodes, function(node) node$con)
  repeat {
    left <- deadline - proc.time()[["elapsed"]]
    if (left <= 0) return(integer(0))
    ready <- socketSelect(cons, timeout = min(left, 0.25))
    if (any(ready)) return(pending[ready])
  }
}

# Requests go only to shards whose rows are held: not after
# mvmix_shards_release(), not to a dead worker.
shard_check_alive <- function(shards, which) {
  if (isTRUE(shards$state$released))
    stop("the shards were released (mvmix_shards_release()): make them again with mvmix_shards()",
         call. = FALSE)
  dead <- which[shards$state$dead[which]]
  if (length(dead))
    stop(sprintf("%s has died; make the shards again on a working cluster",
                 shard_worker_label(shards, dead[1L])), call. = FALSE)
}

# After a request was given up: the workers still working on it are
# interrupted (local workers get SIGINT: the engine's E-step and R's own
# loops check for it) and brought back in step. Remote workers cannot be
# signalled; they finish their piece and their late replies are dropped.
shard_abandon <- function(shards, pending) {
  state <- shards$state
  pending <- pending[!state$dead[pending]]
  if (!length(pending)) return(invisible())
  state$owed[pending] <- TRUE
  for (k in pending)
    if (shard_is_local(shards, k)) tools::pskill(shards$pid[k], tools::SIGINT)
  shard_resync(shards, pending)
  invisible()
}

# Sends a ping to each of the shards `which` and reads their connections
# until the ping comes back (dropping late replies), for at most the grace
# period; shards whose worker answers are in step again. A ping lost to an
# interrupt that arrived while the worker was idle is sent once more.
shard_resync <- function(shards, which, grace = shard_grace()) {
  state <- shards$state
  cl <- shards$cluster
  fun <- shard_entry()
  deadline <- proc.time()[["elapsed"]] + grace
  for (attempt in 1:2) {
    which <- which[state$owed[which] & !state$dead[which]]
    if (!length(which)) break
    if (attempt == 1L) Sys.sleep(0.05)
    tags <- integer(length(shards$rows))
    for (k in which) {
      tags[k] <- state$tag <- state$tag + 1L
      msg <- list(type = "EXEC", tag = NULL,
                  data = list(fun = fun, args = list("ping", shards$key, list()),
                              return = TRUE, tag = tags[k]))
      ok <- tryCatch({
        state$sent <- state$sent + send_message(cl[[shards$workers[k]]], msg)
        TRUE
      }, error = function(e) FALSE)
      if (!ok) state$dead[k] <- TRUE
    }
    waiting <- which[!state$dead[which]]
    slice <- if (attempt == 1L) (deadline - proc.time()[["elapsed"]]) / 2
             else deadline - proc.time()[["elapsed"]]
    until <- proc.time()[["elapsed"]] + max(slice, 0.1)
    while (length(waiting)) {
      ready <- shard_wait(shards, waiting, until)
      if (!length(ready)) break
      for (k in ready) {
        msg <- tryCatch(receive_message(cl[[shards$workers[k]]]), error = function(e) NULL)
        if (is.null(msg)) {
          state$dead[k] <- TRUE
          waiting <- setdiff(waiting, k)
        } else if (identical(msg$tag, tags[k])) {
          state$owed[k] <- FALSE
          waiting <- setdiff(waiting, k)
        }
      }
    }
  }
  invisible(!state$owed[which])
}

# The byte counters of the shards' connections (master to workers and back).
shard_traffic <- function(shards) {
  c(sent = shards$state$sent, received = shards$state$received)
}
