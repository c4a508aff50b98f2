\name{Morlaven-package}
\alias{Morlaven-package}
\alias{Morlaven}
\alias{C_PSI_FUN}
\docType{package}
\title{Weighted Draws from a Table Completed by a Recursion in Theta}
\description{
  The package is the native library \file{Morlaven}, with no R functions.
  \code{C_PSI_FUN} is its one \code{.C} routine, \code{PSI_FUN}: it
  completes rows 2 to K-1 of a K by K table of weights by a two-term
  recursion in theta, then adds one weighted draw from R's random number
  stream per requested row to an integer accumulator.  Packages that
  declare \samp{LinkingTo: Morlaven} include \file{Morlaven.h}, whose
  held draw and table-count step are header code, and reach
  \code{PSI_FUN} and \code{sampleC} natively through
  \code{morlaven_PSI_FUN} and \code{morlaven_sampleC}.  The project's
  \file{docs/embedding.md} says which way suits which package.
}
\details{
  \code{.C(C_PSI_FUN, theta, rows, nDraws, values, K, psi, drawSum)}
  takes a double \code{theta}, the recursion's parameter; an integer
  vector \code{rows} of row numbers in 0 to K-1 to draw from and its
  length \code{nDraws}; an integer vector \code{values} of length K, the
  value of each column; the side \code{K}; the K by K double matrix
  \code{psi}, row m of the table in its column m + 1, with rows 0 and 1
  filled in; and the integer \code{drawSum}, to which the drawn values
  are added.  A package's own R code that calls it gets the NOTE
  \sQuote{Foreign function calls to a different package} from
  \code{R CMD check}; such a package calls \code{morlaven_PSI_FUN} from
  its own native code instead.
}
\value{
  The list of the seven arguments as \code{.C} returns them: \code{psi}
  completed and \code{drawSum} with the draws added.
}
\examples{
K <- 4L; theta <- 2
psi <- matrix(0, K, K); psi[1] <- 1; psi[K + 2] <- theta
set.seed(1)
out <- .C(C_PSI_FUN, theta, c(3L, 3L), 2L, 0:(K - 1L), K, psi, 0L)
out[[7]]
}
