# Through .C, by psi_draws() of MorlavenSamplers' R/draws.R, copied into R/: the
# table goes in by rows and comes back as a matrix whose column m + 1 is
# row m
stirling_draws <- function(theta, rows, K = max(rows) + 1L)
  psi_draws(theta, usual_seed(K, theta), rows, seq_len(K) - 1L)

# Natively, by MorlavenSamplers' src/steps.c and R/steps.R, copied into
# src/ and R/: the table completed where R allocated it, then draws from
# it, and the step.  The routines check their arguments themselves.
one_by_one <- function(step, counts, theta) .Call(C_one_by_one, step, counts, theta)

kept_counts <- function(counts, theta) .Call(C_kept_counts, counts, theta)

.onUnload <- function(libpath) {
  .Call(C_kept_release)
  library.dynam.unload("stircall", libpath)
}
