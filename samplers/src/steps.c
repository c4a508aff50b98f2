/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  The routines behind MorlavenSamplers' R functions, over Morlaven's
 *  header (LinkingTo: Morlaven): the table, its draws and the step with
 *  its table counts, each checking what C will touch before R's stream
 *  moves.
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
 *    is NA, with R's warning once every draw is made).  A row whose total
 *    is not above 0 and finite, as a row that overflowed, has no draw: it
 *    is refused before the stream moves.  It does not warn of the
 *    floating-point mode: stirling_table, through PSI_FUN, warns of the
 *    mode the table was completed in.  Complete a table once for a theta
 *    and draw from it for as long as theta stays the same.
 *
 *  SEXP step_table(SEXP theta0, SEXP K, SEXP budget)
 *
 *    The step table for counts 0..K-1 at theta0 (sampling.h), as a plain
 *    double vector: what table_counts draws from at every theta up to
 *    theta0.  theta0 one positive finite number, K one whole number from
 *    1 up, budget NULL (MORLAVEN_STEP_BUDGET, 256 MiB) or the bytes its
 *    rows may take; rows past them are drawn without a table.
 *
 *  SEXP step_cover(SEXP step, SEXP counts, SEXP theta, SEXP budget)
 *
 *    The step for table_counts(step, counts, theta): `step` itself while
 *    it was made for counts and thetas this large, or else (and for step
 *    NULL) a new one where it repays its making, by morlaven_step_cover's
 *    rule under R's generator kind, made within budget as step_table
 *    makes it; else `step`, or for NULL a step that keeps no rows.  It
 *    takes nothing from R's stream.
 *
 *  SEXP step_check(SEXP step)
 *
 *    `step` itself if every bit of it is as it was made, or else an R
 *    error saying what is not: for a step read from a file.  The other
 *    routines check only its header, length and row 1.
 *
 *  SEXP table_counts(SEXP step, SEXP counts, SEXP theta)
 *
 *    The table counts of a hierarchical Dirichlet-process sampler's step:
 *    for each count n of the integer matrix `counts` (groups x dishes),
 *    the number of tables for n customers at theta[k], the dish's
 *    concentration (alpha0 * beta[k]), drawn by morlaven_count_held under
 *    R's generator kind, by the route its rule chooses: any step serves
 *    every count and theta, its kept rows where they pay.  All
 *    of a call's draws are made inside one load and store of the
 *    generator state, so that an error or an interrupt (let in every
 *    MORLAVEN_DRAWS_PER_CHECK draws) leaves .Random.seed as it was.
 *    Counts 0 and 1 have 0 and 1 table at any theta and take no number.
 *    Returns an integer matrix of the counts' shape, with PSI_FUN's
 *    warning, once, of a floating-point mode that flushes subnormals or
 *    rounds other than to nearest.  Before the stream moves it refuses a
 *    vector that is not a whole step, counts below 0 or NA, and a dish
 *    with a count of 2 or more whose theta is not finite and from 0 up.
 *
 *    `step` may instead be an environment the caller keeps, empty at
 *    first: its binding "step" is then covered as step_cover covers it
 *    (the default budget) and bound again where a new one was made, and
 *    the draws come from it, in one call with one check of the step.  The
 *    step bound there is a plain step vector, as step_table makes it.
 *
 *  All of them refuse, with an R error before R's stream is touched, what
 *  they would otherwise have to coerce (factors, strings, logicals,
 *  vectors of the wrong length, fractions) and a matrix whose dim says
 *  more than its data holds, as a saved object read back by readRDS may.
 *  stirling_table and table_draws do not hold R's generator state
 *  themselves: sampleC loads and stores it around each draw.
 */

#include <limits.h>
#include <string.h>
#include <R.h>
#include <Rinternals.h>

#include <Morlaven.h>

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
    const double *psi = REAL(table);
    /* all checked before the first draw, so that an error leaves R's
     * stream where it was; each row's total once */
    char *summed = R_alloc(K, 1);
    memset(summed, 0, K);
    for (R_xlen_t i = 0; i < n; i++) {
	const double r = element(rows, i);
	if (!(r >= 0 && r < K))
	    Rf_error("'rows' must lie in 0..%d", K - 1);
	if (r != (int) r)
	    Rf_error("'rows' must be a vector of whole numbers");
	if (!summed[(int) r]) {
	    const double total = morlaven_row_total(psi + (R_xlen_t) r * K, K);
	    if (!(total > 0 && total <= DBL_MAX))
		Rf_error("row %d of 'table' has total %g, which no draw can come from",
			 (int) r, total);
	    summed[(int) r] = 1;
	}
    }
    const int *value = INTEGER(values);
    for (int j = 0; j < K; j++)
	if (value[j] == NA_INTEGER)
	    Rf_error("'values' must not be NA");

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

