stirling_draws <- function(theta, rows, K = max(rows) + 1L) {
  tab <- matrix(0, K, K)
  tab[1, 1] <- 1
  if (K > 1) tab[2, 2] <- theta
  r <- .C(C_PSI_FUN, as.double(theta), as.integer(rows), length(rows),
          seq_len(K) - 1L, as.integer(K), as.double(t(tab)), 0L)
  # the table comes back by rows; R's matrices are by columns
  list(table = matrix(r[[6]], K, K, byrow = TRUE), sum = r[[7]])
}
