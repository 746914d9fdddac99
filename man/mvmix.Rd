\name{mvmix}
\alias{mvmix}
\title{Fit a Finite Mixture of Multivariate Normal, t, Skew-Normal or Skew-t Distributions}
\description{
  Fits a mixture of \code{g} components of one family by the EM algorithm.
  By default the accelerated fitting engine fits the standardised data from
  many starts (see Details); \code{engine = "classic"} fits through the
  original routines from one or several starting partitions and keeps the
  fit with the largest log-likelihood.
}
\usage{
mvmix(x, g, family = "normal", covariance = "unrestricted", start = "default",
      nstart = NULL, maxit = 1000L, tol = NULL, initmaxit = NULL,
      engine = c("accelerated", "classic"), weights = NULL, threads = NULL,
      progress = interactive(), sample_size = NULL, ...)
}
\arguments{
  \item{x}{a numeric matrix or data frame, one row per observation (a numeric
    vector is taken as one variable), or row shards made by
    \code{mvmix_shards}. Missing and infinite values are not allowed.}
  \item{g}{the number of components, a whole number with \code{1 <= g < nrow(x)}.}
  \item{family}{the component family: \code{"normal"}, \code{"t"},
    \code{"skew-normal"} or \code{"skew-t"}.}
  \item{covariance}{the structure of the scale matrices:
    \code{"common"} (one full matrix shared by all components),
    \code{"common-diagonal"} (one shared diagonal matrix),
    \code{"unrestricted"} (a full matrix per component),
    \code{"diagonal"} (a diagonal matrix per component) or
    \code{"spherical"} (a multiple of the identity per component).}
  \item{start}{the starts: \code{"default"} (the strategy of Details),
    \code{"kmeans"} (k-means from random centres), \code{"hclust"} (Ward's
    hierarchical clustering, deterministic; the tree of
    \code{hclust(dist(z), "ward.D2")} or, where tied distances allow
    several Ward trees, possibly another of them) or \code{"random"} (each
    observation joins the nearest of \code{g} observations drawn at random);
    all work on the standardised variables. Alternatively a vector of labels
    \code{1..g}, one per observation, or a fitted \code{"mvmix"} object
    whose parameters are the start (same \code{g} and variables; its family
    must be nested in \code{family}: a normal fit may start any family, a t
    or skew-normal fit a skew-t one, and so on; the scale matrices are
    brought to \code{covariance}). With \code{engine = "classic"}
    \code{"default"} means \code{"kmeans"} and a fit is not accepted.}
  \item{nstart}{the number of k-means starts (\code{"kmeans"}; the default
    strategy keeps the best of \code{nstart} restarts and
    \code{nstart \%/\% 2} of the others) and of random starts
    (\code{"random"}; the default strategy adds \code{nstart \%/\% 4}).
    \code{NULL}, the default, is 20 for the skew families with the
    accelerated engine on up to 10,000 rows (those the search runs on),
    where their likelihoods have many more local maxima and a start costs
    little, and 5 otherwise (so also for the normal and t fits nested in a
    skew fit).}
  \item{maxit}{the iteration limit of the EM algorithm (for the engine, of
    each start, the short run included). With the classic engine
    convergence is tested from the 20th iteration on, so \code{maxit <= 20}
    always ends at the limit.}
  \item{tol}{the relative tolerance. The engine stops when one iteration
    changes the log-likelihood \eqn{l} by at most \code{tol * (1 + |l|)}
    (default \code{1e-9}); the classic routines when it has changed by less
    than \code{tol} relative to both the previous iteration and the
    iteration ten before (default \code{1e-6}).}
  \item{initmaxit}{for the engine, the number of iterations of the short
    runs of the default strategy (default 20); for the classic engine the
    number of E- and M-steps made from the starting partition before the EM
    iterations are counted (default 10; for the skew-t family with the
    degrees of freedom held at 4).}
  \item{engine}{\code{"accelerated"} (the fitting engine) or
    \code{"classic"} (the original routines, as in earlier versions).}
  \item{weights}{\code{NULL} or non-negative case weights, one per row, not
    all zero (accelerated engine only): every row's contribution to the
    E-step sums and to the log-likelihood is multiplied by its weight, so
    integer weights give the fit of the data with rows repeated.}
  \item{threads}{the number of threads of the engine's row loops for this
    call (\code{NULL}: \code{getOption("mvmix.threads")}, else the pool's
    current number, except that small fits, whose E-steps take
    microseconds, run on one thread; see \code{\link{mvmix_threads}}). The
    result does not depend on it.}
  \item{progress}{show a progress line: in a fit that runs longer than
    about two seconds one line, rewritten in place, gives the start,
    iteration, log-likelihood, its last change and the elapsed time.
    \code{FALSE} silences it; by default it is shown in interactive
    sessions only.}
  \item{sample_size}{on large data, the number of rows the default strategy
    searches its starts on: with \code{start = "default"} and more than
    \code{2 * sample_size} rows, the whole strategy (starts, short runs,
    nested fits) runs on a random sample of \code{sample_size} rows and its
    fit is continued on all rows (see Details). \code{NULL} means 50000;
    \code{Inf} searches on all rows whatever their number. For row shards
    it is the size of the sample gathered for the starts, and \code{NULL}
    means \code{min(n, 10000)} (see \code{mvmix_shards}).}
  \item{\dots}{further arguments for fits of row shards (see
    \code{mvmix_shards}); none for data in memory.}
}
\details{
  The t components have degrees of freedom \code{dof} in
  \eqn{[2.0001, 200]}. The skew-normal component density is
  \eqn{2\,\phi_p(y; \mu, \Omega)\,\Phi(z)} with
  \eqn{\Omega = \Sigma + \delta\delta^T} and
  \eqn{z = \delta^T\Omega^{-1}(y - \mu) / \sqrt{1 - \delta^T\Omega^{-1}\delta}};
  the skew-t replaces the normal parts by t parts with \code{dof} degrees of
  freedom. Here \eqn{\mu} is \code{mu}, \eqn{\Sigma} is \code{sigma} and
  \eqn{\delta} is \code{delta}.

  \strong{The accelerated engine.} The data are standardised (each variable
  centred at its (weighted) mean and divided by its (weighted) standard
  deviation, the divisor being the total weight); the engine fits the
  standardised data by EM with exact M-steps, accelerated by squared
  extrapolation (SQUAREM) with a fall-back to the plain step whenever the
  extrapolated point leaves the parameter space or lowers the
  log-likelihood, so the log-likelihood never decreases. Parameters and
  criteria are transformed back (\eqn{\mu = m + s\mu_z},
  \eqn{\Sigma = D\Sigma_z D}, \eqn{\delta = s\delta_z},
  \eqn{\log L = \log L_z - W\sum\log s} with \eqn{D = diag(s)} and
  \eqn{W} the total weight): the fit of \code{k * x} is the fit of \code{x}
  rescaled for every \code{k > 0}, and \code{loglik} is the log-likelihood
  of the returned parameters on the user's data.

  \strong{Large data.} On more than \code{2 * sample_size} rows (by
  default 100000) the default strategy below runs on a random sample of
  \code{sample_size} rows, drawn from the fit's seed (so a selection fits
  every model from the same sample); the sample's fit, the best of its
  search, is then continued to convergence on all rows, and
  \code{fit$start} records the sample's size and log-likelihood. The
  search then costs what it costs on the sample; only the final fit's
  iterations visit all rows.

  \strong{The default strategy} (\code{start = "default"}): starting
  partitions from k-means (\code{nstart} runs from random centres on the
  standardised data and \code{nstart} on the data sphered by their total
  covariance), Ward's hierarchical clustering of the standardised and of the
  sphered data, two model-based hierarchical clusterings (greedy merges
  under the classification likelihood of unrestricted Gaussian components,
  with two small regularisations, on the data rotated to their principal
  axes and each axis divided by the square root of its singular value; from
  Ward's partition into 200 groups on more rows, fewer past 10 variables; for spherical models also
  one under spherical components), and \code{nstart \%/\% 4} random partitions (for the skew-t, whose
  iterations cost most, the best k-means and Ward's partitions only); for
  the t and skew families also the partitions of the fits of the nested
  families of the same \code{g} (which are fitted first by the same
  strategy). Identical partitions are used once. Every partition gives a start (proportions, means, scatter
  matrices in the covariance structure; degrees of freedom 10); for the
  skew families three: a skewness vector per component from its residual
  third moments in standardised units (the skew-normal's moment relation,
  variable by variable), the same with its sign changed, and zero (in the
  default strategy the nested family's fit stands for the zero skewness
  starts); with one component also skewness near the boundary of the
  parameter space, along the moment direction (both signs) and along every
  variable (the sign of its third moment; at 0.9 and 0.99 of the way to the
  boundary). The nested fits' parameters are starts too (skewness 0 and degrees of freedom
  200 where the nested family has none): the normal fit for the other
  families, the t and skew-normal fits for the skew-t. For the skew
  families the skew-normal fit of the next narrower structure, made by the
  same strategy, enters the skew-normal fit too (and so the skew-t's): the
  diagonal one for an unrestricted fit, the common-diagonal one for a
  common fit and, past one component, for a diagonal one; with one
  component as a start, with more continued to convergence where it is
  above the search's fit. EM from every start of the wider structure can
  climb to a local maximum below the narrower structure's fit, which is
  nested in it (with one component on curved data, say). The skew-t fit of
  a narrower structure does not enter, so a skew-t fit may still end below
  it. From every start a
  short run of \code{initmaxit} accelerated iterations is made; the best
  three distinct ones are continued for 50 iterations, and the best of
  those (one without a repaired scale matrix where there is one, except
  for a one-component skew fit, whose scale matrix is singular where its
  maximum is at the skewness boundary) is
  continued to convergence: it is the fit. For the normal family, whose
  runs converge in tens of iterations, all three are continued to
  convergence and the best of them is the fit; with three or more
  components it is then restarted by split and merge: the two components
  whose posterior probabilities overlap most are merged and each other one
  in turn split in two along its first principal axis, short runs are made
  from these partitions and the best continued, and where it ends higher
  it is the fit and the restarts go on from it (three rounds at most; they
  draw no random numbers). A run whose skewness has gone
  far past the boundary (\eqn{\sqrt{\delta^T\Sigma^{-1}\delta} > 1000}) is
  stopped there: the likelihood only creeps towards its degenerate limit.
  With one skew component (on up to 5000 rows; skew-t 1000) such runs, and
  for the skew-normal the runs from the boundary starts, are then taken on
  along that ridge by a quasi-Newton search (\code{\link{optim}}, BFGS) on
  the log-likelihood, kept where it ends higher; the skew-normal's search
  also starts at the degenerate limit itself, a half-normal component in
  the half-space where a variable is at least its smallest value (for
  every variable, on the side of its third moment), which EM runs from the
  moment starts may never reach. Because the nested fits are
  among the starts (and one that ends above the best continued run is
  continued too) and the log-likelihood never decreases, a skew-normal fit is never below
  the normal fit of the same \code{g}, a skew-t fit never below the t and
  skew-normal ones, up to the tolerance and up to the degrees-of-freedom
  bound 200 (on light-tailed data a t or skew-t fit at 200 degrees of
  freedom can stay slightly below the normal or skew-normal fit, which it
  cannot reach inside the bound). Starts with a random part follow
  R's random number generator, so \code{set.seed} makes a fit reproducible:
  the fit takes one draw of the session's generator as a seed, and each
  family's fit (the nested ones included) draws from its own
  L'Ecuyer-CMRG stream derived from that seed and the model (as in
  \code{\link{mvmix_select}}). So the normal fit inside a t fit is the fit
  \code{mvmix(x, g)} makes after the same \code{set.seed}, and a model fitted
  alone equals the same model inside a selection from the same seed.
  The named starts (\code{"kmeans"}, \code{"hclust"}, \code{"random"}) use
  their partitions only, with the same short runs; a label vector or a
  fit is one start, fitted to convergence. Skewness 0 is a fixed point of
  the skew families' EM, so a normal or t fit starting a skew-normal or
  skew-t fit is joined by the starts of its partition (each observation in
  its most probable component) with the skewness of the components' third
  moments and its sign changed, and the best of these fits is kept.

  \strong{Doubtful results.} A start whose fit fails (a component became
  empty, a numerical failure) is dropped: \code{start$dropped} counts them
  and gives the reasons, and \code{print} reports them (the classic engine
  warns); when every start fails, \code{mvmix} stops with an error that
  names the failure. Variables
  without spread are an error; linearly dependent variables (for instance
  \code{cbind(1:100, 1:100)}) a warning that names them: every model of
  such data is degenerate, and its fit may stop at a numerical failure
  (status 4) or fail from every start (the error then names the
  variables), so drop one of them. Where the engine
  had to repair a singular scale matrix (a component's rows collinear, too few
  observations in a component; for the skew families a variable with
  no spread in \eqn{\Omega = \Sigma + \delta\delta^T}: a variance of
  \eqn{\Sigma} near 0 where the skewness carries the variable's spread is
  the boundary's, not a repair's), \code{repaired} lists the components and
  variables, a warning names them, and \code{\link{mvmix_select}} gives the
  model no BIC unless asked. Since a repaired component is usually a
  spurious one collapsing onto a few rows, the default strategy returns
  its best run without a repair where it has one; where a repaired run
  ends far above it (by more than 1) with large components (more than
  \eqn{p + 1} rows, some spread left), as where a variable is constant
  within a group of rows (tied or saturated values), a warning gives the
  gain, the components' sizes and the variables
  (\code{start$repaired_above}). A fit that reached \code{maxit}
  (\code{converged = FALSE}), whose degrees of freedom are at a bound, or
  whose skewness is at the boundary is returned with a warning, and
  \code{print} says so. The skewness of a component is taken to be at the
  boundary when \eqn{\sqrt{\delta^T\Sigma^{-1}\delta} > 50}, that is when
  the slant \eqn{\alpha} of the usual parameterisation has
  \eqn{\alpha^T\Omega\alpha > 2500}: the component is then practically a
  half-normal (half-t) one, the likelihood still rising towards a
  degenerate limit.

  \strong{Interrupts and threads.} The engine checks for an interrupt
  between iterations and returns through its normal path; \code{mvmix} then
  signals a condition of class \code{"interrupt"}, so
  \code{tryCatch(..., interrupt = )} catches it and, uncaught, it returns to
  the prompt as an interrupt does.

  The number of free parameters counts the locations, the \code{g - 1} free
  proportions, the scale parameters of the covariance structure, and the
  degrees of freedom and skewness vectors of the family. AIC and BIC are
  \eqn{-2\log L + 2d} and \eqn{-2\log L + d\log n}; smaller is better. For a
  weighted fit the \eqn{n} of BIC is the sum of the weights (not rounded),
  so that integer weights give the BIC of the data with rows repeated;
  \code{logLik(fit)} reports the same total weight as \code{nobs}, so
  \code{BIC(fit)} is \code{fit$BIC} there too, while \code{nobs(fit)} is
  the number of rows. ICL is BIC plus twice
  the entropy \eqn{-\sum_i w_i\sum_k\tau_{ik}\log\tau_{ik}} of the
  posterior probabilities (on the same smaller-is-better scale).

  With the classic engine \code{loglik} is the log-likelihood of the last
  E-step, that is of the parameters before the final M-step, and
  \code{posterior} comes from the same E-step; with the accelerated engine
  both are at the returned parameters.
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
  \item{df, AIC, BIC, ICL}{the number of free parameters and the criteria.}
  \item{uncertainty}{one minus the largest posterior probability of each
    observation.}
  \item{iterations, converged}{the number of EM iterations (for the engine,
    of the chosen start, its short run included) and whether the
    convergence test was met.}
  \item{evaluations}{the number of E-steps the engine made for the chosen
    start (\code{NA} for the classic engine).}
  \item{status, status_message}{the status code of the fit (0 converged,
    1 stopped before convergence: at the iteration limit or, for the skew
    families, with the skewness at the boundary, where \code{boundary$stopped}
    is \code{TRUE} and more iterations would not converge; 4 stopped at a
    numerical failure: the fit is then the last iterate with a finite
    log-likelihood, and a warning says so) and its meaning in words.}
  \item{engine}{\code{"accelerated"} or \code{"classic"}.}
  \item{repaired}{a data frame of the components and variables whose scale
    matrix was repaired at the returned parameters (no rows if none).}
  \item{boundary}{a list: \code{dof} (per component -1 at the lower bound of
    the degrees of freedom, +1 at the upper, 0 inside; t families),
    \code{skewness} (per component, whether the skewness is at the
    boundary), \code{skewness_size}
    (\eqn{\sqrt{\delta^T\Sigma^{-1}\delta}}; skew families) and
    \code{stopped} (whether the EM was stopped there).}
  \item{weights}{the case weights, or \code{NULL}.}
  \item{start}{the start method, \code{nstart}, the log-likelihood and
    status of each start continued after its short run, and (engine)
    \code{dropped}: the number of starts dropped, of how many, and why,
    and \code{repaired_above} (see Details; \code{NULL} if none).}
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
c(BIC = fit$BIC, ICL = fit$ICL)
## the fit of rescaled data is the fit rescaled
fit60 <- mvmix(faithful * 60, g = 2, start = fit$classification)
all.equal(fit60$mu / 60, fit$mu, tolerance = 1e-6)
## a skew-normal fit started from the normal one
sn <- mvmix(faithful, g = 2, family = "skew-normal", start = fit)
sn$loglik >= fit$loglik
## weights: counts of repeated rows
w <- rep(1:2, length.out = nrow(faithful))
fw <- mvmix(faithful, g = 2, weights = w, start = fit$classification)
fw$loglik   # the log-likelihood of the data with every second row twice
table(fit$classification)
summary(fit)
c(AIC(fit), BIC(fit))
plot(fit)

## a skew-t mixture of two variables of the Australian athletes data
if (requireNamespace("sn", quietly = TRUE)) {
  data(ais, package = "sn")
  st <- mvmix(ais[, c("BMI", "Bfat")], g = 2, family = "skew-t", nstart = 2)
  print(coef(st)$delta)
  table(st$classification, ais$sex)
}
}
\keyword{cluster}
\keyword{multivariate}
