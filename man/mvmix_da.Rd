\name{mvmix_da}
\alias{mvmix_da}
\alias{predict.mvmix_da}
\alias{print.mvmix_da}
\alias{summary.mvmix_da}
\alias{print.summary.mvmix_da}
\title{Discriminant Analysis by Mixtures}
\description{
  Fits a mixture to each class of a training set and classifies
  observations by their posterior class probabilities; optionally reports
  the cross-validated error rate.
}
\usage{
mvmix_da(x, class, g = 1, family = "normal", covariance = "unrestricted",
         cv = 0L, ...)

\method{predict}{mvmix_da}(object, newdata, ...)
\method{print}{mvmix_da}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{mvmix_da}(object, ...)
\method{print}{summary.mvmix_da}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{x}{the training data, as for \code{\link{mvmix}}; for the print
    methods, the object to print.}
  \item{class}{the training classes, a vector or factor with one label per
    row (at least two classes with rows). A level of a factor without rows
    gets no model and is never predicted (with a warning), but keeps its
    place among the levels of the predictions.}
  \item{g}{the number of components of every class's mixture, or a vector
    of numbers to choose from by BIC for each class.}
  \item{family, covariance}{the family and covariance structure (see
    \code{\link{mvmix}}), or several of them to choose from by BIC for each
    class.}
  \item{cv}{0 (no cross-validation) or the number of folds of a
    cross-validation of the error rate, for instance 10.}
  \item{\dots}{further arguments to \code{\link{mvmix}} (or
    \code{\link{mvmix_select}} when several models are to be chosen from);
    those of \code{mvmix_select} alone (\code{criterion},
    \code{keep_repaired}, \code{parallel}) are dropped for a class fitted
    by one \code{mvmix} call (as is a class too small for more than one of
    the numbers \code{g}). \code{weights} has one case weight per row of
    \code{x}, split by class with the rows for the class fits, and
    weights the priors and error rates too (see Details); \code{start} may be a
    start method's name or a fit, but not a partition of the rows, which
    cannot start the classes' own mixtures; \code{progress} is
    \code{FALSE} unless given. Ignored by the methods.}
  \item{object}{an object of class \code{"mvmix_da"}.}
  \item{newdata}{the observations to classify, with the training data's
    variables, taken from it as \code{\link{predict.mvmix}} takes a fit's
    (by name when all are present, other columns of any type left out;
    a numeric vector is one row); when missing, the training data.}
  \item{digits}{the number of significant digits to print.}
}
\details{
  Every class gets a mixture of \code{g} components fitted to its rows;
  when \code{g}, \code{family} or \code{covariance} has several values, the
  model of smallest BIC (or of the \code{criterion} given) among them is chosen for each class by
  \code{\link{mvmix_select}} (numbers of components the class is too small
  for are left out). The class priors are the classes' frequencies in the
  training data. The posterior probability of a class at an observation is
  its prior times its mixture density there, normalised over the classes.
  A row so far from every class that all their densities are 0 in double
  precision (its squared distances overflow) has none: \code{predict}
  stops with an error that names it.
  Warnings and errors of a class's fits begin with the class (\samp{class
  setosa: ...}), and in a cross-validation with the fold as well
  (\samp{fold 3, class setosa: ...}).

  Case weights (\code{weights}) count as frequencies, as in
  \code{\link{mvmix}}: the priors are the classes' shares of the total
  weight, the training and cross-validated error rates are the shares of
  the weight classified wrongly, and the confusion tables of
  \code{summary} hold sums of weights rather than counts of rows, so that
  whole-number weights give the priors, error rates, tables and
  predictions of the data with every row repeated as often as its weight
  says, wherever the class fits agree with those of the repeated rows
  (they weight the rows in the same way, but random starts can end
  elsewhere). A row of weight 0 counts for nothing, and a class whose rows all have weight 0 is as a level without rows (no model, never predicted, with a warning). Without weights every row counts once.

  With \code{cv = K} the rows are divided at random into \eqn{K} folds of
  sizes differing by at most one; each fold is classified by the mixtures
  fitted to the other folds, with their class frequencies (or shares of
  the weight) as priors, and the error rate is the share of rows (or of
  the weight) classified wrongly. The folds divide the rows, not the
  weight: with whole-number weights a row's copies stay together, unlike
  those of the data with rows repeated. The folds, like
  the fits' random starts, come from the session's generator, so
  \code{set.seed} makes the result reproducible.
}
\value{
  \code{mvmix_da}: an object of class \code{"mvmix_da"}, a list with
  \code{classes} (the levels of \code{class}), \code{prior} (0 for a
  level without rows), \code{models} (the fit of each class with rows),
  \code{weights} (the case weights, or \code{NULL}),
  \code{training_error}, \code{cv} (when asked for: \code{K}, the
  \code{folds}, the cross-validated \code{class} of every row and the
  \code{error}), the training data and classes, and the call.

  \code{predict}: a list with \code{class}, a factor of the predicted
  classes with the levels of the training classes, and \code{posterior},
  the matrix of posterior class probabilities (one column per level; 0 for
  a level without a model).

  \code{summary}: the table of the class models (with case weights, each
  class's total \code{weight} beside its number of rows \code{n}), the
  training error and the confusion table of the training data, and with
  cross-validation its result and confusion table.
}
\seealso{\code{\link{mvmix}}, \code{\link{mvmix_agreement}}}
\examples{
set.seed(1)
train <- sample(150, 75)
da <- mvmix_da(iris[train, 1:4], iris$Species[train])
da
pred <- predict(da, iris[-train, 1:4])
mean(pred$class != iris$Species[-train])
head(pred$posterior)
\donttest{
summary(mvmix_da(iris[, 1:4], iris$Species, g = 1:2, cv = 10))
}
}
\keyword{classif}
