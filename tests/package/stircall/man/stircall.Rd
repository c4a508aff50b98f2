\name{stirling_draws}
\alias{stirling_draws}
\alias{stirling_table}
\alias{table_draws}
\alias{step_table}
\alias{step_cover}
\alias{step_check}
\alias{one_by_one}
\alias{kept_counts}
\alias{table_counts}
\title{Draws Weighted by Stirling Numbers of the First Kind}
\description{
  \code{stirling_draws} completes the table whose row \eqn{m} holds
  \eqn{\theta^j |s(m, j)| / m!} in column \eqn{j} through \code{.C}, then
  draws one column from each of the given rows and sums the columns drawn.
  \code{stirling_table} completes the same table natively, and
  \code{table_draws} draws from a table so completed.
  \code{step_table} keeps the rows of the table at \code{theta0} for
  counts below \code{K}, as wide as a draw can need, and
  \code{table_counts} draws from it the number of tables for each count
  of a groups by dishes matrix at each dish's \code{theta};
  \code{step_cover} makes a new step when counts or \code{theta} outgrow it,
  \code{step_check} checks every bit of a step, and \code{one_by_one}
  covers and draws as \code{table_counts} does, one count at a time;
  \code{kept_counts} does the same with a step it keeps across calls.
}
\usage{
stirling_draws(theta, rows, K = max(rows) + 1L)
stirling_table(theta, K)
table_draws(table, rows, values = seq_len(NROW(table)) - 1L)
step_table(theta0, K, budget = NULL)
table_counts(step, counts, theta)
step_cover(step, counts, theta, budget = NULL)
step_check(step)
one_by_one(step, counts, theta)
kept_counts(counts, theta)
}
\arguments{
  \item{theta}{the recursion's parameter; for \code{table_counts}, one per column of \code{counts}.}
  \item{rows}{the rows to draw from, counted from 0.}
  \item{K}{the table's side; for \code{step_table}, one more than the largest count.}
  \item{table}{a completed table, whose column \eqn{m + 1} is row \eqn{m}.}
  \item{values}{the value of each column.}
  \item{theta0}{the largest \code{theta} the step serves.}
  \item{step}{a step from \code{step_table}, or \code{NULL} for \code{step_cover}.}
  \item{budget}{the bytes the step's rows may take, or \code{NULL} for 256 MiB.}
  \item{counts}{an integer matrix of counts, groups by dishes.}
}
\value{
  \code{stirling_draws}: a list of \code{table}, the completed table with
  row \eqn{m} in column \eqn{m + 1}, and \code{sum}, the sum of the columns
  drawn.  \code{stirling_table}: the completed table.  \code{table_draws}:
  the sum of the values drawn, an integer.  \code{step_table}: the step, a double vector;
  \code{step_cover}: the step or a new one; \code{step_check}: the step, invisibly;
  \code{one_by_one}: the table counts, with the step as attribute \code{step};
  \code{kept_counts}: the table counts.
  \code{table_counts}: an integer matrix of table counts, the shape of \code{counts}.
}
\examples{
tab <- stirling_table(2, 10)
set.seed(1)
table_draws(tab, c(9, 9, 5))
table_counts(step_table(2, 10), matrix(c(0L, 1L, 5L, 9L), 2), c(0.5, 2))
}
