\name{MorlavenSamplers-package}
\alias{MorlavenSamplers-package}
\alias{MorlavenSamplers}
\docType{package}
\title{Table Counts and Chains for Dirichlet-Process Samplers}
\description{
  R functions over the Morlaven library's header, for Gibbs samplers
  written in R: \code{\link{stirling_table}} and \code{\link{table_draws}}
  for the table and its draws, \code{\link{step_table}},
  \code{\link{step_cover}}, \code{\link{step_check}} and
  \code{\link{table_counts}} for a sampler's table counts,
  \code{\link{psi_draws}} for \code{PSI_FUN} itself, and
  \code{\link{run_chains}} for many chains at once.  Every draw is R's
  stream's, bit for bit as Morlaven makes it, under \code{set.seed}.
}
