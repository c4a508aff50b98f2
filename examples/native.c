/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  The library called natively from a host package's own .Call routines,
 *  with no copy of the table anywhere.  Copy this file into the package's
 *  src/ beside the sampling unit and sampling.h (tools/vendor copies the
 *  unit as sampling.c into a host whose own code is C), and register all
 *  three routines.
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
 *  SEXP table_counts(SEXP table, SEXP theta0, SEXP counts, SEXP theta)
 *
 *    The table counts of a hierarchical Dirichlet-process sampler's step:
 *    for each count n of the integer matrix `counts` (groups x dishes),
 *    the number of tables, a draw from row n at theta[k], the dish's
 *    concentration (alpha0 * beta[k]).  One table serves every step:
 *    `table` is stirling_table(theta0, K), for a theta0 at or above every
 *    theta a sampler can need, and row n at theta is row n at theta0 with
 *    entry j times (theta / theta0)^j.  So each draw is a sampleC draw from
 *    weights[j] = table[n, j] * r^j, j = 0..n, r = theta[k] / theta0, its
 *    powers a running product, stopped where it underflows to 0, since
 *    every weight after is 0.  The weights are computed only up to the
 *    first one below 2^-54 times the largest before it: a row of the
 *    usual seed rises to one mode and falls after it, so every weight from
 *    there on is below half an ulp of the running sum, and adding it,
 *    rounded to nearest, leaves the sum's bits as they are.  So the total,
 *    the pick and the number taken from R's stream are those of sampleC on
 *    the whole row, but all of a call's draws are made inside one load
 *    and store of the generator state.  Counts 0 and 1 have 0 and 1 table
 *    and take no number.  Returns an integer matrix of the counts' shape.
 *    An interrupt, let in every MORLAVEN_DRAWS_PER_CHECK draws, leaves
 *    .Random.seed as it was.
 *
 *    Before the stream moves it refuses theta[k] above theta0, not above
 *    0, not finite or below DBL_MIN times theta0, where a row's weights
 *    can all underflow; counts outside 0..K-1 or NA; a theta0 not finite
 *    and above 0, or other than the table's row 1 holds; and a table
 *    whose row for the largest count is not finite, as from a theta0 so
 *    large that its rows overflow (the recursion then leaves every longer
 *    row infinite too, and every shorter one finite).
 *
 *  All three refuse, with an R error before R's stream is touched, what
 *  they would otherwise have to coerce (factors, strings, logicals,
 *  vectors of the wrong length, fractions) and a matrix whose dim says
 *  more than its data holds, as a saved object read back by readRDS may.
 *  stirling_table and table_draws do not hold R's generator state
 *  themselves: sampleC loads and stores it around each draw.
 */

#include <float.h>
#include <limits.h>
#include <math.h>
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

