/*
 *  The library called natively from a host package's own .Call routines,
 *  with no copy of the table anywhere.  Copy this file into the package's
 *  src/ beside sampling.cpp and sampling.h, and register both routines.
 *
 *  SEXP stirling_table(SEXP theta, SEXP size)
 *
 *    The K x K table for the usual seed, completed by PSI_FUN with no
 *    draws, as an R matrix whose column m + 1 is the table's row m: R
 *    stores a matrix by columns, so that is the table by rows, and PSI_FUN
 *    completes the matrix where R allocated it.
 *
 *  SEXP table_draws(SEXP table, SEXP rows, SEXP values)
 *
 *    The sum, as a double, of one sampleC draw from each row of `table`
 *    numbered in `rows` (counted from 0), with `values` as the value of
 *    each column: the draws PSI_FUN would make from that table, with the
 *    same numbers from R's stream, but with no warning for rows whose
 *    total is below DBL_MIN or not finite (sampleC picks from them as
 *    PSI_FUN does, silently).  Complete a table once for a theta and draw
 *    from it for as long as theta stays the same.
 *
 *  Neither routine holds R's generator state itself: sampleC loads and
 *  stores it around each draw.
 */

#include <string.h>
#include <R.h>
#include <Rinternals.h>

#include "sampling.h"

SEXP stirling_table(SEXP theta, SEXP size)
{
    const double th = Rf_asReal(theta);
    const int K = Rf_asInteger(size);
    if (K == NA_INTEGER || K < 1 || K > 46340)
	Rf_error("'size' must be a whole number in 1..46340");

    SEXP table = PROTECT(Rf_allocMatrix(REALSXP, K, K));
    double *psi = REAL(table);
    memset(psi, 0, sizeof(double) * (size_t) K * (size_t) K);
    psi[0] = 1;
    if (K > 1)
	psi[K + 1] = th;
    /* no draws: PSI_FUN reads neither the row numbers nor the values */
    const int none = 0;
    int sum = 0;
    PSI_FUN(&th, &none, &none, &none, &K, psi, &sum);
    UNPROTECT(1);
    return table;
}

SEXP table_draws(SEXP table, SEXP rows, SEXP values)
{
    if (!Rf_isMatrix(table) || TYPEOF(table) != REALSXP ||
	Rf_nrows(table) != Rf_ncols(table))
	Rf_error("'table' must be a square double matrix");
    const int K = Rf_nrows(table);
    if (TYPEOF(rows) != INTSXP)
	Rf_error("'rows' must be an integer vector");
    if (TYPEOF(values) != INTSXP || XLENGTH(values) != K)
	Rf_error("'values' must be an integer vector of length %d", K);

    const int *row = INTEGER(rows), *value = INTEGER(values);
    const R_xlen_t n = XLENGTH(rows);
    /* all checked before the first draw, so that an error leaves R's
     * stream where it was */
    for (R_xlen_t i = 0; i < n; i++)
	if (row[i] == NA_INTEGER || row[i] < 0 || row[i] >= K)
	    Rf_error("'rows' must lie in 0..%d", K - 1);
    for (int j = 0; j < K; j++)
	if (value[j] == NA_INTEGER)
	    Rf_error("'values' must not be NA");

    const double *psi = REAL(table);
    double sum = 0;
    for (R_xlen_t i = 0; i < n; i++) {
	sum += sampleC(value, psi + (R_xlen_t) row[i] * K, K);
	if (i % 1024 == 1023)
	    R_CheckUserInterrupt();
    }
    return Rf_ScalarReal(sum);
}
