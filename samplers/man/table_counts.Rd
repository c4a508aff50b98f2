\name{table_counts}
\alias{table_counts}
\title{The Table Counts of a Hierarchical Dirichlet-Process Sampler}
\description{
  For each count \code{n} of \code{counts} (groups x dishes), the number
  of tables for \code{n} customers at \code{theta[k]}, the dish's
  concentration (\code{alpha0 * beta[k]}): a draw from the law of the
  number of tables of a Chinese restaurant process, whose weights are
  \code{theta^j c(n, j)}, bit for bit as Morlaven's
  \code{morlaven_count_held} draws it from the same step under R's
  generator: each by the cheapest exact route, customer by customer as
  \code{1 + sum(runif(n - 1) < theta / (theta + seq_len(n - 1)))} draws
  it, by a pick from the step's row, or without a table.  Any step serves
  every count at every \code{theta}.
}
\usage{table_counts(step, counts, theta)}
\arguments{
  \item{step}{a step (\code{\link{step_cover}}), or an environment the
    sampler keeps from one iteration to the next, empty at first
    (\code{new.env()}).  In the environment, \code{table_counts} keeps the
    step it covers and draws from, as \code{step_cover} would make it
    with the default budget, bound to \code{step} (a plain step vector,
    safe to \code{saveRDS}): one call an iteration, and one check of the
    step, in place of \code{step_cover} then \code{table_counts}, which is
    the cheaper path where each call's work is small.}
  \item{counts}{an integer matrix of counts from 0 up.}
  \item{theta}{one number per column of \code{counts}, finite and from 0
    up for a dish with 2 or more customers.}
}
\value{
  An integer matrix of the counts' shape.  Counts 0 and 1 have 0 and 1
  table at any \code{theta} and take no number.  All of a call's draws are
  made inside one load and store of R's generator state, so an error or an
  interrupt leaves \code{.Random.seed} as it was.  A mode that flushes
  subnormal numbers or rounds other than to nearest is warned of, once.
  Before the stream moves it refuses a vector that is not a whole step,
  counts below 0 or \code{NA}, and a dish with a count of 2 or more whose
  \code{theta} is not finite and from 0 up.
}
\examples{
set.seed(1)
held <- new.env()
for (alpha0 in c(1, 2, 4)) {
  counts <- matrix(rpois(20, 30), 4)
  tables <- table_counts(held, counts, alpha0 * rep(0.2, 5))
}
tables
}