/* a square double matrix whose data holds all its dim says; its side */
static int square_table(SEXP table)
{
    if (!Rf_isMatrix(table) || TYPEOF(table) != REALSXP ||
	Rf_nrows(table) != Rf_ncols(table) || Rf_nrows(table) < 1)
	Rf_error("'table' must be a square double matrix");
    const int K = Rf_nrows(table);
    if (XLENGTH(table) != (R_xlen_t) K * K)
	Rf_error("'table' has dim %d x %d but holds %lld numbers",
		 K, K, (long long) XLENGTH(table));
    return K;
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
    const int K = square_table(table);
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

SEXP table_counts(SEXP table, SEXP theta0, SEXP counts, SEXP theta)
{
    const int K = square_table(table);
    const double *psi = REAL(table);
    if (!is_number(theta0) || XLENGTH(theta0) != 1)
	Rf_error("'theta0' must be a single number");
    const double th0 = element(theta0, 0);
    if (!(th0 > 0 && isfinite(th0)))
	Rf_error("'theta0' must be finite and above 0");
    if (K > 1 && psi[K + 1] != th0)
	Rf_error("'table' was not completed at 'theta0': its row 1 holds %g",
		 psi[K + 1]);
    if (TYPEOF(counts) != INTSXP || Rf_isFactor(counts) || !Rf_isMatrix(counts))
	Rf_error("'counts' must be an integer matrix");
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    if (XLENGTH(counts) != (R_xlen_t) groups * dishes)
	Rf_error("'counts' has dim %d x %d but holds %lld numbers",
		 groups, dishes, (long long) XLENGTH(counts));
    if (!is_number(theta) || XLENGTH(theta) != dishes)
	Rf_error("'theta' must be a numeric vector of length %d, one per column of 'counts'",
		 dishes);

    const int *n = INTEGER(counts);
    int largest = 0;
    for (R_xlen_t i = 0; i < XLENGTH(counts); i++) {
	if (n[i] == NA_INTEGER || n[i] < 0 || n[i] >= K)
	    Rf_error("'counts' must lie in 0..%d, the rows of 'table'", K - 1);
	if (n[i] > largest)
	    largest = n[i];
    }
    for (int k = 0; k < dishes; k++) {
	const double t = element(theta, k);
	if (!(t > 0 && t <= th0))
	    Rf_error("'theta' must lie above 0 and at or below 'theta0' (%g): "
		     "theta[%d] is %g", th0, k + 1, t);
	/* below it every weight of a row may underflow to 0, and a count
	 * would draw 0 tables */
	if (t / th0 < DBL_MIN)
	    Rf_error("theta[%d] (%g) is too small beside 'theta0' (%g): its weights underflow",
		     k + 1, t, th0);
    }
    const double *longest = psi + (R_xlen_t) largest * K;
    for (int j = 0; j <= largest; j++)
	if (!isfinite(longest[j]))
	    Rf_error("row %d of 'table' is not finite: 'theta0' is too large "
		     "for counts up to %d", largest, largest);

    SEXP tables = PROTECT(Rf_allocMatrix(INTSXP, groups, dishes));
    int *out = INTEGER(tables);
    /* freed by R when the call returns, or leaves by an error */
    double *power = (double *) R_alloc((size_t) largest + 1, sizeof(double));
    double *weights = (double *) R_alloc((size_t) largest + 1, sizeof(double));
    int *index = (int *) R_alloc((size_t) largest + 1, sizeof(int));
    for (int j = 0; j <= largest; j++)
	index[j] = j;

    int draws = 0;
    GetRNGstate();
    for (int k = 0; k < dishes; k++) {
	const int *column = n + (R_xlen_t) k * groups;
	int most = 0;
	for (int g = 0; g < groups; g++)
	    if (column[g] > most)
		most = column[g];
	/* r^j for j up to the dish's largest count, or up to where it
	 * underflows to 0 */
	const double r = element(theta, k) / th0;
	int support = most + 1;
	power[0] = 1;
	for (int j = 1; j <= most; j++)
	    if ((power[j] = power[j - 1] * r) == 0) {
		support = j;
		break;
	    }
	for (int g = 0; g < groups; g++) {
	    const int m = column[g];
	    int *tables_g = out + (R_xlen_t) k * groups + g;
	    if (m < 2) {
		*tables_g = m;
		continue;
	    }
	    const double *row = psi + (R_xlen_t) m * K;
	    const int end = m + 1 < support ? m + 1 : support;
	    int count = end;
	    double peak = 0;
	    for (int j = 0; j < end; j++) {
		const double w = weights[j] = row[j] * power[j];
		if (w > peak)
		    peak = w;
		else if (w < peak * (DBL_EPSILON / 4)) {
		    count = j;
		    break;
		}
	    }
	    *tables_g = sampleC_held(index, weights, count);
	    if (++draws == MORLAVEN_DRAWS_PER_CHECK) {
		R_CheckUserInterrupt();
		draws = 0;
	    }
	}
    }
    PutRNGstate();
    UNPROTECT(1);
    return tables;
}
