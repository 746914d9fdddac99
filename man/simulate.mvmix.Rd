\name{simulate.mvmix}
\alias{simulate.mvmix}
\title{Simulate Data from a Fitted Mixture}
\description{
  Draws data sets from the mixture fitted by \code{\link{mvmix}}, with its
  proportions, locations, scale matrices, skewness and degrees of freedom,
  for a parametric bootstrap, for checking a fit against its data, or for
  test data.
}
\usage{
\method{simulate}{mvmix}(object, nsim = 1, seed = NULL, n = NULL, ...)
}
\arguments{
  \item{object}{a fit of class \code{"mvmix"}, of either engine or of row
    shards.}
  \item{nsim}{the number of data sets, a whole number of at least 1.}
  \item{seed}{\code{NULL}, or a seed for \code{\link{set.seed}}: the data
    are then drawn after \code{set.seed(seed)}, and the session's
    random-number state is put back afterwards.}
  \item{n}{the number of rows of each data set; by default the fit's number
    of observations, \code{nobs(object)} (rows, also for a weighted fit).}
  \item{\dots}{ignored.}
}
\details{
  Each row is drawn by choosing a component \eqn{k} with probability
  \code{prop[k]} and then an observation of that component, with
  \eqn{\mu}, \eqn{\Sigma}, \eqn{\delta} and \eqn{\nu} its \code{mu},
  \code{sigma}, \code{delta} and \code{dof}:
  \deqn{Y = \mu + (\delta |U_0| + U_1) / \sqrt{W},}{Y = mu + (delta |U0| + U1) / sqrt(W),}
  with \eqn{U_0} standard normal, \eqn{U_1 \sim N_p(0, \Sigma)} and
  \eqn{W \sim \mathrm{Gamma}(\nu/2, \mathrm{rate} = \nu/2)}, independent;
  \eqn{\delta = 0} for the normal and t families and \eqn{W = 1} for the
  normal and skew-normal families. This is the density of
  \code{\link{mvmix}}: for the skew-normal,
  \eqn{2\,\phi_p(y; \mu, \Omega)\,\Phi(\delta^T\Omega^{-1}(y - \mu) /
  \sqrt{1 - \delta^T\Omega^{-1}\delta})} with
  \eqn{\Omega = \Sigma + \delta\delta^T}, and the skew-t its scale mixture
  over \eqn{W}. A singular \eqn{\Sigma} (a skew component at the skewness
  boundary) gives draws in the subspace it spans.

  The data are in the units and the variables of the fitted data, whatever
  the engine. A fit whose parameters cannot be drawn from (not finite, a
  scale matrix that is not positive semi-definite, proportions that are not
  a distribution) is an error naming the parameter and the component.

  As for \code{\link[stats]{simulate}}: without \code{seed} the draws come
  from the session's generator (reproducible under \code{set.seed}) and
  advance it; the generator's state before the draws is the result's
  attribute \code{"seed"}, or with \code{seed} given, \code{seed} with the
  generator's kinds as its attribute \code{"kind"}.
}
\value{
  A list of \code{nsim} numeric matrices named \code{sim_1}, \code{sim_2},
  \dots, each of \code{n} rows with the fit's variables as column names
  and an attribute \code{"component"}: an integer vector of the component
  (\code{1} to \code{g}) each row was drawn from. The list has the
  attribute \code{"seed"} described above.
}
\seealso{\code{\link{mvmix}}, \code{\link{predict.mvmix}},
  \code{\link{mvmix_bootstrap}} (which refits such data sets).}
\examples{
set.seed(1)
fit <- mvmix(faithful, g = 2, family = "skew-normal")
sims <- simulate(fit, nsim = 3, seed = 123)
dim(sims[[1]])
colnames(sims[[1]])
table(attr(sims[[1]], "component"))
identical(simulate(fit, nsim = 3, seed = 123), sims)
## the data against the fit: the quantiles of waiting in the data and in
## a large simulated sample
big <- simulate(fit, n = 1e5, seed = 1)[[1]]
rbind(data = quantile(faithful$waiting, c(0.1, 0.5, 0.9)),
      fit = quantile(big[, "waiting"], c(0.1, 0.5, 0.9)))
## the fit of a simulated data set, started from the fit
refit <- mvmix(sims[[1]], g = 2, family = "skew-normal", start = fit)
mvmix_agreement(refit, attr(sims[[1]], "component"))
}
\keyword{cluster}
\keyword{datagen}
