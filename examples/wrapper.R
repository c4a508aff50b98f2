# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# A checking wrapper around PSI_FUN for a host package to copy.  .C passes
# no lengths, so a vector shorter than the routine reads or writes corrupts
# R's memory; this checks every argument first.
#
#   psi_draws(theta, table, rows, values, sum = 0L)
#
# `table` is a K x K double matrix in .C's layout (the README's table of
# arguments): column m + 1 is the table's row m, so it goes in and comes
# back with no transpose.  usual_seed(K, theta) makes the usual seed, for K
# a single whole number in 1..46340, the sides .C can pass.
# Returns list(table = the completed table, in the same layout, sum = sum
# plus the drawn values).
#
# NAOK = TRUE spares R a scan of all K^2 entries for NA: the wrapper checks
# the row numbers itself, an NA value or sum makes the sum NA, as in R's
# integer arithmetic, and NaN or infinite weights only make the draws from
# their rows warn.  With NAOK = FALSE, .C refuses every NA.
#
# The call goes to C_PSI_FUN, a routine whose argument types R checks.  In a
# package that loads the library with useDynLib(..., .registration = TRUE,
# .fixes = "C_") it is the namespace's symbol object for the package's own
# copy, and R CMD check can see it; outside a package, make it after
# loading the library:
#   dyn.load("Morlaven.so")
#   C_PSI_FUN <- getNativeSymbolInfo("PSI_FUN", "Morlaven", withRegistrationInfo = TRUE)
# (An Rcpp host calls PSI_FUN from its C++ instead: docs/embedding.md.)

usual_seed <- function(K, theta) {
  if (!is.numeric(K) || length(K) != 1L || !isTRUE(K >= 1 && K <= 46340 && K == trunc(K)))
    stop("'K' must be a single whole number in 1..46340", call. = FALSE)
  if (!is.numeric(theta) || length(theta) != 1L)
    stop("'theta' must be a single number", call. = FALSE)
  table <- matrix(0, K, K)
  table[1] <- 1
  if (K > 1) table[K + 2] <- theta
  table
}

psi_draws <- function(theta, table, rows, values, sum = 0L, NAOK = TRUE) {
  # NA is taken where the routine takes it: an NA value or sum makes the sum NA
  whole <- function(x, what, n = NULL, NA_ok = FALSE) {
    if (NA_ok && is.logical(x) && all(is.na(x)))
      x <- as.integer(x)
    if (!is.numeric(x))
      stop(sprintf("'%s' must be numeric, not %s", what, class(x)[1]), call. = FALSE)
    if (!is.null(n) && length(x) != n)
      stop(sprintf("'%s' must have length %d, not %d", what, n, length(x)), call. = FALSE)
    given <- if (NA_ok) x[!is.na(x)] else x
    if (anyNA(given) || any(given != trunc(given) | abs(given) > .Machine$integer.max))
      stop(sprintf("'%s' must hold whole numbers within R's integer range%s", what,
                   if (NA_ok) " or NA" else ""), call. = FALSE)
    as.integer(x)
  }
  if (!is.numeric(theta) || length(theta) != 1L)
    stop("'theta' must be a single number", call. = FALSE)
  if (!is.matrix(table) || !is.numeric(table) || nrow(table) != ncol(table) ||
      nrow(table) < 1L)
    stop("'table' must be a square numeric matrix", call. = FALSE)
  K <- nrow(table)
  if (K > 46340L)
    stop(sprintf("'table' has side %d; .C can pass a table of side 46340 at most", K),
         call. = FALSE)
  rows <- whole(rows, "rows")
  if (any(rows < 0L | rows >= K))
    stop(sprintf("'rows' must lie in 0..%d", K - 1L), call. = FALSE)
  # a double matrix goes to .C as it is; only another type is converted
  if (!is.double(table))
    storage.mode(table) <- "double"
  out <- .C(C_PSI_FUN,
            theta = as.double(theta), rowIndex = rows, nDraws = length(rows),
            values = whole(values, "values", K, NA_ok = TRUE), tableSize = K,
            psi = table, drawSum = whole(sum, "sum", 1L, NA_ok = TRUE), NAOK = NAOK)
  list(table = out$psi, sum = out$drawSum)
}
