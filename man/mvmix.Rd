\name{mvmix}
\alias{mvmix}
\title{Fit a Finite Mixture of Multivariate Normal, t, Skew-Normal or Skew-t Distributions}
\description{
  Fits a mixture of \code{g} components of one family by the EM algorithm,
  from one or several starting partitions, and keeps the fit with the largest
  log-likelihood.
}
\usage{
mvmix(x, g, family = "normal", covariance = "unrestricted", start = "kmeans",
      nstart = 5L, maxit = 1000L, tol = 1e-6, initmaxit = 10L,
      progress = interactive())
}
\arguments{
  \item{x}{a numeric matrix or data frame, one row per observation (a numeric
    vector is taken as one variable). Missing and infinite values are not
    allowed.}
  \item{g}{the number of components, a whole number with \code{1 <= g < nrow(x)}.}
  \item{family}{the component family: \code{"normal"}, \code{"t"},
    \code{"skew-normal"} or \code{"skew-t"}.}
  \item{covariance}{the structure of the scale matrices:
    \code{"common"} (one full matrix shared by all components),
    \code{"common-diagonal"} (one shared diagonal matrix),
    \code{"unrestricted"} (a full matrix per component),
    \code{"diagonal"} (a diagonal matrix per component) or
    \code{"spherical"} (a multiple of the identity per component).}
  \item{start}{how to form the starting partition: \code{"kmeans"}
    (k-means from random centres), \code{"hclust"} (Ward's hierarchical
    clustering, deterministic) or \code{"random"} (each observation joins the
    nearest of \code{g} observations drawn at random); all three work on the
    standardised variables. Alternatively a vector of labels \code{1..g}, one
    per observation.}
  \item{nstart}{the number of starts for \code{"kmeans"} and \code{"random"};
    each is fitted and the fit with the largest log-likelihood is kept.
    Ignored for \code{"hclust"} and for a given partition.}
  \item{maxit}{the iteration limit of the EM algorithm. Convergence is tested
    from the 20th iteration on, so \code{maxit <= 20} always ends at the limit.}
  \item{tol}{the relative tolerance: the EM algorithm stops when the
    log-likelihood has changed by less than \code{tol} relative to both the
    previous iteration and the iteration ten before.}
  \item{initmaxit}{the number of E- and M-steps made from the starting
    partition before the EM iterations are counted (for the skew-t family
    with the degrees of freedom held at 4).}
  \item{progress}{show a progress bar over the starts (when there are more
    than three and the session is interactive).}
}
\details{
  The t components have degrees of freedom \code{dof}. The skew-normal
  component density is \eqn{2\,\phi_p(y; \mu, \Omega)\,\Phi(z)} with
  \eqn{\Omega = \Sigma + \delta\delta^T} and
  \eqn{z = \delta^T\Omega^{-1}(y - \mu) / \sqrt{1 - \delta^T\Omega^{-1}\delta}};
  the skew-t replaces the normal parts by t parts with \code{dof} degrees of
  freedom. Here \eqn{\mu} is \code{mu}, \eqn{\Sigma} is \code{sigma} and
  \eqn{\delta} is \code{delta}.

  A start whose fit fails (the routine reports a failure status) is dropped
  with a warning; when every start fails, \code{mvmix} stops with an error
  that names the failure. A fit that reaches \code{maxit} is returned with a
  warning and \code{converged = FALSE}. Random starts follow R's random
  number generator, so \code{set.seed} makes a fit reproducible.

  The number of free parameters counts the locations, the \code{g - 1} free
  proportions, the scale parameters of the covariance structure, and the
  degrees of freedom and skewness vectors of the family. AIC and BIC are
  \eqn{-2\log L + 2d} and \eqn{-2\log L + d\log n}; smaller is better.
  \code{loglik} is the log-likelihood of the last E-step, that is of the
  parameters before the final M-step, and \code{posterior} comes from the
  same E-step.
}
\value{
  An object of class \code{"mvmix"}, a list with
  \item{family, covariance, g, n, p}{the model and the size of the data.}
  \item{prop}{the mixing proportions (length \code{g}).}
  \item{mu}{the locations, a \code{p} by \code{g} matrix.}
  \item{sigma}{the scale matrices, a \code{p} by \code{p} by \code{g} array.}
  \item{dof}{the degrees of freedom (t and skew-t), otherwise \code{NULL}.}
  \item{delta}{the skewness vectors, a \code{p} by \code{g} matrix
    (skew families), otherwise \code{NULL}.}
  \item{posterior}{the \code{n} by \code{g} matrix of posterior probabilities.}
  \item{classification}{the most probable component of each observation.}
  \item{loglik, loglik_trace}{the log-likelihood and its value at every
    iteration.}
  \item{df, AIC, BIC}{the number of free parameters and the criteria.}
  \item{iterations, converged}{the number of EM iterations and whether the
    convergence test was met.}
  \item{status, status_message}{the status code of the fit (0 converged,
    1 iteration limit reached) and its meaning in words.}
  \item{start}{the start method, the number of starts and the log-likelihood
    and status of each.}
  \item{control, call, data}{the iteration settings, the call and the data
    as a matrix.}
  Parameters are named by the data's column names and the component numbers.
}
\seealso{
  \code{\link{mvmix_select}} to choose the number of components, family and
  covariance structure; \code{\link{predict.mvmix}} and the other methods;
  \code{\link{plot.mvmix}}.
}
\examples{
set.seed(1)
fit <- mvmix(faithful, g = 2)
fit
table(fit$classification)
summary(fit)
c(AIC(fit), BIC(fit))
plot(fit)

## a skew-t mixture of two variables of the Australian athletes data
if (requireNamespace("sn", quietly = TRUE)) {
  data(ais, package = "sn")
  st <- mvmix(ais[, c("BMI", "Bfat")], g = 2, family = "skew-t", nstart = 2,
              maxit = 3000)
  print(coef(st)$delta)
  table(st$classification, ais$sex)
}
}
\keyword{cluster}
\keyword{multivariate}
