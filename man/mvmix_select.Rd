\name{mvmix_select}
\alias{mvmix_select}
\alias{print.mvmix_select}
\alias{summary.mvmix_select}
\alias{plot.mvmix_select}
\title{Choose a Mixture Model by BIC}
\description{
  Fits every combination of number of components, family and covariance
  structure, serially or on a cluster of R processes, and returns a table of
  the criteria together with the fit of smallest BIC.
}
\usage{
mvmix_select(x, g = 1:6, family = "normal",
             covariance = c("common", "common-diagonal", "unrestricted",
                            "diagonal", "spherical"),
             start = "default", nstart = NULL, maxit = 1000L, tol = NULL,
             initmaxit = NULL, engine = c("accelerated", "classic"), weights = NULL,
             criterion = c("BIC", "ICL", "AIC"), keep_repaired = FALSE,
             parallel = NULL, threads = NULL, progress = interactive(),
             sample_size = NULL, ...)

\method{print}{mvmix_select}(x, digits = max(3L, getOption("digits") - 3L),
      criterion = NULL, ...)
\method{summary}{mvmix_select}(object, ...)
\method{plot}{mvmix_select}(x, criterion = NULL, col = NULL, main = NULL,
     legend_position = "topright", ...)
}
\arguments{
  \item{x}{the data, as for \code{\link{mvmix}}; for the methods, an object
    of class \code{"mvmix_select"}.}
  \item{g}{the numbers of components to try.}
  \item{family}{one or more families (see \code{\link{mvmix}}).}
  \item{covariance}{one or more covariance structures.}
  \item{start, nstart, maxit, tol, initmaxit, engine, weights}{as for
    \code{\link{mvmix}}; \code{start} must name a method.}
  \item{criterion}{the criterion that chooses the best model:
    \code{"BIC"}, \code{"ICL"} or \code{"AIC"} (smaller is better for
    each). For \code{print} and \code{plot}, the criterion shown: by default
    the one that chose the best model.}
  \item{keep_repaired}{whether degenerate fits keep their criteria: fits
    whose scale matrix had to be repaired (singular: collinear variables,
    too few observations in a component) and fits that stopped at a
    numerical failure (status 4: the next iterate's log-likelihood was not
    finite, as when a component collapses); by default they have none
    (\code{NA}) and a warning names them.}
  \item{parallel}{\code{NULL} (serial), a number of local R processes to
    start for the fits, or a cluster made by the \pkg{parallel} package
    (for instance \code{makePSOCKcluster}, which may span several hosts;
    \pkg{mvmix} must be installed on each).}
  \item{threads}{the number of threads of each fit (see
    \code{\link{mvmix}}); on a cluster every worker uses one thread unless
    \code{threads} is given, so that processes times threads do not exceed
    the cores.}
  \item{progress}{show one line, rewritten in place, with the number of
    models fitted of the models in all; \code{FALSE} silences it, by default
    it is shown in interactive sessions only.}
  \item{digits}{the number of significant digits to print.}
  \item{object}{an object of class \code{"mvmix_select"}.}
  \item{col, main, legend_position}{colours of the lines, the title (by
    default naming the criterion) and the position of the legend
    (\code{NULL}: no legend).}
  \item{sample_size}{on large data, the number of rows the default strategy
    searches its starts on (as in \code{mvmix}): on more than
    \code{2 * sample_size} rows every model is searched on the same random
    sample and continued on all rows. \code{NULL} means 50000, \code{Inf}
    all rows; for row shards the size of the sample gathered for the
    starts, \code{NULL} meaning \code{min(n, 10000)}.}
  \item{\dots}{for \code{mvmix_select}, further arguments for row shards
    (none for data in memory); further arguments to the plotting function,
    ignored by \code{print}.}
}
\details{
  Each fit gets its own random-number stream (L'Ecuyer-CMRG, as in
  \pkg{parallel}), derived before any fit starts from one draw of the
  session's generator and the model alone: the stream numbered by the
  family and covariance structure, in it the substream numbered by
  \code{g}. A model's fit therefore depends only on \code{set.seed} and
  the model's own arguments, never on which other models are in the grid,
  and is the same serially and on any cluster; with the accelerated engine
  it is the fit \code{mvmix()} makes of that model after the same
  \code{set.seed}. The session's generator is left in the state that one
  draw gives.

  Serially, on data of at most 4096 rows, the default starting partitions
  of every number of components are made in one call of the library, and
  the default searches of the normal models (their short runs, the runs
  continued and the split-and-merge restarts; also those of the nested
  normal fits of the other families) in another, the models at the same
  time on its threads, and then, family by family, those of the t,
  skew-normal and skew-t models (and of the nested fits of the wider
  families), before the fits are finished one by one (for the table; the
  best model's fit whole); each is the search the model's own fit would
  make, so the fits are the same as when made one at a time.

  A fit that fails has no criteria in the table (\code{NA}), its status and
  the reason in the columns \code{status} and \code{message}, and a warning
  says so; so has a fit with a repaired scale matrix (column
  \code{repaired}) or stopped at a numerical failure unless
  \code{keep_repaired = TRUE}. Where the best model's fit gave warnings
  (collinear variables, no convergence, a parameter at its bound: those
  \code{mvmix} would give, kept in \code{message}), the selection repeats
  them in a warning. BIC is
  \eqn{-2\log L + d\log n} (\eqn{n} the sum of the weights for a weighted
  fit) and ICL is BIC plus twice the entropy of the posterior
  probabilities: smaller is better.

  \code{print} shows the criterion as a table, number of components by
  model, with the families and covariance structures abbreviated (a key
  follows) so that it fits in 80 columns, wrapped in blocks of columns as
  the width requires; the smallest value is starred. \code{summary}
  summarises the best fit; \code{plot} draws the criterion against the
  number of components, one line per family and covariance structure (a
  colour per structure, a line type and symbol per family) with a legend,
  and circles the best model by the criterion shown. Shown by another
  criterion than the one that chose \code{$best}, \code{print} says so.
}
\value{
  An object of class \code{"mvmix_select"}, a list with
  \item{table}{a data frame with one row per model: \code{family},
    \code{covariance}, \code{g}, \code{loglik}, \code{df}, \code{AIC},
    \code{BIC}, \code{ICL}, \code{iterations}, \code{converged},
    \code{status}, \code{message}, \code{repaired}.}
  \item{BIC}{the BIC values as a matrix, number of components by model.}
  \item{best}{the fit (class \code{"mvmix"}) of smallest \code{criterion};
    its \code{call} is the \code{mvmix()} call of that model with the
    selection's data and settings, so \code{update()} refits it (from the
    session's random numbers, not the selection's stream).}
  \item{criterion}{the criterion that chose it.}
  \item{best_model}{its family, covariance structure and number of components.}
  \item{call}{the call.}
}
\seealso{\code{\link{mvmix}}}
\examples{
set.seed(2)
sel <- mvmix_select(faithful, g = 1:3, covariance = c("common", "unrestricted"),
                    progress = FALSE)
sel
sel$best_model
plot(sel)

\donttest{
## the same fits on two local R processes give the same table
set.seed(2)
sel2 <- mvmix_select(faithful, g = 1:3, covariance = c("common", "unrestricted"),
                     parallel = 2, progress = FALSE)
all.equal(sel$table, sel2$table)
}
}
\keyword{cluster}
\keyword{multivariate}