/* one number, as a double: NULL is `otherwise` */
static double number_or(SEXP x, const char *name, double otherwise)
{
    if (x == R_NilValue)
	return otherwise;
    if (!is_number(x) || XLENGTH(x) != 1)
	Rf_error("'%s' must be a single number", name);
    return element(x, 0);
}

SEXP step_table(SEXP theta0, SEXP K, SEXP budget)
{
    if (!is_number(K) || XLENGTH(K) != 1)
	Rf_error("'K' must be a whole number in 1..%d", INT_MAX);
    return morlaven_step_make(number_or(theta0, "theta0", NA_REAL), element(K, 0),
			      number_or(budget, "budget", MORLAVEN_STEP_BUDGET));
}

SEXP step_check(SEXP step)
{
    const char *problem = morlaven_step_vector_problem(step, 1);
    if (problem)
	Rf_error("%s", problem);
    return step;
}

/* counts as an integer matrix whose data holds all its dim says, and theta
 * as one number per column, coerced to doubles (protected) */
static SEXP counts_and_theta(SEXP counts, SEXP theta)
{
    if (TYPEOF(counts) != INTSXP || Rf_isFactor(counts) || !Rf_isMatrix(counts))
	Rf_error("'counts' must be an integer matrix");
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    if (XLENGTH(counts) != (R_xlen_t) groups * dishes)
	Rf_error("'counts' has dim %d x %d but holds %lld numbers",
		 groups, dishes, (long long) XLENGTH(counts));
    if (!is_number(theta) || XLENGTH(theta) != dishes)
	Rf_error("'theta' must be a numeric vector of length %d, one per column of 'counts'",
		 dishes);
    return PROTECT(Rf_coerceVector(theta, REALSXP));
}

/* the step for counts and theta (coerced) by morlaven_step_cover's rule:
 * step itself, or a new one, unprotected */
static SEXP cover_for(SEXP step, SEXP counts, SEXP theta, double budget)
{
    return morlaven_step_cover(step, INTEGER(counts), XLENGTH(counts), REAL(theta),
			       Rf_ncols(counts), budget);
}

SEXP step_cover(SEXP step, SEXP counts, SEXP theta, SEXP budget)
{
    theta = counts_and_theta(counts, theta);
    step = cover_for(step, counts, theta, number_or(budget, "budget", MORLAVEN_STEP_BUDGET));
    UNPROTECT(1);
    return step;
}

/* the step bound to "step" in env (NULL where none is), covered for the
 * counts and theta, and bound again where it is new (protected) */
static SEXP held_step(SEXP env, SEXP counts, SEXP theta)
{
    SEXP name = Rf_install("step");
    SEXP step = Rf_findVarInFrame(env, name);
    if (TYPEOF(step) == PROMSXP)
	step = Rf_eval(step, env);
    if (step == R_UnboundValue)
	step = R_NilValue;
    SEXP covered = PROTECT(cover_for(step, counts, theta, MORLAVEN_STEP_BUDGET));
    if (covered != step)
	Rf_defineVar(name, covered, env);
    return covered;
}

SEXP table_counts(SEXP step, SEXP counts, SEXP theta)
{
    const int held = TYPEOF(step) == ENVSXP;
    const char *problem = held ? NULL : morlaven_step_vector_problem(step, 0);
    if (problem)
	Rf_error("%s", problem);
    theta = counts_and_theta(counts, theta);
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    char why[200];
    /* before the cover, so that a refusal leaves a held step as it was */
    if ((problem = morlaven_counts_problem(INTEGER(counts), XLENGTH(counts), REAL(theta),
					   dishes, why, sizeof why)))
	Rf_error("%s", problem);
    if (held)
	step = held_step(step, counts, theta);
    else
	PROTECT(step);

    SEXP tables = PROTECT(Rf_allocMatrix(INTSXP, groups, dishes));
    const int flushing = morlaven_flushes_subnormals(), rounding = morlaven_rounds_off_nearest();
    /* the state just loaded has R's record of the kind in cache */
    GetRNGstate();
    const int kind = morlaven_generator_kind();
    const int64_t refused = morlaven_counts_held(REAL(step), INTEGER(counts), groups, dishes,
						 REAL(theta), kind, INTEGER(tables));
    if (refused)
	/* with the state not stored, .Random.seed stays as it was */
	Rf_error("%s", morlaven_counts_refusal(INTEGER(counts), groups, REAL(theta), refused,
					       why, sizeof why));
    PutRNGstate();
    /* after the draws, as PSI_FUN warns, so that they stand under
     * options(warn = 2) too */
    if (flushing)
	Rf_warning("%s", MORLAVEN_FLUSHING_WARNING);
    if (rounding)
	Rf_warning("%s", MORLAVEN_ROUNDING_WARNING);
    UNPROTECT(3);
    return tables;
}
