\name{plot.mvmix}
\alias{plot.mvmix}
\title{Plot a Fitted Mixture}
\description{
  The data coloured by cluster with the fitted density, the uncertainty of
  each observation's classification, or the trace of the log-likelihood
  over the EM iterations.
}
\usage{
\method{plot}{mvmix}(x, what = c("classification", "uncertainty", "loglik"), col = NULL,
     pch = NULL, ngrid = 100L, main = NULL, ...)
}
\arguments{
  \item{x}{a fit of class \code{"mvmix"}.}
  \item{what}{\code{"classification"}: with one variable, a histogram with
    the fitted mixture density and its weighted components; with two, a
    scatter plot coloured by cluster with contours of the fitted density;
    with more, a pairs plot coloured by cluster with, in every panel, the
    contours of each component's bivariate density in the component's
    colour. \code{"uncertainty"}: one minus each observation's largest
    posterior probability, against the variable (one variable) or as the
    size of its symbol in the scatter or pairs plot (more).
    \code{"loglik"}: the log-likelihood at every EM iteration.}
  \item{col, pch}{colours and plotting symbols of the clusters.}
  \item{ngrid}{the number of grid points per axis for the density (a whole
    number of at least 2).}
  \item{main}{the title.}
  \item{\dots}{further graphical arguments, passed to the plotting function
    (\code{plot}, \code{hist} or \code{pairs}); those the plot sets itself,
    such as \code{xlab}, \code{ylab}, \code{ylim}, \code{type},
    \code{breaks} or \code{labels}, are replaced by the ones given.}
}
\details{
  With two variables the contours are drawn at the 5, 25, 50, 75 and 95 per
  cent quantiles of the fitted density at the observations. In the pairs
  plot each component's contours are its family's own bivariate margin: for
  the normal and t families a normal or t density with the sub-vector of
  locations and the sub-matrix of the scale matrix; for the skew families,
  whose component is \eqn{\mu + \delta |U_0| + e} with
  \eqn{e \sim N(0, \Sigma)} (divided by \eqn{\sqrt{W}} for the skew-t),
  again a skew-normal or skew-t density with the sub-vectors of
  \eqn{\mu} and \eqn{\delta} and the sub-matrix of \eqn{\Sigma}, so the
  contours are skewed where the fit is. They are drawn at 5, 25 and 60 per
  cent of the margin's largest value on the grid. Axes are labelled by the
  variables' names. For the criterion plot of a model selection see
  \code{\link{mvmix_select}}.
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{mvmix}}}
\examples{
set.seed(1)
fit <- mvmix(faithful, g = 2)
plot(fit)
plot(fit, what = "loglik")
plot(fit, what = "uncertainty")
fit3 <- mvmix(iris[, 1:4], g = 3, family = "skew-normal", nstart = 2)
plot(fit3)
plot(mvmix(faithful$waiting, g = 2))
}
\keyword{hplot}
