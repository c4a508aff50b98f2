\name{run_chains}
\alias{run_chains}
\alias{task_streams}
\title{Many Chains as Futures, Each from Its Own Stream}
\description{
  Runs \code{chain(...)} once for each stream, \code{per_job} to a future
  (one job each under a batch scheduler's plan), with R's stream set to
  the element's, and collects them as they finish, so that a job that is
  cancelled, fails, hangs, runs out of time, is interrupted or loses its
  worker loses its own elements and no others.  \code{task_streams}
  makes the streams: L'Ecuyer-CMRG streams from one seed, so that each
  element's result depends on the seed and the element alone.
}
\usage{
run_chains(streams, chain, ..., previous = NULL, per_job = 1L, time_limit = Inf)
task_streams(seed, tasks)
}
\arguments{
  \item{streams}{a list of \code{.Random.seed} values, one per element.}
  \item{chain}{a function; its value is the element's.}
  \item{...}{arguments for \code{chain}.}
  \item{previous}{what an earlier call returned: only its unfinished
    elements are run.}
  \item{per_job}{the elements of each future.}
  \item{time_limit}{the seconds a job may take from its submission.  A
    job past it stops at its next interrupt check (Morlaven lets one in
    every 1024 draws), and a worker of this machine still busy a tenth of
    the limit later (a second at least) is killed.  Under
    \code{plan(sequential)} the job is the caller's own process, which
    nothing kills: native code of the chain's own that lets no interrupt
    in runs on past the limit.}
  \item{seed}{one seed, for \code{set.seed}.}
  \item{tasks}{how many streams.}
}
\details{
  A worker lost (killed, crashed, or interrupted between jobs) costs its
  own job, and a worker of this machine that died leaves no temporary
  folder: once no job is running the plan's workers are started again,
  and a job that could not be submitted meanwhile is submitted again, up
  to twice.  An interrupt of the caller returns what had finished, with a
  warning, and names the rest, for \code{previous} to take.  The caller's
  \code{.Random.seed} is left as it was.  A chain that reads
  \code{.Random.seed} itself reads it with
  \code{get(".Random.seed", envir = globalenv())}: \pkg{future} takes a
  bare \code{.Random.seed} in the chain's code for a global of the
  caller's, and sends the caller's value along with the chain.  Each job collected is reported
  through \pkg{progressr}, which shows it under
  \code{progressr::with_progress()} or \code{handlers(global = TRUE)}.
}
\value{
  \code{run_chains}: \code{list(chains, unfinished)}: \code{chains[[i]]}
  is element \code{i}'s value, \code{NULL} where it did not finish, and
  the data frame \code{unfinished} names those elements
  (\code{element}) with the reason (\code{reason}).  \code{task_streams}:
  a list of \code{tasks} streams.
}
\examples{
chain <- function(theta) {
  held <- new.env()
  vapply(1:3, function(i) sum(table_counts(held, matrix(20L), theta)), 0L)
}
streams <- task_streams(2026, 4)
future::plan("sequential")
got <- run_chains(streams, chain, theta = 2)
identical(got$chains, run_chains(streams, chain, theta = 2)$chains)
}
