\name{tables_step}
\alias{tables_step}
\alias{psi_sum}
\title{A Sampler's Table Step, and PSI_FUN's Draws}
\description{
  \code{tables_step} draws the table counts of \code{counts} at
  \code{alpha0 * beta} from the step kept in \code{held};
  \code{psi_sum} sums one draw from each of the usual seed's rows
  \code{rows} at \code{theta}.
}
\usage{
tables_step(held, counts, alpha0, beta)
psi_sum(theta, rows, K)
}
\arguments{
  \item{held}{an environment, empty at first.}
  \item{counts}{an integer matrix, groups x dishes.}
  \item{alpha0}{the concentration.}
  \item{beta}{one weight per dish.}
  \item{theta}{one number.}
  \item{rows}{row numbers in 0..K-1.}
  \item{K}{the table's side.}
}
\value{An integer matrix of the counts' shape; one integer.}
\examples{
set.seed(1)
tables_step(new.env(), matrix(c(3L, 9L, 0L, 20L), 2), 4, c(0.5, 0.25))
psi_sum(2, c(4L, 4L), 5L)
}
