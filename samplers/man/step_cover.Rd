\name{step_cover}
\alias{step_cover}
\title{The Step that Serves a Sampler's Counts}
\description{
  The step \code{table_counts(step, counts, theta)} needs: \code{step}
  itself while it serves them, or else (and for \code{step} \code{NULL})
  a new one that serves them and every count and \code{theta} the old one
  served.  Its \code{theta0} is the old one, or twice the largest
  \code{theta} of a dish with 2 or more customers where that is above it;
  its \code{K} the old one, or 1.5 times the largest count plus 1 where
  that is above it.  It takes nothing from R's stream.
}
\usage{step_cover(step, counts, theta, budget = NULL)}
\arguments{
  \item{step}{a step, or \code{NULL}.}
  \item{counts}{an integer matrix, groups x dishes.}
  \item{theta}{one number per column of \code{counts}.}
  \item{budget}{as for \code{\link{step_table}}.}
}
\value{A step, as \code{\link{step_table}} makes it.}
\examples{
counts <- matrix(c(3L, 40L, 0L, 7L), 2)
step <- step_cover(NULL, counts, c(2, 0.5))
identical(step_cover(step, counts, c(1, 0.5)), step)
}
