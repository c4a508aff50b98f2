stirling_draws <- function(theta, rows, K = max(rows) + 1L) {
  # column m + 1 is row m: R's matrices are by columns, .C's table by rows
  psi <- matrix(0, K, K)
  psi[1] <- 1
  if (K > 1) psi[K + 2] <- theta
  r <- .C(C_PSI_FUN, as.double(theta), as.integer(rows), length(rows),
          seq_len(K) - 1L, as.integer(K), psi = psi, drawSum = 0L, NAOK = TRUE)
  list(table = r$psi, sum = r$drawSum)
}
