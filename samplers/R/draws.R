# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
# A checking wrapper around PSI_FUN.  .C passes no lengths, so a vector
# shorter than the routine reads or writes corrupts R's memory; this checks
# every argument first.
#
#   psi_draws(theta, table, rows, values, sum = 0L)
#
# `table` is a K x K double matrix in .C's layout (the README's table of
# arguments): column m + 1 is the table's row m, so it goes in and comes
# back with no transpose.  usual_seed(K, theta) makes the usual seed, for K
# a single whole number in 1..max_side.
# Returns list(table = the completed table, a plain matrix in the same
# layout, sum = sum plus the drawn values).
#
# Every length, dim and type checked is read from the data .C will pass
# (typeof, the bare vector's length, the dim attribute), never from
# methods such as length() or dim() that a class can override: .C passes
# the bare data whatever they say.  An object whose methods disagree with
# its data is refused.
#
# NAOK = TRUE spares R a scan of all K^2 entries for NA: the wrapper checks
# the row numbers itself, an NA value or sum makes the sum NA, as in R's
# integer arithmetic, and NaN or infinite weights only make the draws from
# their rows warn.  With NAOK = FALSE, .C refuses every NA.
#
# The call goes to C_PSI_FUN, the symbol object of PSI_FUN in this
# package's own routine table, whose argument types R checks: it calls the
# installed Morlaven's PSI_FUN (src/init.c).

# MORLAVEN_MAX_SIDE of sampling.h: the largest side whose square a .C
# vector can hold
max_side <- 46340L

usual_seed <- function(K, theta) {
  if (!is.numeric(K) || length(K) != 1L || !isTRUE(K >= 1 && K <= max_side && K == trunc(K)))
    stop(sprintf("'K' must be a single whole number in 1..%d", max_side), call. = FALSE)
  if (!is.numeric(theta) || length(theta) != 1L)
    stop("'theta' must be a single number", call. = FALSE)
  table <- matrix(0, K, K)
  table[1] <- 1
  if (K > 1) table[K + 2] <- theta
  table
}

# x's data as .C will pass it, refused if x's length() or dim() methods say
# otherwise
bare <- function(x, what) {
  data <- unclass(x)
  if (!identical(length(x), length(data)) ||
      !identical(dim(x), attr(data, "dim", exact = TRUE)))
    stop(sprintf("'%s' has a class whose length() or dim() disagrees with its data", what),
         call. = FALSE)
  data
}

# "numeric", or the type or class that x is instead
kind <- function(x, data)
  if (is.factor(x)) "factor" else if (is.numeric(data)) "numeric" else typeof(data)

psi_draws <- function(theta, table, rows, values, sum = 0L, NAOK = TRUE) {
  # NA is taken where the routine takes it: an NA value or sum makes the sum NA
  whole <- function(x, what, n = NULL, NA_ok = FALSE) {
    data <- bare(x, what)
    if (NA_ok && is.logical(data) && all(is.na(data)))
      data <- as.integer(data)
    if (kind(x, data) != "numeric")
      stop(sprintf("'%s' must be numeric, not %s", what, kind(x, data)), call. = FALSE)
    if (!is.null(n) && length(data) != n)
      stop(sprintf("'%s' must have length %d, not %d", what, n, length(data)), call. = FALSE)
    given <- if (NA_ok) data[!is.na(data)] else data
    if (anyNA(given) || any(given != trunc(given) | abs(given) > .Machine$integer.max))
      stop(sprintf("'%s' must hold whole numbers within R's integer range%s", what,
                   if (NA_ok) " or NA" else ""), call. = FALSE)
    as.integer(data)
  }
  th <- bare(theta, "theta")
  if (kind(theta, th) != "numeric" || length(th) != 1L)
    stop("'theta' must be a single number", call. = FALSE)
  psi <- bare(table, "table")
  side <- attr(psi, "dim", exact = TRUE)
  if (kind(table, psi) != "numeric")
    stop(sprintf("'table' must be a square numeric matrix, not %s", kind(table, psi)),
         call. = FALSE)
  if (length(side) != 2L || !isTRUE(side[1] == side[2] && side[1] >= 1L))
    stop(sprintf("'table' must be a square numeric matrix%s",
                 if (length(side) == 2L) sprintf(", not %d x %d", side[1], side[2]) else ""),
         call. = FALSE)
  K <- side[1]
  if (K > max_side)
    stop(sprintf("'table' has side %d; .C can pass a table of side %d at most", K, max_side),
         call. = FALSE)
  if (length(psi) != K * K)
    stop(sprintf("'table' has dim %d x %d but holds %.0f numbers", K, K, length(psi)),
         call. = FALSE)
  rows <- whole(rows, "rows")
  if (any(rows < 0L | rows >= K))
    stop(sprintf("'rows' must lie in 0..%d", K - 1L), call. = FALSE)
  # a double matrix goes to .C as it is; only another type is converted
  if (!is.double(psi))
    storage.mode(psi) <- "double"
  out <- .C(C_PSI_FUN,
            theta = as.double(th), rowIndex = rows, nDraws = length(rows),
            values = whole(values, "values", K, NA_ok = TRUE), tableSize = K,
            psi = psi, drawSum = whole(sum, "sum", 1L, NA_ok = TRUE), NAOK = NAOK)
  list(table = out$psi, sum = out$drawSum)
}
