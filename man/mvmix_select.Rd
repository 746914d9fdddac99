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
             start = "kmeans", nstart = 5L, maxit = 1000L, tol = 1e-6,
             initmaxit = 10L, parallel = NULL, progress = interactive())

\method{print}{mvmix_select}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{mvmix_select}(object, ...)
\method{plot}{mvmix_select}(x, col = NULL, main = "BIC by number of components",
     legend_position = "topright", ...)
}
\arguments{
  \item{x}{the data, as for \code{\link{mvmix}}; for the methods, an object
    of class \code{"mvmix_select"}.}
  \item{g}{the numbers of components to try.}
  \item{family}{one or more families (see \code{\link{mvmix}}).}
  \item{covariance}{one or more covariance structures.}
  \item{start, nstart, maxit, tol, initmaxit}{as for \code{\link{mvmix}};
    \code{start} must name a method.}
  \item{parallel}{\code{NULL} (serial), a number of local R processes to
    start for the fits, or a cluster made by the \pkg{parallel} package
    (for instance \code{makePSOCKcluster}, which may span several hosts;
    \pkg{mvmix} must be installed on each).}
  \item{progress}{show a progress bar (when there are more than three fits
    and the session is interactive).}
  \item{digits}{the number of significant digits to print.}
  \item{object}{an object of class \code{"mvmix_select"}.}
  \item{col, main, legend_position}{colours of the lines, the title and the
    position of the legend.}
  \item{\dots}{further arguments to the plotting function, ignored by
    \code{print}.}
}
\details{
  Each fit gets its own random-number stream (L'Ecuyer-CMRG, as in
  \pkg{parallel}), derived before any fit starts from one draw of the
  session's generator. The results therefore depend only on \code{set.seed}
  and the arguments, and are the same serially and on any cluster. The
  session's generator is left in the state that one draw gives.

  A fit that fails has no criteria in the table (\code{NA}), its status and
  the reason in the columns \code{status} and \code{message}, and a warning
  says so. BIC is \eqn{-2\log L + d\log n}: smaller is better.

  \code{summary} summarises the best fit; \code{plot} draws BIC against the
  number of components, one line per family and covariance structure, and
  circles the best model.
}
\value{
  An object of class \code{"mvmix_select"}, a list with
  \item{table}{a data frame with one row per model: \code{family},
    \code{covariance}, \code{g}, \code{loglik}, \code{df}, \code{AIC},
    \code{BIC}, \code{iterations}, \code{converged}, \code{status},
    \code{message}.}
  \item{BIC}{the BIC values as a matrix, number of components by model.}
  \item{best}{the fit (class \code{"mvmix"}) of smallest BIC.}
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
