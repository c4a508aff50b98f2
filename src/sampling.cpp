/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  int sampleC(const int *values, const double *weights, int count)
 *
 *    One draw, as sampling.h states it: the load of R's generator state,
 *    the draw sampling.h defines as sampleC_held, and the store.
 *
 *  void PSI_FUN(theta, rowIndex, nDraws, values, tableSize, psi, drawSum)
 *
 *    The .C entry point.  With K = *tableSize and psi the K x K table by
 *    rows, first completes, for m = 2..K-1 and j = 1..m,
 *
 *	psi[m, j] = (theta / m) * psi[m-1, j-1] + psi[m-1, j] * ((m-1) / m)
 *
 *    so that row 0 = (1, 0, ...) and row 1 = (0, theta, 0, ...) give
 *    psi[m, j] = theta^j |s(m, j)| / m!, and then adds to *drawSum one
 *    sampleC() draw from row rowIndex[i] for each i < *nDraws.
 *    A sum that overflows is NA with R's warning, as in R's integer
 *    arithmetic; draws from rows whose total is below DBL_MIN or not
 *    finite are counted in one warning; a floating-point mode that flushes
 *    subnormals to zero has one of its own, and so does a rounding
 *    direction other than to nearest.  An NA count of draws, row
 *    numbers outside 0..K-1, K < 1 with draws to make and a K whose table
 *    no .C vector can hold are R errors, raised before the table or R's
 *    stream is touched.  R's interrupts are let in every
 *    MORLAVEN_DRAWS_PER_CHECK draws and MORLAVEN_ENTRIES_PER_CHECK or so
 *    completed entries.
 */

#include <float.h>
#include <limits.h>
#include <stddef.h>

#define R_NO_REMAP
#include <Rconfig.h>
#include <R_ext/Arith.h>
#include <R_ext/Error.h>
#include <R_ext/Random.h>
#include <R_ext/Utils.h>
#include <Rmath.h>

#ifdef ENABLE_NLS
# include <libintl.h>
/* R's own catalogue, so that the overflow warning reads as R's gives it */
# define R_msg(String) dgettext("R", String)
#else
# define R_msg(String) (String)
#endif

/* The table's bits are part of the contract: each product is rounded on
 * its own before the sum.  GCC and Clang fuse a*b + c*d into one FMA by
 * default once the target has it, so contraction is turned off here, where
 * it travels with the source rather than with the host's flags; Clang's
 * precise mode as the header's guard uses it (morlaven_guard.h). */
#if defined(__clang__)
# pragma float_control(precise, on)
# pragma clang fp contract(off)
#elif defined(__GNUC__)
# pragma GCC optimize("fp-contract=off")
/* Speed only, and no bit: at R's -O2, GCC's very cheap vectoriser cost
 * model leaves the completion loop scalar, as its trip count varies by row;
 * the cheap model vectorises it.  Timed on the same loop with and without
 * it (GCC 12, AMD EPYC, release 1.2.0), the loop without it took 0.96 to
 * 1.38 times as long for K = 100 to 10000.  Each entry is computed on its
 * own, so vectors change no bit.  The model also vectorises a draw's
 * weight total, as an in-order reduction: the additions keep their order,
 * as they must without -fassociative-math. */
# pragma GCC optimize("vect-cost-model=cheap")
#endif

/* after the pragmas, which then apply to the draw it defines too */
#include "sampling.h"

#ifdef MORLAVEN_UNSAFE_MATH
# ifdef __cplusplus
static_assert(false, MORLAVEN_UNSAFE_MATH_MESSAGE);
# else
_Static_assert(0, MORLAVEN_UNSAFE_MATH_MESSAGE);
# endif
#endif

/* sampleC's draw; *degenerate says whether the total was below DBL_MIN or
 * not finite: then either no number was taken and the pick is no weighted
 * draw, or u kept too few bits to follow the weights closely. */
static int draw(const int *values, const double *weights, int count, int *degenerate)
{
    double total;
    GetRNGstate();
    const int k = morlaven_pick(weights, count, &total);
    PutRNGstate();
    *degenerate = !(total >= DBL_MIN && total <= DBL_MAX);
    return values[k];
}

