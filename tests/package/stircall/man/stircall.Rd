\name{stirling_draws}
\alias{stirling_draws}
\alias{stirling_table}
\alias{table_draws}
\title{Draws Weighted by Stirling Numbers of the First Kind}
\description{
  \code{stirling_draws} completes the table whose row \eqn{m} holds
  \eqn{\theta^j |s(m, j)| / m!} in column \eqn{j} through \code{.C}, then
  draws one column from each of the given rows and sums the columns drawn.
  \code{stirling_table} completes the same table natively, and
  \code{table_draws} draws from a table so completed.
}
\usage{
stirling_draws(theta, rows, K = max(rows) + 1L)
stirling_table(theta, K)
table_draws(table, rows, values = seq_len(NROW(table)) - 1L)
}
\arguments{
  \item{theta}{the recursion's parameter.}
  \item{rows}{the rows to draw from, counted from 0.}
  \item{K}{the table's side.}
  \item{table}{a completed table, whose column \eqn{m + 1} is row \eqn{m}.}
  \item{values}{the value of each column.}
}
\value{
  \code{stirling_draws}: a list of \code{table}, the completed table with
  row \eqn{m} in column \eqn{m + 1}, and \code{sum}, the sum of the columns
  drawn.  \code{stirling_table}: the completed table.  \code{table_draws}:
  the sum of the values drawn, as a double.
}
\examples{
tab <- stirling_table(2, 10)
set.seed(1)
table_draws(tab, c(9, 9, 5))
}
