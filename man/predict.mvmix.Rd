\name{predict.mvmix}
\alias{predict.mvmix}
\alias{fitted.mvmix}
\alias{print.mvmix}
\alias{summary.mvmix}
\alias{print.summary.mvmix}
\alias{logLik.mvmix}
\alias{nobs.mvmix}
\alias{coef.mvmix}
\title{Methods for Fitted Mixtures}
\description{
  Printing, summaries, the log-likelihood, parameters, fitted values and
  prediction for a mixture fitted by \code{\link{mvmix}}.
}
\usage{
\method{predict}{mvmix}(object, newdata, type = c("class", "posterior", "density"),
        log = FALSE, ...)
\method{fitted}{mvmix}(object, type = c("class", "posterior", "density"), ...)
\method{print}{mvmix}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{mvmix}(object, se = NULL, ...)
\method{print}{summary.mvmix}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{logLik}{mvmix}(object, ...)
\method{nobs}{mvmix}(object, ...)
\method{coef}{mvmix}(object, ...)
}
\arguments{
  \item{object, x}{a fit of class \code{"mvmix"} (for
    \code{print.summary.mvmix}, its summary).}
  \item{newdata}{a numeric matrix or data frame with the fit's variables:
    matched by name when all are present (the other columns, of whatever
    type, are left out), otherwise by position, when all columns must be
    numeric (and a warning says so where they are named otherwise than the
    fit's variables); or a numeric vector, a single row for a fit of several
    variables (its values matched by name when they carry the variables'
    names, otherwise by position) and a column of values for a fit of one
    variable. When missing, the data of the fit.}
  \item{type}{\code{"class"}: the most probable component of each row;
    \code{"posterior"}: the matrix of posterior probabilities;
    \code{"density"}: the fitted mixture density at each row.}
  \item{log}{for \code{type = "density"}: return the log-density.}
  \item{se}{for \code{summary}: \code{NULL}, or a bootstrap of the fit
    (\code{\link{mvmix_bootstrap}}) whose standard errors are shown in
    brackets beside the estimates.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{further arguments: for \code{fitted}, passed to
    \code{predict}; otherwise ignored.}
}
\details{
  \code{predict} evaluates the fitted parameters at the new rows: for a fit
  of the default engine with the engine's densities (on the fit's
  standardised scale, so that the density of the data is the fit's own
  likelihood whatever the units), for a classic fit with the library's
  density routines. Both hold the skew-normal density's skew argument
  \eqn{z} (see \code{\link{mvmix}}) at -10, so far in a component's short
  tail, where \eqn{z < -10}, its density is larger than the exact
  \eqn{2\phi_p\Phi(z)} (whose factor \eqn{\Phi(z)} is below
  \eqn{10^{-23}} there).
  \code{fitted} gives the labels and posterior probabilities stored in the fit
  (from its last E-step), and the fitted mixture density at the data. A
  fit of row shards made without \code{collect = TRUE} keeps neither: its
  \code{fitted} labels and posterior probabilities are an error that says
  so (\code{predict(fit, shards)} computes them on the workers).

  \code{logLik} returns an object of class \code{"logLik"} with the number
  of free parameters as \code{df} and the \eqn{n} of the fit's BIC as
  \code{nobs}: the number of observations, or for a weighted fit the total
  weight (see \code{\link{mvmix}}); so \code{AIC()} and \code{BIC()} give
  the fit's own criteria. \code{nobs} gives the number of observations
  (rows) also for a weighted fit, as for R's other weighted fits: the total
  weight need not be a count. \code{print} of a weighted fit gives the
  number of rows with their total weight.
  \code{coef} returns a list of the parameters: \code{prop}, \code{mu},
  \code{sigma} and, for the families that have them, \code{dof} and
  \code{delta}. \code{summary} gives the log-likelihood, the number of
  free parameters, AIC, BIC and ICL (BIC plus twice the entropy of the
  posterior probabilities), and, per component, its proportion, size,
  degrees of freedom and a table of location, skewness and scale matrix by
  variable; with \code{se = boot}, each with its bootstrap standard
  error.

  A prediction whose routine reports a failure (for instance a row with no
  usable component) is an error that names the failure. Parameters that
  are not those of a mixture (an edited fit: a scale matrix that is not
  positive semi-definite, proportions that are not a distribution) are an
  error naming the parameter and the component, as for \code{simulate}.
}
\value{
  \code{predict} and \code{fitted}: an integer vector of labels, a matrix of
  posterior probabilities or a numeric vector of densities. \code{summary}:
  an object of class \code{"summary.mvmix"}. The others as their generics.
}
\seealso{\code{\link{mvmix}}, \code{\link{plot.mvmix}}, \code{\link{simulate.mvmix}}
  to draw data from the fit}
\examples{
set.seed(1)
fit <- mvmix(faithful, g = 2)
new <- data.frame(eruptions = c(2, 3.2, 4.5), waiting = c(50, 68, 85))
predict(fit, new)
predict(fit, new, type = "posterior")
predict(fit, new, type = "density")
head(fitted(fit, type = "posterior"))
logLik(fit)
all.equal(c(AIC(fit), BIC(fit)), c(fit$AIC, fit$BIC))
coef(fit)$mu
summary(fit)
boot <- mvmix_bootstrap(fit, B = 20, progress = FALSE)
summary(fit, se = boot)
}
\keyword{cluster}
