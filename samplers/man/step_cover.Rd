\name{step_cover}
\alias{step_cover}
\title{The Step for a Sampler's Counts, Made Where It Pays}
\description{
  The step for \code{table_counts(step, counts, theta)}: \code{step}
  itself while it was made for counts and \code{theta}s this large, or
  else (and for \code{step} \code{NULL}) a new one where what these
  draws would save by it, costed under R's generator, repays its making
  within a few calls like this one.  A new step serves every count and
  \code{theta} the old one served: its \code{theta0} is the old one, or
  twice the largest \code{theta} of a dish with 2 or more customers
  where that is above it; its \code{K} the old one, or 1.5 times the
  largest count plus 1 where that is above it.  Where no new step would
  repay itself it returns \code{step}, or for \code{NULL} a step that
  keeps no rows: \code{table_counts} draws every count all the same, by
  the loop or without a table.  It takes nothing from R's stream.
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
counts <- matrix(c(rep(300L, 120), rep(7L, 120)), 120)
step <- step_cover(NULL, counts, c(2, 0.5))
identical(step_cover(step, counts, c(1, 0.5)), step)
}
