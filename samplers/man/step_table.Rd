\name{step_table}
\alias{step_table}
\title{A Step Table for a Sampler's Table Counts}
\description{
  The step table for counts \code{0..K-1} at \code{theta0}: the rows
  \code{\link{table_counts}} picks from at every \code{theta} up to
  \code{theta0} where a pick is the cheapest route.  It takes nothing from
  R's stream.
}
\usage{step_table(theta0, K, budget = NULL)}
\arguments{
  \item{theta0}{one positive finite number.}
  \item{K}{one whole number from 1 up.}
  \item{budget}{\code{NULL}, for 256 MiB, or the bytes its rows may take;
    rows past them are drawn without a table.}
}
\value{
  A plain double vector, safe to \code{saveRDS}; \code{\link{step_check}}
  checks one read back.
}
\seealso{\code{\link{step_cover}}, which makes one only where it pays.}
\examples{
step <- step_table(10, 200L)
set.seed(1)
table_counts(step, matrix(c(5L, 50L, 150L), 1), c(1, 5, 10))
}
