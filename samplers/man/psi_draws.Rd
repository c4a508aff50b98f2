\name{psi_draws}
\alias{psi_draws}
\alias{usual_seed}
\title{PSI_FUN Called through .C, Every Argument Checked}
\description{
  Completes rows 2..K-1 of \code{table} by Morlaven's \code{PSI_FUN} and
  adds to \code{sum} one draw per row number in \code{rows}.  \code{.C}
  passes no lengths, so every argument is checked first, from the data
  \code{.C} will pass: a class whose \code{length()} or \code{dim()}
  disagrees with its data is refused.
}
\usage{
psi_draws(theta, table, rows, values, sum = 0L, NAOK = TRUE)
usual_seed(K, theta)
}
\arguments{
  \item{theta}{one number.}
  \item{table}{a \code{K} x \code{K} numeric matrix in \code{.C}'s layout:
    column \code{m + 1} is the table's row \code{m}.}
  \item{rows}{whole numbers in 0..K-1.}
  \item{values}{\code{K} whole numbers, or \code{NA}, the value of each
    column.}
  \item{sum}{one whole number or \code{NA}, what the draws add to.}
  \item{NAOK}{passed to \code{.C}: \code{TRUE} spares R a scan of the
    table for \code{NA}, whose rows only make their draws warn.}
  \item{K}{one whole number in 1..46340.}
}
\value{
  \code{psi_draws}: \code{list(table, sum)}, the completed table in the
  same layout and \code{sum} plus the drawn values.  \code{usual_seed}:
  the usual seed, rows 0 and 1 of the table, for \code{psi_draws} to
  complete.
}
\examples{
set.seed(1)
psi_draws(2, usual_seed(5L, 2), rows = c(4L, 4L), values = 0:4)$sum
}
