# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# Many chains, many processes: the library keeps no state and draws only
# from R's own generator, so each chain that owns an L'Ecuyer-CMRG stream,
# made from one seed, gives the same result in this process, in forked
# workers, in other R sessions or on a cluster.  Run after installing
# Morlaven and MorlavenSamplers (the README's install line):
#   Rscript examples/parallel.R
library(MorlavenSamplers)

# A chain's table steps, from the stream R has; .Random.seed is read by
# get(), which future does not take for a global of the caller's
chain <- function(iterations = 20L, theta = 2) {
  held <- new.env()
  counts <- matrix(1L, 4, 10)
  sums <- integer(iterations)
  for (i in seq_len(iterations)) {
    counts <- counts + matrix(rpois(40, 2), 4)
    sums[i] <- sum(table_counts(held, counts, rep(theta, 10)))
  }
  list(sums = sums, seed = get(".Random.seed", envir = globalenv()))
}

# mclapply drops what its forked children warn: a child keeps its warnings
# by returning them beside its value, for the caller to raise again
with_warnings <- function(expr) {
  warnings <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}
seeded <- function(stream) {
  assign(".Random.seed", stream, envir = globalenv())
  chain()
}

streams <- task_streams(2026, 8)
here <- lapply(streams, seeded)
forked <- lapply(parallel::mclapply(streams, function(s) with_warnings(seeded(s)), mc.cores = 2),
                 `[[`, "value")
future::plan("multisession", workers = 2)
got <- run_chains(streams, chain)
future::plan("sequential")
cat("table counts summed, chain by chain (last iteration):",
    vapply(here, function(x) tail(x$sums, 1), 0L), "\n")
cat("forked workers give the same:", identical(forked, here), "\n")
cat("run_chains in two R sessions gives the same:",
    identical(got$chains, here) && nrow(got$unfinished) == 0, "\n")
