\name{mvmix_shards}
\alias{mvmix_shards}
\alias{mvmix_shards_release}
\alias{print.mvmix_shards}
\title{Row Shards on the Workers of a Cluster}
\description{
  Holds a data set by rows on the workers of a \pkg{parallel} cluster, one
  shard per worker, so that \code{\link{mvmix}}, \code{\link{mvmix_select}}
  and \code{predict} fit and classify with the rows staying where they are.
  The shards are split from a matrix in this session, or each worker reads
  its own files, so that no process needs to hold all the rows.
}
\usage{
mvmix_shards(cluster, x = NULL, files = NULL, sizes = NULL, read = NULL,
             threads = NULL, ...)

mvmix_shards_release(shards)

\method{print}{mvmix_shards}(x, ...)
}
\arguments{
  \item{cluster}{a cluster made by the \pkg{parallel} package: for instance
    \code{makePSOCKcluster(4)} (local processes),
    \code{makePSOCKcluster(c("node1", "node2"))} (other hosts, reached by
    \command{ssh}) or an MPI cluster (see Details). \pkg{mvmix} must be
    installed on every worker; the library paths of this session are added
    to a worker's own where it cannot load the package as it stands.}
  \item{x}{the data, as for \code{\link{mvmix}}: split by rows into
    contiguous blocks, block \eqn{k} to worker \eqn{k}. For the print
    method, a \code{"mvmix_shards"} object.}
  \item{files}{instead of \code{x}: the files the workers read. A character
    vector is split in order into contiguous groups, one group per worker
    (one file per worker on the first workers when there are fewer files
    than workers); a list gives worker \eqn{k} the files of element \eqn{k}.
    The names must be valid on the workers' hosts. Files ending in
    \file{.rds} (any case) are read with \code{readRDS} (a numeric matrix
    or data frame), the others with \code{utils::read.csv}.}
  \item{sizes}{rows per shard for \code{x}: at most \code{length(cluster)}
    whole numbers adding up to \code{nrow(x)}. By default the blocks differ
    in size by at most one row (the first blocks take the extra rows).}
  \item{read}{a function of a file name (and the arguments in \code{...})
    returning a numeric matrix or data frame, in place of the default
    readers; it is sent to the workers.}
  \item{threads}{the number of threads of each worker's loops (see
    \code{\link{mvmix_threads}}); \code{NULL} leaves the workers' own
    setting (all the CPUs a worker may use). With several workers on one
    host, give each \code{1} or its share of the cores.}
  \item{\dots}{for \code{mvmix_shards}, further arguments to
    \code{read.csv} or \code{read}; ignored by \code{print}.}
  \item{shards}{a \code{"mvmix_shards"} object.}
}
\details{
  Every shard is checked on its worker before anything is fitted: each file
  (or block) must be a numeric matrix or data frame, every file of every
  shard must have the same columns in the same order (by name; a matrix
  without column names has \code{V1, V2, \dots}), and no value may be
  missing or infinite. A bad shard is an error naming the shard, the file
  and the first bad row and column; nothing is left on the workers.

  The workers then standardise their rows in place with the mean and
  standard deviation (divisor \eqn{n}) of every variable over the whole
  data, computed from the shards' sums in two passes (column sums, then
  squared deviations from the overall means), exactly as \code{mvmix}
  standardises data in memory. The rows are kept in an environment inside
  the \pkg{mvmix} namespace of each worker (not in its global environment),
  under the key of the shards object, until \code{mvmix_shards_release}.

  \strong{Fitting.} \code{mvmix(shards, g, ...)} takes the arguments of
  \code{\link{mvmix}} (not \code{weights}, not \code{engine = "classic"},
  not a label vector as \code{start}) and two of its own:
  \describe{
    \item{\code{sample_size}}{(default \code{min(n, 10000)}) the number of
      rows drawn at random for the starts: row numbers are drawn over the
      whole data, so the same seed gives the same sample however the rows
      are split. The sample is fitted in this session by the default
      strategy of \code{mvmix}, and its best fit starts the whole data.}
    \item{\code{collect}}{(default \code{FALSE}) bring the posterior
      probabilities and labels into the fit.}
  }
  A fitted \code{"mvmix"} object as \code{start} starts the whole data
  directly; from the same start the sharded fit takes the same iterations to
  the same parameters as \code{mvmix(x, ...)} in memory, up to rounding.
  Each EM step sends the parameters (\eqn{O(g p^2)} numbers) to every
  worker, which returns the E-step's sufficient statistics of its rows; the
  M-step adds them in shard order. Without \code{collect} the fit has no
  \code{posterior} or \code{classification} (\code{fitted} labels and
  posterior probabilities are an error that says so); its \code{sizes} are the
  component sizes counted on the workers, and \code{print}, \code{summary},
  \code{logLik}, \code{AIC}, \code{BIC} work as for any fit.
  \code{threads} sets the workers' threads for the fit.
  \code{mvmix_select(shards, ...)} fits every model in turn on the shards.

  \strong{Prediction.} \code{predict(fit, shards, type, log, gather = FALSE)}
  computes labels, posterior probabilities or densities on the workers for
  any fit with the shards' variables, and returns a list with one element
  per shard, or with \code{gather = TRUE} the rows bound in shard order.
  The fit's variables are taken from the shards' columns as
  \code{predict} takes them from data in memory: by name where the shards
  have every one of them (in any order; other columns are left out),
  otherwise by position where the shards have as many columns as the fit
  has variables.

  \strong{Faults.} A worker whose process ends, whose request fails, or
  which does not answer within \code{getOption("mvmix.shard_timeout")}
  seconds (default 300, for one request such as one E-step over its rows)
  ends the fit with an error naming the worker, its shard, host and process.
  A closed connection is noticed at once. The other workers are interrupted
  (local ones receive \code{SIGINT}; \code{tools::pskill}) and brought back
  in step, so the cluster stays usable; shards with a dead worker must be
  made again. An interrupt of this session likewise interrupts the local
  workers' work. Remote workers cannot be signalled: they finish the request
  in hand (one E-step) and their late replies are dropped.

  For the timeout, dead-connection checks and interrupts the master waits on
  the workers' sockets (PSOCK clusters). With other kinds of clusters, such
  as an MPI cluster from \pkg{snow}'s \code{makeMPIcluster} (or
  \code{parallel::makeCluster(type = "MPI")} with \pkg{Rmpi}), the same
  code runs through \pkg{parallel}'s own blocking send and receive, without
  the timeout.
}
\value{
  \code{mvmix_shards}: an object of class \code{"mvmix_shards"}, a list with
  the \code{cluster}, the \code{workers} holding the shards, \code{rows} per
  shard, \code{n}, \code{p}, the column \code{names}, the \code{files} per
  shard (or \code{NULL}), the \code{scaling} (\code{center}, \code{scale},
  \code{total}), the workers' \code{host} and \code{pid}, their
  \code{threads}, the \code{key} under which the workers keep the rows, and
  the state of the connections. \code{mvmix_shards_release} returns its
  argument invisibly, after the workers have dropped the rows; the shards
  (and every copy of them) then print as released, and a fit or prediction
  on them is an error saying so. Releasing them again does nothing. Workers
  that cannot be reached (the cluster was stopped, or a process ended)
  hold no rows any more: the shards are released all the same, with a
  warning naming those workers.
}
\seealso{\code{\link{mvmix}}, \code{\link{mvmix_select}},
  \code{\link[parallel]{makePSOCKcluster}}.}
\examples{
cl <- parallel::makePSOCKcluster(2)
shards <- mvmix_shards(cl, faithful)
shards
set.seed(1)
fit <- mvmix(shards, 2)                  # the rows stay on the workers
fit
lapply(predict(fit, shards), table)      # labels computed on the workers
mvmix_shards_release(shards)
parallel::stopCluster(cl)
}
