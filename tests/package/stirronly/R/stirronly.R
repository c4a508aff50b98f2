# A sampler's table counts, one call an iteration: `held` is the
# environment the sampler keeps from one iteration to the next, in which
# table_counts keeps its step
tables_step <- function(held, counts, alpha0, beta) table_counts(held, counts, alpha0 * beta)

# PSI_FUN itself, through Morlaven's symbol object: the sum of one draw from
# each row in `rows` of the usual seed's K x K table at theta
psi_sum <- function(theta, rows, K) {
  psi <- numeric(K * K)
  psi[1] <- 1
  if (K > 1) psi[K + 2] <- theta
  .C(C_PSI_FUN, as.double(theta), as.integer(rows), length(rows), seq_len(K) - 1L,
     as.integer(K), psi, 0L)[[7]]
}
