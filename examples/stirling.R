# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# An example of use, written as a host package would call the library:
# seed the table for the Stirling case, let PSI_FUN complete it, and draw
# from its last row.  Run from the top of the tree after building
# Morlaven.so (make does both).

dyn.load("Morlaven.so")

K <- 10L
theta <- 1.5
m <- K - 1L

# The table in .C's layout (the README's table of arguments): column m + 1
# is row m, so it goes in and comes back with no transpose.
psi <- matrix(0, K, K)
psi[1] <- 1
psi[K + 2] <- theta
out <- .C("PSI_FUN", theta = theta, rowIndex = integer(), nDraws = 0L,
          values = 0:(K - 1L), tableSize = K, psi = psi,
          drawSum = 0L, NAOK = TRUE, PACKAGE = "Morlaven")
completed <- out$psi

# Unsigned Stirling numbers of the first kind, c(n + 1, j) = n c(n, j) + c(n, j - 1)
stirling <- matrix(0, K, K)
stirling[1, 1] <- 1
for (n in 1:(K - 1)) for (j in 2:K)
  stirling[n + 1, j] <- (n - 1) * stirling[n, j] + stirling[n, j - 1]
exact <- theta^(0:(K - 1)) * stirling[K, ] / factorial(m)

cat(sprintf("Row %d of the completed table, theta = %g:\n", m, theta))
print(data.frame(j = 0:(K - 1), completed = completed[, K], exact = exact,
                 relative.error = ifelse(exact == 0, 0, completed[, K] / exact - 1)),
      digits = 15, row.names = FALSE)

n <- 5000L
set.seed(2026)
draws <- .C("PSI_FUN", theta = theta, rowIndex = rep(m, n), nDraws = n,
            values = 0:(K - 1L), tableSize = K, psi = psi,
            drawSum = 0L, NAOK = TRUE, PACKAGE = "Morlaven")
cat(sprintf("\n%d draws from row %d (values 0..%d), seed 2026:\n", n, m, K - 1L))
cat(sprintf("  sum of drawn values  %d\n", draws$drawSum))
cat(sprintf("  mean drawn value     %.4f\n", draws$drawSum / n))
cat(sprintf("  exact mean           %.4f  (sum over i < %d of theta / (theta + i))\n",
            sum(theta / (theta + 0:(m - 1))), m))
