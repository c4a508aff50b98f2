# Through .C: the table goes in by rows, built so, and comes back as a matrix
# whose column m + 1 is row m.  NAOK = TRUE spares R a scan of every entry:
# the routine refuses NA row numbers itself.
stirling_draws <- function(theta, rows, K = max(rows) + 1L) {
  psi <- numeric(K * K)
  psi[1] <- 1
  if (K > 1) psi[K + 2] <- theta
  r <- .C(C_PSI_FUN, as.double(theta), as.integer(rows), length(rows),
          seq_len(K) - 1L, as.integer(K), psi = psi, drawSum = 0L, NAOK = TRUE)
  list(table = matrix(r$psi, K, K), sum = r$drawSum)
}

# Natively: the table completed where R allocated it, then draws from it
stirling_table <- function(theta, K) .Call(C_stirling_table, theta, K)

table_draws <- function(table, rows, values = seq_len(nrow(table)) - 1L)
  .Call(C_table_draws, table, as.integer(rows), as.integer(values))
