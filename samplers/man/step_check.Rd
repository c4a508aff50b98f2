\name{step_check}
\alias{step_check}
\title{Check Every Bit of a Step}
\description{
  \code{step} itself, invisibly, if every bit of it is as it was made, or
  else an R error saying what is not: for a step read from a file.  The
  other functions check only its header, length and row 1.
}
\usage{step_check(step)}
\arguments{\item{step}{a step, as \code{\link{step_table}} makes it.}}
\value{\code{step}, invisibly.}
\examples{
file <- tempfile(fileext = ".rds")
saveRDS(step_table(5, 50L), file)
step <- step_check(readRDS(file))
unlink(file)
}
