# A checking wrapper around PSI_FUN for a host package to copy.  .C passes
# no lengths, so a vector shorter than the routine reads or writes corrupts
# R's memory; this checks every argument first and speaks R's orientation
# of the table: row m + 1 of `table` is the table's row m.
#
#   psi_draws(theta, table, rows, values, sum = 0L)
#
# returns list(table = the completed table, sum = sum plus the drawn values).
# In a package with useDynLib(Morlaven, .registration = TRUE, .fixes = "C_"),
# pass routine = C_PSI_FUN (or make it the default).  Outside one, load the
# library first: dyn.load("Morlaven.so").

psi_draws <- function(theta, table, rows, values, sum = 0L, NAOK = FALSE,
                      routine = getNativeSymbolInfo("PSI_FUN", "Morlaven")) {
  whole <- function(x, what, n = NULL) {
    if (!is.numeric(x))
      stop(sprintf("'%s' must be numeric, not %s", what, class(x)[1]), call. = FALSE)
    if (!is.null(n) && length(x) != n)
      stop(sprintf("'%s' must have length %d, not %d", what, n, length(x)), call. = FALSE)
    if (anyNA(x) || any(x != trunc(x) | abs(x) > .Machine$integer.max))
      stop(sprintf("'%s' must hold whole numbers within R's integer range", what),
           call. = FALSE)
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
  out <- .C(routine,
            theta = as.double(theta), rowIndex = rows, nDraws = length(rows),
            values = whole(values, "values", K), tableSize = K,
            psi = as.double(t(table)), drawSum = whole(sum, "sum", 1L), NAOK = NAOK)
  list(table = matrix(out$psi, K, K, byrow = TRUE), sum = out$drawSum)
}
