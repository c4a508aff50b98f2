# The library under test, and the same work done by R itself for reference.

if (!is.loaded("PSI_FUN", PACKAGE = "Morlaven"))
  dyn.load(Sys.getenv("MORLAVEN_SO", "../../Morlaven.so"))

# tab[m + 1, j + 1] is entry (m, j) of the table; .C takes it by rows.
psi_fun <- function(theta, rows, values, tab, sum = 0L, n = length(rows),
                    K = nrow(tab), NAOK = FALSE) {
  r <- .C("PSI_FUN", as.double(theta), as.integer(rows), as.integer(n),
          as.integer(values), as.integer(K), as.double(t(tab)),
          as.integer(sum), NAOK = NAOK, PACKAGE = "Morlaven")
  list(table = matrix(r[[6]], nrow(tab), ncol(tab), byrow = TRUE), sum = r[[7]])
}

stirling_seed <- function(K, theta) {
  tab <- matrix(0, K, K)
  tab[1, 1] <- 1
  if (K > 1) tab[2, 2] <- theta
  tab
}

# The usual seed with row 1 a mix of NA, NaN and numbers, K = 40
na_nan_seed <- function() {
  set.seed(19)
  tab <- stirling_seed(40, 2)
  tab[2, ] <- sample(c(NA, NaN, 1, 0.5), 40, replace = TRUE)
  tab
}

# R evaluates each operation on its own, so no product is fused.
complete_ref <- function(theta, tab) {
  K <- nrow(tab)
  if (K > 2) for (m in 2:(K - 1)) {
    ratio <- (m - 1) / m
    for (j in 1:m)
      tab[m + 1, j + 1] <- (theta / m) * tab[m, j] + tab[m, j + 1] * ratio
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
  for (r in rows) sum <- sum + draw_ref(values, tab[r + 1, ])
  list(table = tab, sum = sum)
}

r_seed <- function() get(".Random.seed", envir = globalenv())
