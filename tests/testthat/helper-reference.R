# The same work done by R itself, for reference, on tables in the layout
# .C hands the routine: tab[j + 1, m + 1] is entry (m, j), so column m + 1
# is row m.  usual_seed() is the samplers' package's, from wrapper.R here, a
# link to samplers/R/draws.R that the package's tarball holds as a copy.  No
# library is loaded here, so tests/unit/fixtures/tables.R can source it
# (with chdir = TRUE).

source("wrapper.R", local = TRUE)

# R evaluates each operation on its own, so no product is fused.
complete_ref <- function(theta, tab) {
  K <- nrow(tab)
  if (K > 2) for (m in 2:(K - 1)) {
    ratio <- (m - 1) / m
    for (j in 1:m)
      tab[j + 1, m + 1] <- (theta / m) * tab[j, m] + tab[j + 1, m] * ratio
  }
  tab
}

# One draw through R's own runif: the total summed left to right (sum() and
# cumsum() would accumulate in long double), then the first running sum to
# reach the draw.  A draw that underflowed to 0 stands for the least double.
draw_ref <- function(values, weights) {
  total <- Reduce(`+`, weights, 0)
  u <- suppressWarnings(runif(1, 0, total))
  if (!is.na(u) && u == 0 && total > 0) u <- 2^-1074
  running <- Reduce(`+`, weights, accumulate = TRUE)
  values[match(TRUE, !(u > running), nomatch = 1)]
}

psi_fun_ref <- function(theta, rows, values, tab, sum = 0L) {
  tab <- complete_ref(theta, tab)
  for (r in rows) sum <- sum + draw_ref(values, tab[, r + 1])
  list(table = tab, sum = sum)
}

r_seed <- function() get(".Random.seed", envir = globalenv())
