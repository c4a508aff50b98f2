# R -d valgrind -f bench/alloc.R --args none|complete|draws
#
# One run of a fixed script under valgrind, which counts every heap
# allocation of the process and where it was made.  All modes do the same
# setup and one .Call; they differ only in what that call loops over, so the
# difference in allocations between two modes is what that loop allocated:
#   none      PSI_FUN not called
#   complete  1000 completions of a 50 x 50 table, no draws
#   draws     one completion and 1000 draws
mode <- commandArgs(trailingOnly = TRUE)[1]
dyn.load("Morlaven.so")
dyn.load("build/bench/MorlavenBench.so")
sym <- getNativeSymbolInfo("PSI_FUN", "Morlaven")$address
K <- 50L; n <- 1000L
psi <- numeric(K * K); psi[1] <- 1; psi[K + 2] <- 1
rows <- rep(c(0L, K - 1L), n / 2); values <- seq_len(K) - 1L; sum <- 0L
psi_fun <- function(draws, reps)
  .Call("bench_psi", sym, 1, rows, draws, values, K, psi, sum, reps, PACKAGE = "MorlavenBench")
set.seed(1)
# every path once, so that nothing is allocated for a first use in one mode only
psi_fun(1L, 1L)
invisible(switch(mode,
                 none = psi_fun(0L, 0L),
                 complete = psi_fun(0L, n),
                 draws = psi_fun(n, 1L)))
