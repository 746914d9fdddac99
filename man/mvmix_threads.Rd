\name{mvmix_threads}
\alias{mvmix_threads}
\title{Number of Threads of the Fitting Routines}
\description{
  Reports or sets the number of threads the library's loops over the
  observations use (densities, posterior probabilities, E- and M-steps,
  prediction). Fits give the same results, bit for bit, whatever the number.
}
\usage{
mvmix_threads(threads = NULL)
}
\arguments{
  \item{threads}{\code{NULL} to report the number in force, or a whole
    number: the number of threads of later calls, \code{0} for the default.}
}
\details{
  The default is the number of CPUs this process may run on (its CPU
  affinity), capped by the environment variables \code{OMP_THREAD_LIMIT} and
  \code{MVMIX_THREADS} where they are set. The worker threads are started by
  the first call that uses them and kept for later calls. Small samples (a
  few thousand observations or fewer) are processed on one thread.

  \code{\link{mvmix}} and \code{\link{mvmix_select}} take the number of
  threads for one call from their \code{threads} argument or, when it is not
  given, from \code{getOption("mvmix.threads")}.
}
\value{
  With \code{threads = NULL}, the number of threads in force. Otherwise the
  number in force before the call, invisibly.
}
\examples{
mvmix_threads()              # the number in force
old <- mvmix_threads(1)      # one thread from now on
mvmix_threads()
mvmix_threads(old)           # back to the previous number
}
