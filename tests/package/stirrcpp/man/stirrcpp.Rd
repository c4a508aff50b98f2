\name{stirling_table}
\alias{stirling_table}
\alias{mixed_draws}
\title{Draws Weighted by Stirling Numbers of the First Kind, from C++}
\description{
  \code{stirling_table} completes the table whose row \eqn{m} holds
  \eqn{\theta^j |s(m, j)| / m!} in column \eqn{j}.  \code{mixed_draws}
  alternates uniform draws with weighted draws from one stream.
}
\usage{
stirling_table(theta, K)
mixed_draws(weights, values, n)
}
\arguments{
  \item{theta}{the recursion's parameter.}
  \item{K}{the table's side.}
  \item{weights}{the weights of a draw.}
  \item{values}{the value of each weight.}
  \item{n}{the number of rounds.}
}
\value{
  \code{stirling_table}: the completed table, whose column \eqn{m + 1} is
  row \eqn{m}.  \code{mixed_draws}: a list of \code{uniforms} and
  \code{picks}, one of each per round.
}
\examples{
stirling_table(2, 4)
set.seed(1)
mixed_draws(c(1, 1, 1), 0:2, 3)
}
