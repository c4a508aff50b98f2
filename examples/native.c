/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  The library called natively from a host package's own .Call routines,
 *  with no copy of the table anywhere.  Copy this file into the package's
 *  src/ beside the sampling unit and sampling.h (tools/vendor copies the
 *  unit as sampling.c into a host whose own code is C), and register both
 *  routines.
 *
 *  SEXP stirling_table(SEXP theta, SEXP K)
 *
 *    The K x K table for the usual seed, completed by PSI_FUN with no
 *    draws, as an R matrix in .C's layout (column m + 1 is the table's
 *    row m; the README's table of arguments), so that PSI_FUN
 *    completes the matrix where R allocated it.  theta is one number, as
 *    PSI_FUN takes it (NA, NaN and infinities go through the recursion);
 *    K one whole number in 1..MORLAVEN_MAX_SIDE.
 *
 *  SEXP table_draws(SEXP table, SEXP rows, SEXP values)
 *
 *    The sum of one sampleC draw from each row of `table` numbered in
 *    `rows` (whole numbers counted from 0), with `values`, an integer
 *    vector, as the value of each column: the draws PSI_FUN would make from
 *    that table, with the same numbers from R's stream, summed as PSI_FUN
 *    sums them, in R's integer arithmetic (a sum outside R's integer range
 *    is NA, with R's warning once every draw is made).  Unlike PSI_FUN it
 *    does not warn of rows whose total is below DBL_MIN or not finite, nor
 *    of the floating-point mode: sampleC picks from such rows as PSI_FUN
 *    does, silently, and stirling_table, through PSI_FUN, warns of the mode
 *    the table was completed in.  Complete a table once for a theta and
 *    draw from it for as long as theta stays the same.
 *
 *  Both refuse, with an R error before R's stream is touched, what they
 *  would otherwise have to coerce (factors, strings, logicals, vectors of
 *  the wrong length, fractions) and a matrix whose dim says more than its
 *  data holds, as a saved object read back by readRDS may.  Neither holds
 *  R's generator state itself: sampleC loads and stores it around each
 *  draw.
 */

#include <limits.h>
#include <string.h>
#include <R.h>
#include <Rinternals.h>

#include "sampling.h"

/* integers and doubles, but not the integer codes of a factor */
static int is_number(SEXP x)
{
    return (TYPEOF(x) == INTSXP && !Rf_isFactor(x)) || TYPEOF(x) == REALSXP;
}

/* x[i] of an integer or double vector, as a double: NA is NA_REAL */
static double element(SEXP x, R_xlen_t i)
{
    if (TYPEOF(x) == REALSXP)
	return REAL(x)[i];
    return INTEGER(x)[i] == NA_INTEGER ? NA_REAL : INTEGER(x)[i];
}

SEXP stirling_table(SEXP theta, SEXP K)
{
    if (!is_number(theta) || XLENGTH(theta) != 1)
	Rf_error("'theta' must be a single number");
    const double side = is_number(K) && XLENGTH(K) == 1 ? element(K, 0) : NA_REAL;
    if (!(side >= 1 && side <= MORLAVEN_MAX_SIDE && side == (int) side))
	Rf_error("'K' must be a single whole number in 1..%d", MORLAVEN_MAX_SIDE);
    const double th = element(theta, 0);
    const int k = (int) side;

    SEXP table = PROTECT(Rf_allocMatrix(REALSXP, k, k));
    double *psi = REAL(table);
    memset(psi, 0, sizeof(double) * (size_t) k * (size_t) k);
    psi[0] = 1;
    if (k > 1)
	psi[k + 1] = th;
    /* no draws: PSI_FUN reads neither the row numbers nor the values */
    const int none = 0;
    int sum = 0;
    PSI_FUN(&th, &none, &none, &none, &k, psi, &sum);
    UNPROTECT(1);
    return table;
}

SEXP table_draws(SEXP table, SEXP rows, SEXP values)
{
    if (!Rf_isMatrix(table) || TYPEOF(table) != REALSXP ||
	Rf_nrows(table) != Rf_ncols(table) || Rf_nrows(table) < 1)
	Rf_error("'table' must be a square double matrix");
    const int K = Rf_nrows(table);
    if (XLENGTH(table) != (R_xlen_t) K * K)
	Rf_error("'table' has dim %d x %d but holds %lld numbers",
		 K, K, (long long) XLENGTH(table));
    if (!is_number(rows))
	Rf_error("'rows' must be a vector of whole numbers");
    if (TYPEOF(values) != INTSXP || Rf_isFactor(values) || XLENGTH(values) != K)
	Rf_error("'values' must be an integer vector of length %d", K);

    const R_xlen_t n = XLENGTH(rows);
    /* all checked before the first draw, so that an error leaves R's
     * stream where it was */
    for (R_xlen_t i = 0; i < n; i++) {
	const double r = element(rows, i);
	if (!(r >= 0 && r < K))
	    Rf_error("'rows' must lie in 0..%d", K - 1);
	if (r != (int) r)
	    Rf_error("'rows' must be a vector of whole numbers");
    }
    const int *value = INTEGER(values);
    for (int j = 0; j < K; j++)
	if (value[j] == NA_INTEGER)
	    Rf_error("'values' must not be NA");

    const double *psi = REAL(table);
    int sum = 0, overflow = 0;
    for (R_xlen_t i = 0; i < n; i++) {
	const R_xlen_t row = (R_xlen_t) element(rows, i);
	const int v = sampleC(value, psi + row * K, K);
	/* R's integer addition; values are never NA, so only the sum is */
	if (sum != NA_INTEGER) {
	    if ((v > 0 && sum > INT_MAX - v) || (v < 0 && sum < -INT_MAX - v)) {
		sum = NA_INTEGER;
		overflow = 1;
	    } else
		sum += v;
	}
	if (i % MORLAVEN_DRAWS_PER_CHECK == MORLAVEN_DRAWS_PER_CHECK - 1)
	    R_CheckUserInterrupt();
    }
    if (overflow)
	Rf_warning("NAs produced by integer overflow");
    return Rf_ScalarInteger(sum);
}
