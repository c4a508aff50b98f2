\name{stirling_draws}
\alias{stirling_draws}
\title{Draws Weighted by Stirling Numbers of the First Kind}
\description{
  Completes the table whose row \eqn{m} holds
  \eqn{\theta^j |s(m, j)| / m!} in column \eqn{j}, then draws one column
  from each of the given rows, with probability in proportion to its
  weight, and sums the columns drawn.
}
\usage{
stirling_draws(theta, rows, K = max(rows) + 1L)
}
\arguments{
  \item{theta}{the recursion's parameter.}
  \item{rows}{the rows to draw from, counted from 0.}
  \item{K}{the table's side.}
}
\value{
  A list: \code{table}, the completed \code{K} by \code{K} table, whose
  column \eqn{m + 1} is row \eqn{m}, and
  \code{sum}, the sum of the columns drawn.
}
\examples{
set.seed(1)
stirling_draws(2, c(3, 3, 2))
}
