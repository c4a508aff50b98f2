\name{stirling_table}
\alias{stirling_table}
\alias{mixed_draws}
\alias{step_table}
\alias{table_counts}
\alias{step_cover}
\alias{step_check}
\alias{one_by_one}
\title{Draws Weighted by Stirling Numbers of the First Kind, from C++}
\description{
  \code{stirling_table} completes the table whose row \eqn{m} holds
  \eqn{\theta^j |s(m, j)| / m!} in column \eqn{j}.  \code{mixed_draws}
  alternates uniform draws with weighted draws from one stream.
  \code{step_table} keeps the rows of the table at \code{theta0} for
  counts below \code{K}, as wide as a draw can need, and
  \code{table_counts} draws from it the number of tables for each count
  of a groups by dishes matrix at each dish's \code{theta};
  \code{step_cover} makes a new step when counts or \code{theta} outgrow it,
  \code{step_check} checks every bit of a step, and \code{one_by_one}
  covers and draws as \code{table_counts} does, one count at a time.
}
\usage{
stirling_table(theta, K)
mixed_draws(weights, values, n)
step_table(theta0, K, budget = NULL)
table_counts(step, counts, theta)
step_cover(step, counts, theta, budget = NULL)
step_check(step)
one_by_one(step, counts, theta)
}
\arguments{
  \item{theta}{the recursion's parameter; for \code{table_counts}, one per column of \code{counts}.}
  \item{K}{the table's side; for \code{step_table}, one more than the largest count.}
  \item{weights}{the weights of a draw.}
  \item{values}{the value of each weight.}
  \item{n}{the number of rounds.}
  \item{theta0}{the largest \code{theta} the step serves.}
  \item{step}{a step from \code{step_table}, or \code{NULL} for \code{step_cover}.}
  \item{budget}{the bytes the step's rows may take, or \code{NULL} for 256 MiB.}
  \item{counts}{an integer matrix of counts, groups by dishes.}
}
\value{
  \code{stirling_table}: the completed table, whose column \eqn{m + 1} is
  row \eqn{m}.  \code{mixed_draws}: a list of \code{uniforms} and
  \code{picks}, one of each per round.  \code{step_table}, \code{step_cover}
  and \code{step_check}: a step, a double vector.
  \code{table_counts}: an integer matrix of table counts, the shape of \code{counts};
  \code{one_by_one} the same, with the step as attribute \code{step}.
}
\examples{
stirling_table(2, 4)
set.seed(1)
mixed_draws(c(1, 1, 1), 0:2, 3)
table_counts(step_table(2, 10), matrix(c(0L, 1L, 5L, 9L), 2), c(0.5, 2))
}
