# psi_draws() and usual_seed() are MorlavenSamplers' (its R/draws.R), copied into R/
stirling_draws <- function(theta, rows, K = max(rows) + 1L)
  psi_draws(theta, usual_seed(K, theta), rows, seq_len(K) - 1L)

.onUnload <- function(libpath) library.dynam.unload("Morlaven", libpath)
