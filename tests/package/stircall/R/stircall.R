# Through .C, by psi_draws() of MorlavenSamplers' R/draws.R, copied into R/: the
# table goes in by rows and comes back as a matrix whose column m + 1 is
# row m
stirling_draws <- function(theta, rows, K = max(rows) + 1L)
  psi_draws(theta, usual_seed(K, theta), rows, seq_len(K) - 1L)

# Natively, by MorlavenSamplers' src/steps.c, copied into src/: the table completed where R allocated it,
# then draws from it.  The routines check their arguments themselves.
stirling_table <- function(theta, K) .Call(C_stirling_table, theta, K)

table_draws <- function(table, rows, values = seq_len(NROW(table)) - 1L)
  .Call(C_table_draws, table, rows, values)

step_table <- function(theta0, K, budget = NULL) .Call(C_step_table, theta0, K, budget)

step_cover <- function(step, counts, theta, budget = NULL)
  .Call(C_step_cover, step, counts, theta, budget)

step_check <- function(step) invisible(.Call(C_step_check, step))

one_by_one <- function(step, counts, theta) .Call(C_one_by_one, step, counts, theta)

table_counts <- function(step, counts, theta) .Call(C_table_counts, step, counts, theta)

kept_counts <- function(counts, theta) .Call(C_kept_counts, counts, theta)

.onUnload <- function(libpath) {
  .Call(C_kept_release)
  library.dynam.unload("stircall", libpath)
}
