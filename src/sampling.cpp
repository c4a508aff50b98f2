/*
 *  int sampleC(const int *values, const double *weights, int count)
 *
 *    One draw from values[0..count-1], index k having probability
 *    weights[k] / total.  The total is summed left to right from +0.0,
 *    u = runif(0, total), and the pick is the first k whose running sum
 *    weights[0] + ... + weights[k] is >= u.  A total that is 0, negative
 *    or not finite takes no number from R's stream and picks index 0.
 *    Each call loads and stores R's generator state once.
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
 *    arithmetic.  Row numbers outside 0..K-1, K < 1 with draws to make and
 *    a K whose table no .C vector can hold are R errors, raised before the
 *    table or R's stream is touched.
 */

#ifdef __FAST_MATH__
# error "Morlaven needs IEEE double arithmetic: build it without -ffast-math or -Ofast"
#endif

#include <limits.h>
#include <stddef.h>

#define R_NO_REMAP
#include <Rconfig.h>
#include <R_ext/Arith.h>
#include <R_ext/Error.h>
#include <R_ext/Random.h>
#include <Rmath.h>

#include "sampling.h"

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
 * it travels with the source rather than with the host's flags.
 * At R's -O2, GCC's very cheap vectoriser cost model leaves the completion
 * loop scalar, as its trip count varies by row; the cheap model vectorises
 * it.  Each entry is computed on its own, so vectors change no bit, and no
 * reduction is reordered without -fassociative-math. */
#if defined(__clang__)
# pragma clang fp contract(off)
#elif defined(__GNUC__)
# pragma GCC optimize("fp-contract=off", "vect-cost-model=cheap")
#endif

/* 46340^2 is the largest square below 2^31, the length limit of .C */
#define MAX_TABLE_SIZE 46340

int sampleC(const int *values, const double *weights, int count)
{
    if (count < 1)
	return NA_INTEGER;

    double total = 0.0;
    for (int k = 0; k < count; k++)
	total += weights[k];

    GetRNGstate();
    const double u = Rf_runif(0.0, total);
    /* The running sum at the last index equals the total and u <= total,
     * so the scan ends there anyway; the bound keeps every read inside the
     * row should a generator ever break that. */
    int k = 0;
    double s = weights[0];
    while (u > s && k < count - 1)
	s += weights[++k];
    PutRNGstate();

    return values[k];
}

static void check_limits(const int *rowIndex, int nDraws, int K)
{
    if (K > MAX_TABLE_SIZE)
	Rf_error("table size %d is larger than %d, the largest square table .C can pass",
		 K, MAX_TABLE_SIZE);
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

static void complete_table(double theta, int K, double *psi)
{
    for (int m = 2; m < K; m++) {
	const double *above = psi + (ptrdiff_t) (m - 1) * K;
	double *row = psi + (ptrdiff_t) m * K;
	const double scale = theta / m, ratio = (double) (m - 1) / m;
	for (int j = 1; j <= m; j++)
	    row[j] = scale * above[j - 1] + above[j] * ratio;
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
    complete_table(*theta, K, psi);

    int sum = *drawSum, overflow = 0;
    for (int i = 0; i < n; i++)
	sum = int_plus(sum, sampleC(values, psi + (ptrdiff_t) rowIndex[i] * K, K),
		       &overflow);
    *drawSum = sum;
    /* after the loop, so that every draw is made even when warnings are
     * errors (options(warn = 2)) */
    if (overflow)
	Rf_warning("%s", R_msg("NAs produced by integer overflow"));
}
