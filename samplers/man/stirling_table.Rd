\name{stirling_table}
\alias{stirling_table}
\title{The Table for the Usual Seed}
\description{
  The \code{K} x \code{K} table of weights for the usual seed, completed
  by Morlaven's \code{PSI_FUN} with no draws: row \code{m} holds
  \code{theta^j c(m, j) / m!}, \code{c} the unsigned Stirling numbers of
  the first kind.
}
\usage{stirling_table(theta, K)}
\arguments{
  \item{theta}{one number, as \code{PSI_FUN} takes it: \code{NA},
    \code{NaN} and infinities go through the recursion.}
  \item{K}{one whole number in 1..46340, the table's side.}
}
\value{
  A double matrix in \code{.C}'s layout: column \code{m + 1} is the
  table's row \code{m}.  A mode that flushes subnormal numbers or rounds
  other than to nearest is warned of, as \code{PSI_FUN} warns of it.
}
\seealso{\code{\link{table_draws}} draws from it.}
\examples{
tab <- stirling_table(2, 5L)
tab[, 4]   # row 3: 2^j c(3, j) / 3!
}
