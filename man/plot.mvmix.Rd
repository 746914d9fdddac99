\name{plot.mvmix}
\alias{plot.mvmix}
\title{Plot a Fitted Mixture}
\description{
  The data coloured by cluster with the fitted density, or the trace of the
  log-likelihood over the EM iterations.
}
\usage{
\method{plot}{mvmix}(x, what = c("classification", "loglik"), col = NULL,
     pch = NULL, ngrid = 100L, main = NULL, ...)
}
\arguments{
  \item{x}{a fit of class \code{"mvmix"}.}
  \item{what}{\code{"classification"}: with one variable, a histogram with
    the fitted mixture density and its weighted components; with two, a
    scatter plot coloured by cluster with contours of the fitted density;
    with more, a pairs plot coloured by cluster. \code{"loglik"}: the
    log-likelihood at every EM iteration.}
  \item{col, pch}{colours and plotting symbols of the clusters.}
  \item{ngrid}{the number of grid points per axis for the density.}
  \item{main}{the title.}
  \item{\dots}{further graphical arguments.}
}
\details{
  The contours are drawn at the 5, 25, 50, 75 and 95 per cent quantiles of
  the fitted density at the observations. For the BIC plot of a model
  selection see \code{\link{mvmix_select}}.
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{mvmix}}}
\examples{
set.seed(1)
fit <- mvmix(faithful, g = 2)
plot(fit)
plot(fit, what = "loglik")
plot(mvmix(faithful$waiting, g = 2))
}
\keyword{hplot}
