# A checking wrapper around PSI_FUN for a host package to copy.  .C passes
# no lengths, so a vector shorter than the routine reads or writes corrupts
# R's memory; this checks every argument first.
#
#   psi_draws(theta, table, rows, values, sum = 0L)
#
# `table` is a K x K double matrix whose column m + 1 is the table's row m
# (so table[j + 1, m + 1] is entry (m, j)): R stores a matrix by columns, so
# that is the layout .C hands the routine, and the matrix goes in and comes
# back with no transpose.  usual_seed(K, theta) makes the usual seed.
# Returns list(table = the completed table, in the same layout, sum = sum
# plus the drawn values).
#
# NAOK = TRUE spares R a scan of all K^2 entries for NA: the wrapper checks
# the row numbers, values and sum itself, and NaN or infinite weights only
# make the draws from their rows warn.
#
# In a package with useDynLib(Morlaven, .registration = TRUE, .fixes = "C_"),
# pass routine = C_PSI_FUN (or make it the default).  Outside one, load the
# library first: dyn.load("Morlaven.so").  Either way the routine is one
# that R checks the argument types of.

usual_seed <- function(K, theta) {
  table <- matrix(0, K, K)
  table[1] <- 1
  if (K > 1) table[K + 2] <- theta
  table
}

psi_draws <- function(theta, table, rows, values, sum = 0L, NAOK = TRUE,
                      routine = getNativeSymbolInfo("PSI_FUN", "Morlaven",
                                                    withRegistrationInfo = TRUE)) {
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
  # a double matrix goes to .C as it is; only another type is converted
  if (!is.double(table))
    storage.mode(table) <- "double"
  out <- .C(routine,
            theta = as.double(theta), rowIndex = rows, nDraws = length(rows),
            values = whole(values, "values", K), tableSize = K,
            psi = table, drawSum = whole(sum, "sum", 1L), NAOK = NAOK)
  list(table = out$psi, sum = out$drawSum)
}
