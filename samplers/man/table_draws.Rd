\name{table_draws}
\alias{table_draws}
\title{Weighted Draws from a Table}
\description{
  The sum of one draw from each row of \code{table} numbered in
  \code{rows}: the draws \code{PSI_FUN} would make from that table, with
  the same numbers from R's stream, summed as \code{PSI_FUN} sums them.
}
\usage{table_draws(table, rows, values = seq_len(NROW(table)) - 1L)}
\arguments{
  \item{table}{a square double matrix in \code{.C}'s layout, such as
    \code{\link{stirling_table}} makes.}
  \item{rows}{whole numbers counted from 0, each a row of \code{table}.}
  \item{values}{an integer vector, the value of each column.}
}
\value{
  One integer: the sum, in R's integer arithmetic (a sum outside R's
  integer range is \code{NA}, with R's warning once every draw is made).
  A row whose total is not above 0 and finite, as a row that overflowed,
  has no draw: it is refused before the stream moves.  Complete a table
  once for a \code{theta} and draw from it for as long as \code{theta}
  stays the same.
}
\examples{
set.seed(1)
table_draws(stirling_table(2, 40L), c(10, 20, 39))
}
