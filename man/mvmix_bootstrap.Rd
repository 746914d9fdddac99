\name{mvmix_bootstrap}
\alias{mvmix_bootstrap}
\alias{print.mvmix_bootstrap}
\title{Bootstrap Standard Errors of a Fitted Mixture}
\description{
  Refits the model on resampled data, from the fitted mixture's parameters
  or from the rows of the data, and gives standard errors and percentile
  intervals of the proportions, locations, scale matrices, skewness and
  degrees of freedom, with every refit's components matched to the
  original fit's.
}
\usage{
mvmix_bootstrap(fit, B = 100, type = c("parametric", "nonparametric"),
                level = 0.95, parallel = NULL, progress = interactive())

\method{print}{mvmix_bootstrap}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{fit}{a fit of class \code{"mvmix"}.}
  \item{B}{the number of bootstrap replicates: a whole number of at least
    2, since a standard error is the standard deviation over the
    replicates (and at least two refits must succeed). The Monte Carlo
    error of a standard error is about \eqn{1/\sqrt{2B}} of it: 7\% at
    the default 100.}
  \item{type}{\code{"parametric"}: each replicate is \eqn{n} observations
    simulated from the fitted mixture; \code{"nonparametric"}: \eqn{n} rows
    of the data drawn with replacement.}
  \item{level}{the coverage of the percentile intervals.}
  \item{parallel}{\code{NULL} (serial), a number of local R processes, or
    a cluster made by the \pkg{parallel} package, as for
    \code{\link{mvmix_select}}; on a cluster every refit uses one thread.}
  \item{progress}{show a progress bar (in interactive sessions).}
  \item{x}{an object of class \code{"mvmix_bootstrap"}.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{ignored.}
}
\details{
  The parametric replicates are drawn from the fitted parameters (as by
  \code{\link{simulate.mvmix}}): a
  component's observation is \eqn{\mu + e} with \eqn{e \sim N(0, \Sigma)}
  (normal), \eqn{\mu + e / \sqrt{W}} with \eqn{W \sim
  \mathrm{Gamma}(\nu/2, \mathrm{rate} = \nu/2)} (t), \eqn{\mu + \delta |U_0| + e} with
  \eqn{U_0} standard normal (skew-normal), and \eqn{\mu + (\delta |U_0| +
  e) / \sqrt{W}} (skew-t).

  Every replicate is refitted with the same family, covariance structure,
  number of components and controls as the fit, from one start: the
  original fit, or where \code{\link{mvmix}} does not accept that start
  or the refit from it fails, the replicate's labels (the component each
  simulated observation came from, or each resampled row's cluster); the
  element \code{start} of the result counts the refits of each start. A refit's components are matched
  to the original ones by the one-to-one assignment that maximises the
  agreement of the two fits' posterior probabilities on the replicate's
  data, \eqn{\sum_i \tau_{ik} \tau'_{ij}} (the Hungarian algorithm), so
  that label switching does not inflate the errors.

  For a weighted fit with whole-number weights (counts of identical rows) a
  replicate is one of the data with every row repeated as often as its
  weight says: \eqn{N = \sum_i w_i} observations drawn with replacement
  (refitted as the rows with the numbers of times each was drawn as
  weights), or \eqn{N} observations simulated from the fit. With other
  weights (survey weights) \eqn{n} rows are drawn with probabilities
  proportional to their weights, each drawn row then weighing
  \eqn{\sum_i w_i / n}; the parametric replicates are \eqn{n} simulated
  observations of that weight each.

  Each replicate has its own random-number stream (L'Ecuyer-CMRG), derived
  before any refit from one draw of the session's generator: the result
  depends only on \code{set.seed} and the arguments, and is the same
  serially and on any cluster. Refits that fail are left out, with a
  warning, and so are refits that stop at a numerical failure (status 4:
  a component collapsing onto too few distinct rows, a degenerate fit to
  which \code{\link{mvmix_select}} gives no criteria) from both starts:
  the warning counts them apart from the failed ones. The refits' own
  warnings (non-convergence, a boundary reached)
  are summed up in one warning, with the most frequent of them.

  \code{summary(fit, se = boot)} prints the standard errors beside the
  estimates.
}
\value{
  An object of class \code{"mvmix_bootstrap"}, a list with
  \item{estimate}{the fit's parameters: \code{prop}, \code{mu},
    \code{sigma} and, where the family has them, \code{delta} and
    \code{dof}.}
  \item{se, lower, upper}{lists shaped like \code{estimate}: the standard
    deviations over the replicates and the percentile interval's ends.}
  \item{replicates}{the replicates' parameters, each an array with one
    more dimension (the replicate) than the estimate.}
  \item{B, type, level, replicates_ok, failed, degenerate, start}{the
    number of replicates asked for, the type, the level, the number that
    succeeded, the indices of those left out (failed or degenerate), the
    indices of those among them that stopped at a numerical failure, and
    the number of refits started from the fit and from labels.}
  \item{family, covariance, g, n, p, call}{the model and the call.}
}
\seealso{\code{\link{mvmix}}, \code{\link{summary.mvmix}}}
\examples{
set.seed(1)
fit <- mvmix(faithful, g = 2)
boot <- mvmix_bootstrap(fit, B = 20, progress = FALSE)
boot
summary(fit, se = boot)
}
\keyword{cluster}
