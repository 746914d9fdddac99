\name{mvmix_agreement}
\alias{mvmix_agreement}
\alias{print.mvmix_agreement}
\title{Agreement of a Clustering with Known Classes}
\description{
  The adjusted Rand index, the classification error rate after the best
  matching of clusters to classes, and the confusion table.
}
\usage{
mvmix_agreement(fit_or_labels, truth, matching = c("one-to-one", "many-to-one"))

\method{print}{mvmix_agreement}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{fit_or_labels}{a fit of class \code{"mvmix"} (its
    \code{classification} is used) or a vector of cluster labels.}
  \item{truth}{the known classes, a vector or factor as long as the labels.}
  \item{matching}{how clusters are matched to classes for the error rate:
    \code{"one-to-one"} (each class to at most one cluster) or
    \code{"many-to-one"} (each cluster to its most frequent class).}
  \item{x}{an object of class \code{"mvmix_agreement"}.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{ignored.}
}
\details{
  The adjusted Rand index is Hubert and Arabie's: the Rand index corrected
  for chance, 1 for identical partitions (up to the names of the groups)
  and about 0 for independent ones.

  With \code{matching = "one-to-one"} the clusters are assigned distinct
  classes so that the number of observations whose cluster is matched to
  their own class is largest (the assignment problem, solved exactly by the
  Hungarian algorithm). With more clusters than classes, the clusters left
  without a class are unmatched and all their observations count as
  errors; with fewer, some classes get no cluster. With
  \code{"many-to-one"} every cluster is matched to its most frequent class,
  so several clusters may share a class (a class split between clusters
  costs nothing). The error rate is the share of observations whose cluster
  is not matched to their class.
}
\value{
  An object of class \code{"mvmix_agreement"}, a list with \code{ARI},
  \code{error} (the error rate), \code{errors} (their number), \code{n},
  \code{matching}, \code{mapping} (the class matched to each cluster,
  \code{NA} for an unmatched one) and \code{confusion} (clusters by
  classes).
}
\seealso{\code{\link{mvmix}}, \code{\link{mvmix_da}}}
\examples{
set.seed(1)
fit <- mvmix(iris[, 1:4], g = 3)
mvmix_agreement(fit, iris$Species)
mvmix_agreement(c(1, 1, 2, 2, 3), c("a", "a", "b", "b", "b"))$mapping
mvmix_agreement(c(1, 1, 2, 2, 3), c("a", "a", "b", "b", "b"),
                matching = "many-to-one")$error
}
\keyword{cluster}