int sampleC(const int *values, const double *weights, int count)
{
    if (count < 1)
	return NA_INTEGER;
    int degenerate;
    return draw(values, weights, count, &degenerate);
}

static void check_limits(const int *rowIndex, int nDraws, int K)
{
    if (K > MORLAVEN_MAX_SIDE)
	Rf_error("table size %d is larger than %d, the largest square table .C can pass",
		 K, MORLAVEN_MAX_SIDE);
    if (nDraws == NA_INTEGER)
	Rf_error("number of draws NA is not a count");
    if (nDraws < 1)
	return;
    if (K == NA_INTEGER)
	Rf_error("table size NA has no row to draw from");
    if (K < 1)
	Rf_error("table size %d has no row to draw from", K);
    for (int i = 0; i < nDraws; i++) {
	const int r = rowIndex[i];
	if (r == NA_INTEGER)
	    Rf_error("row number NA at position %d is outside 0..%d", i + 1, K - 1);
	if (r < 0 || r >= K)
	    Rf_error("row number %d at position %d is outside 0..%d", r, i + 1, K - 1);
    }
}

/* Clang under -ffp-contract=fast fuses a product into the sum it feeds
 * whatever the pragma says.  x + -0.0 is x for every double x, so each
 * product is added to -0.0 first: fused into that addition, it is still
 * rounded once, and the sum it then feeds is of two sums, which no
 * compiler fuses.  The zero is read from a volatile, so that it is not
 * folded away. */
static void complete_table(double theta, int K, double *psi)
{
    volatile double negative_zero = -0.0;
    const double z = negative_zero;
    int unchecked = 0;
    for (int m = 2; m < K; m++) {
	const double *above = psi + (ptrdiff_t) (m - 1) * K;
	double *row = psi + (ptrdiff_t) m * K;
	const double scale = theta / m, ratio = (double) (m - 1) / m;
	for (int j = 1; j <= m; j++)
	    row[j] = (scale * above[j - 1] + z) + (above[j] * ratio + z);
	if ((unchecked += m) >= MORLAVEN_ENTRIES_PER_CHECK) {
	    R_CheckUserInterrupt();
	    unchecked = 0;
	}
    }
}

/* R's integer addition: NA stays NA, and a sum outside -INT_MAX..INT_MAX
 * becomes NA and is flagged */
static int int_plus(int x, int y, int *overflow)
{
    if (x == NA_INTEGER || y == NA_INTEGER)
	return NA_INTEGER;
    if ((y > 0 && x > INT_MAX - y) || (y < 0 && x < -INT_MAX - y)) {
	*overflow = 1;
	return NA_INTEGER;
    }
    return x + y;
}

void PSI_FUN(const double *theta, const int *rowIndex, const int *nDraws,
	     const int *values, const int *tableSize, double *psi,
	     int *drawSum)
{
    const int K = *tableSize, n = *nDraws;

    check_limits(rowIndex, n, K);
    const int flushing = morlaven_flushes_subnormals(), rounding = morlaven_rounds_off_nearest();
    complete_table(*theta, K, psi);

    int sum = *drawSum, overflow = 0, degenerate = 0, first = 0;
    for (int i = 0; i < n; i++) {
	int bad;
	const int v = draw(values, psi + (ptrdiff_t) rowIndex[i] * K, K, &bad);
	if (bad && degenerate++ == 0)
	    first = i;
	sum = int_plus(sum, v, &overflow);
	if (i % MORLAVEN_DRAWS_PER_CHECK == MORLAVEN_DRAWS_PER_CHECK - 1)
	    R_CheckUserInterrupt();
    }
    *drawSum = sum;
    /* after the loop, so that every draw is made even when warnings are
     * errors (options(warn = 2)) */
    if (flushing)
	Rf_warning("%s", MORLAVEN_FLUSHING_WARNING);
    if (rounding)
	Rf_warning("%s", MORLAVEN_ROUNDING_WARNING);
    if (overflow)
	Rf_warning("%s", R_msg("NAs produced by integer overflow"));
    if (degenerate)
	Rf_warning("%d %s met a row whose weights sum to less than "
		   ".Machine$double.xmin or to no finite number "
		   "(first: row %d at position %d)", degenerate,
		   degenerate == 1 ? "draw" : "draws", rowIndex[first], first + 1);
}
