/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  Morlaven: weighted draws from a table completed by a recursion in theta.
 *
 *  Every draw uses R's random-number generator and must be made from the
 *  thread R calls in on.
 */
#ifndef MORLAVEN_SAMPLING_H
#define MORLAVEN_SAMPLING_H

/* The release these sources come from, "MAJOR.MINOR.PATCH", and as the
 * number MAJOR * 10000 + MINOR * 100 + PATCH for #if; NEWS.md says what
 * each part's change means for a host.  Between releases it is
 * "MAJOR.MINOR.PATCH.9000", with the number of the release before. */
#define MORLAVEN_VERSION "1.7.0.9000"
#define MORLAVEN_VERSION_NUMBER 10700

/* The largest table side: 46340^2 is the largest square below 2^31, the
 * length limit of a .C vector.  Code that completes or draws from a table
 * of its own checks its side against it. */
#define MORLAVEN_MAX_SIDE 46340

/* R's interrupts are let in once per this many draws: at most some tens of
 * ms of work, even from rows of MORLAVEN_MAX_SIDE weights.  A host's own
 * loop of sampleC draws can use the same interval. */
#define MORLAVEN_DRAWS_PER_CHECK 1024

#include <float.h>
#include <math.h>
#include <stddef.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <R_ext/Arith.h>
#include <R_ext/Random.h>
#include <R_ext/Utils.h>

/* The arithmetic here is IEEE binary64, each operation rounded on its own
 * in the order written.  A flag that lets the compiler assume away NaN,
 * infinities or the sign of zero, reassociate additions or turn divisions
 * into products changes the table's bits and the picks, and GCC says
 * which of them is on.  Clang says so only of -ffast-math and
 * -ffinite-math-only: its float_control pragma turns the others off where
 * this code is compiled.  x87 arithmetic (32-bit x86 by default, or
 * -mfpmath=387) keeps intermediate doubles in 80 bits, which changes
 * them too, and -ffloat-store or -fexcess-precision=standard round only
 * some of them back; GCC and Clang say so in __FLT_EVAL_METHOD__ (float.h's
 * FLT_EVAL_METHOD, which C2x may give another meaning).  The
 * library's unit refuses to compile under any of these; a host's file may
 * include this header so, but its use of any function the header defines
 * is a compile-time error with this message. */
#if defined(__FAST_MATH__)
# define MORLAVEN_UNSAFE_MATH "-ffast-math or -Ofast"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
# define MORLAVEN_UNSAFE_MATH "-ffinite-math-only"
#elif defined(__ASSOCIATIVE_MATH__)
# define MORLAVEN_UNSAFE_MATH "-fassociative-math or -funsafe-math-optimizations"
#elif defined(__RECIPROCAL_MATH__)
# define MORLAVEN_UNSAFE_MATH "-freciprocal-math"
#elif defined(__NO_SIGNED_ZEROS__)
# define MORLAVEN_UNSAFE_MATH "-fno-signed-zeros"
#endif
#ifdef MORLAVEN_UNSAFE_MATH
# define MORLAVEN_UNSAFE_MATH_MESSAGE "Morlaven needs IEEE arithmetic, and this file " \
    "is compiled with " MORLAVEN_UNSAFE_MATH ": compile it without that flag"
#elif defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
# define MORLAVEN_UNSAFE_MATH "x87 arithmetic"
# define MORLAVEN_UNSAFE_MATH_MESSAGE "Morlaven needs IEEE arithmetic, and this file " \
    "is compiled with x87 arithmetic, which keeps intermediate doubles in 80 bits " \
    "(FLT_EVAL_METHOD is not 0): compile it with -msse2 -mfpmath=sse"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* R's runif, as Rmath.h declares it; Rmath.h itself would remap names
 * such as beta and choose in every file that includes this header. */
double Rf_runif(double a, double b);

/* Each call loads R's generator state from .Random.seed (GetRNGstate) and
 * stores it back (PutRNGstate) around its uniform draws.  Native code that
 * holds the state itself, having called GetRNGstate() to draw with
 * unif_rand() or R::runif (every Rcpp export does, in its RNGScope), draws
 * with sampleC_held below; or else it must store the state with
 * PutRNGstate() before calling sampleC or PSI_FUN and load it again with
 * GetRNGstate() after.  Otherwise the call starts from the state last
 * stored and takes again numbers the caller has already drawn. */

/* One draw from values[0..count-1], picking index k with probability
 * weights[k] / sum(weights).  The total is summed left to right from +0.0,
 * u = runif(0, total), and the pick is the first k whose running sum
 * weights[0] + ... + weights[k] is >= u.  A total that is negative or not
 * finite takes no number from R's stream and picks index 0; a total of 0
 * takes none either and picks the first k whose running sum reaches 0.  A
 * subnormal total may leave u = 0 where the exact total * U is above it,
 * and the pick is then the first k whose running sum is above 0.  Weights
 * of +-0 after the last other one change nothing.  Returns NA_INTEGER for
 * count < 1.  It is the load, sampleC_held's draw and the store. */
#ifndef MORLAVEN_LINKED
int sampleC(const int *values, const double *weights, int count);
#endif

/* The .C entry point: completes rows 2..K-1 of the K x K row-major table
 * psi, then adds to *drawSum one draw per row number in rowIndex. */
#ifndef MORLAVEN_LINKED
void PSI_FUN(const double *theta, const int *rowIndex, const int *nDraws,
	     const int *values, const int *tableSize, double *psi,
	     int *drawSum);
#endif

#ifdef __cplusplus
}
#endif

/* A package that declares LinkingTo: Morlaven includes <Morlaven.h>, which
 * defines MORLAVEN_LINKED: its object holds no copy of the library, and
 * sampleC and PSI_FUN are then its own static functions that call the
 * installed package's, which R_init_Morlaven offers through
 * R_GetCCallable.  Morlaven's namespace must be loaded (Imports: Morlaven
 * and import(Morlaven) in NAMESPACE), or R_GetCCallable raises an R error.
 * The address goes through void (*)(void), as MORLAVEN_PSI_FUN_CMETHOD's
 * does below. */
#ifdef MORLAVEN_LINKED
#include <R_ext/Rdynload.h>

typedef int (*morlaven_sampleC_type)(const int *, const double *, int);
typedef void (*morlaven_PSI_FUN_type)(const double *, const int *, const int *,
				      const int *, const int *, double *, int *);

static inline int sampleC(const int *values, const double *weights, int count)
{
    return ((morlaven_sampleC_type) (void (*)(void)) R_GetCCallable("Morlaven", "sampleC"))(
	values, weights, count);
}

static inline void PSI_FUN(const double *theta, const int *rowIndex, const int *nDraws,
			   const int *values, const int *tableSize, double *psi,
			   int *drawSum)
{
    ((morlaven_PSI_FUN_type) (void (*)(void)) R_GetCCallable("Morlaven", "PSI_FUN"))(
	theta, rowIndex, nDraws, values, tableSize, psi, drawSum);
}
#endif

/* The functions this header defines for a host's own code, each once:
 * F(type, name, arguments).  Where the arithmetic is not IEEE's (above)
 * each is declared refused instead, so that a use fails to compile and
 * says why, and code built so draws through sampleC. */
#define MORLAVEN_PUBLIC(F) \
    F(int, sampleC_held, (const int *values, const double *weights, int count)) \
    F(double, morlaven_row_total, (const double *weights, int count)) \
    F(int, morlaven_flushes_subnormals, (void)) \
    F(int, morlaven_rounds_off_nearest, (void)) \
    F(const char *, morlaven_step_problem, (const double *step, int64_t length)) \
    F(const char *, morlaven_step_damage, (const double *step, int64_t length)) \
    F(int, morlaven_step_width, (double theta0, int K, int64_t room, double *scratch, \
				 int *rows)) \
    F(void, morlaven_step_fill, (double *step, double theta0, int K, int R, int W)) \
    F(int, morlaven_count_free, (double theta, int m)) \
    F(int, morlaven_count_held, (const double *step, double theta, int m)) \
    F(const char *, morlaven_counts_problem, (const double *step, const int *counts, \
					      int64_t n, const double *theta, int dishes, \
					      char *why, size_t size)) \
    F(const char *, morlaven_counts_refusal, (const int *counts, int groups, \
					      const double *theta, int64_t i, \
					      char *why, size_t size)) \
    F(int64_t, morlaven_counts_held, (const double *step, const int *counts, int groups, \
				      int dishes, const double *theta, int *tables)) \
    F(void, morlaven_counts_extent, (const int *counts, int64_t n, const double *theta, \
				     int dishes, int *count_max, double *theta_max)) \
    MORLAVEN_PUBLIC_R(F)

/* The step as an R vector, for a file that includes Rinternals.h first */
#ifdef R_INTERNALS_H_
# define MORLAVEN_PUBLIC_R(F) \
    F(const char *, morlaven_step_vector_problem, (SEXP step, int whole)) \
    F(SEXP, morlaven_step_make, (double theta0, double K, double budget)) \
    F(SEXP, morlaven_step_cover, (SEXP step, int count_max, double theta_max, double budget))
#else
# define MORLAVEN_PUBLIC_R(F)
#endif

#ifdef MORLAVEN_UNSAFE_MATH
# if defined(__clang__) || __GNUC__ >= 12
#  define MORLAVEN_REFUSED __attribute__((unavailable(MORLAVEN_UNSAFE_MATH_MESSAGE)))
# else
#  define MORLAVEN_REFUSED __attribute__((error(MORLAVEN_UNSAFE_MATH_MESSAGE)))
# endif
# define MORLAVEN_DECLARE(type, name, arguments) type name arguments MORLAVEN_REFUSED;
#else
# define MORLAVEN_DECLARE(type, name, arguments) static inline type name arguments;
#endif
MORLAVEN_PUBLIC(MORLAVEN_DECLARE)

/* A host's file may also change the arithmetic by pragmas above the
 * include, which GCC announces only for optimize in C, and for -mfpmath
 * not at all: the header's code sets its own and gives the host's back
 * after it. */
#if defined(__clang__)
# pragma float_control(precise, on, push)
# pragma clang fp contract(off) reassociate(off)
#elif defined(__GNUC__)
# pragma GCC push_options
# pragma GCC reset_options
# if defined(__x86_64__) || defined(__SSE2__)
#  pragma GCC target("fpmath=sse")
# endif
#endif

/* R's interrupts are let in once per this many table entries made, by the
 * library's completion and the step's alike */
#define MORLAVEN_ENTRIES_PER_CHECK (1 << 20)

/* What PSI_FUN and the step's wrappers warn of, once per call, where
 * morlaven_flushes_subnormals() or morlaven_rounds_off_nearest() is 1 */
#define MORLAVEN_FLUSHING_WARNING "this R process flushes subnormal numbers to zero, so " \
    "table entries and draws that would be subnormal differ from IEEE arithmetic; code " \
    "loaded into R set the floating-point control register, as a library does that sets " \
    "it itself, is linked with -mdaz-ftz, or was built with -Ofast or -ffast-math by " \
    "GCC 12, Clang 18 or older"
#define MORLAVEN_ROUNDING_WARNING "this R process rounds floating-point results other " \
    "than to nearest, so table entries and draws differ from IEEE arithmetic; the usual " \
    "cause is a library that set the rounding direction (fesetround) and did not restore it"

static inline uint64_t morlaven_bits(const double *x)
{
    uint64_t b;
    memcpy(&b, x, sizeof b);
    return b;
}

/* The step table: rows 0..K-1 of PSI_FUN's table for the usual seed at
 * theta0, kept as one double vector (in R a plain numeric vector, safe
 * through saveRDS and readRDS), from which morlaven_count_held draws the
 * number of tables for m < K customers at any theta in [0, theta0].
 *
 *   step[0..9]   a tag, the layout, theta0, K, W, the vector's length, a
 *                seal over the header, R, a seal over the rows, 0
 *   then rows 1..R-1, one after another: row m's columns 1..min(m, W)
 *
 * R <= K: rows from R up, whose weights would span more than a double's
 * range or take the step past its budget, are drawn without a table
 * (morlaven_count_held).  Column 0 of every row m >= 1 is 0, and past
 * column W no weight of any kept row can change a draw's total at any
 * theta <= theta0, so neither is kept (morlaven_step_width).  A row keeps
 * every column that the rows after it read, so each kept entry is
 * PSI_FUN's, bit for bit, in every row PSI_FUN completes finite.  A row
 * that would overflow is kept scaled by a power of two instead, exactly,
 * which its draws do not see.  Row m starts at morlaven_step_row(m, W), so
 * neighbouring counts are neighbours in memory. */
/* step[0]'s bits: compared as bits, so that no flag's reading of a
 * decimal constant (-fsingle-precision-constant) can change it */
#define MORLAVEN_STEP_TAG 0x4333a34fb470d805ULL
#define MORLAVEN_STEP_LAYOUT 2.0
#define MORLAVEN_STEP_HEAD 10
/* The widest row kept: a step whose rows need more keeps fewer rows */
#define MORLAVEN_STEP_WIDEST (1 << 20)
/* The bytes a step's rows may take unless its maker says otherwise:
 * 256 MiB, the rows of a step at theta0 = 10 up to about R = 175000 */
#define MORLAVEN_STEP_BUDGET 268435456.0
/* The scratch morlaven_step_width needs, in doubles */
#define MORLAVEN_STEP_SCRATCH(K) \
    (2 * (size_t) ((K) < MORLAVEN_STEP_WIDEST ? (K) : MORLAVEN_STEP_WIDEST + 1))

/* where row m's column 1 is kept; for m = R, the step's length */
static inline int64_t morlaven_step_row(int64_t m, int64_t W)
{
    if (m <= W + 1)
	return MORLAVEN_STEP_HEAD + m * (m - 1) / 2;
    return MORLAVEN_STEP_HEAD + W * (W + 1) / 2 + (m - 1 - W) * W;
}

/* h with the bits of x[0..n-1] hashed into it, in order */
static inline uint64_t morlaven_hash(uint64_t h, const double *x, int64_t n)
{
    for (int64_t i = 0; i < n; i++) {
	h = (h ^ morlaven_bits(x + i)) * 0x100000001b3ULL;
	h ^= h >> 29;
    }
    return h;
}

/* step[6]: a seal over theta0, K, W, the length, R and the rows' seal, as
 * a whole number a double holds */
static inline double morlaven_step_seal(const double *step)
{
    const uint64_t h = morlaven_hash(0x6d6f726c6176656eULL, step + 2, 4);
    return (double) (morlaven_hash(h, step + 7, 2) >> 11);
}

/* step[8]: a seal over every kept row, which morlaven_step_damage checks */
static inline double morlaven_step_rows_seal(const double *step)
{
    return (double) (morlaven_hash(0x726f77735f6f6b21ULL, step + MORLAVEN_STEP_HEAD,
				   (int64_t) step[5] - MORLAVEN_STEP_HEAD) >> 11);
}

/* The step's theta0 and K: it serves counts 0..K-1 at theta 0..theta0 */
static inline double morlaven_step_theta0(const double *step)
{
    return step[2];
}

static inline int morlaven_step_K(const double *step)
{
    return (int) step[3];
}

/* The draws and the step, defined here so that they are compiled into the
 * caller and exported by no binary. */
#ifndef MORLAVEN_UNSAFE_MATH

/* Whether this process's floating-point mode flushes subnormal results or
 * operands to zero (FTZ, DAZ): any code in the process can set it for the
 * thread R calls in, and some libraries do when they are loaded.  The
 * volatile keeps the division for run time, in the caller's mode. */
static inline int morlaven_flushes_subnormals(void)
{
    volatile double least_normal = DBL_MIN;
    return least_normal / 2 == 0;
}

/* Whether results are rounded other than to nearest, as a library that
 * calls fesetround and does not restore the direction leaves the process.
 * 1 + 2^-53 is halfway between 1 and the next double, and comes to 1 only
 * to nearest (ties to even) or downwards; 1 - 2^-54, halfway below 1, only
 * to nearest or upwards.  Each result is stored in a double, so that no
 * wider register hides its rounding. */
static inline int morlaven_rounds_off_nearest(void)
{
    volatile double one = 1, half = DBL_EPSILON / 2, quarter = DBL_EPSILON / 4;
    volatile double above = one + half, below = one - quarter;
    return above != 1 || below != 1;
}

/* NULL if step[0..length-1] is a step table this release reads, or else
 * what is wrong with it, for an R error: a check of its header, its
 * length and its row 1, cheap enough for every call.  Every read
 * morlaven_count_held makes lies inside a vector that passes.  A row
 * changed elsewhere passes it: morlaven_step_damage finds that. */
static inline const char *morlaven_step_problem(const double *step, int64_t length)
{
    if (length < MORLAVEN_STEP_HEAD || morlaven_bits(step) != MORLAVEN_STEP_TAG)
	return "'step' is not a step table: make one with step_table()";
    if (step[1] != MORLAVEN_STEP_LAYOUT)
	return "'step' was made by a release whose layout this one does not read: make it again";
    const double theta0 = step[2], K = step[3], W = step[4], R = step[7];
    if (!(theta0 > 0 && theta0 <= DBL_MAX && K >= 1 && K <= INT_MAX && K == (int) K &&
	  R >= 1 && R <= K && R == (int) R && W >= 0 && W < R &&
	  W <= MORLAVEN_STEP_WIDEST && W == (int) W) ||
	step[5] != (double) morlaven_step_row((int) R, (int) W) ||
	step[6] != morlaven_step_seal(step) || step[9] != 0)
	return "'step' is damaged: its header does not hold together";
    if (step[5] != (double) length)
	return "'step' holds more or fewer numbers than its header says: it was cut or extended";
    if (R >= 2 && W >= 1 && step[MORLAVEN_STEP_HEAD] != theta0)
	return "'step' is damaged: its row 1 does not hold theta0";
    return NULL;
}

/* morlaven_step_problem's answer, or else whether any bit of a kept row
 * differs from the step as made: for a step read from a file or received
 * from another process, once, as it reads every number */
static inline const char *morlaven_step_damage(const double *step, int64_t length)
{
    const char *problem = morlaven_step_problem(step, length);
    if (problem)
	return problem;
    if (step[8] != morlaven_step_rows_seal(step))
	return "'step' is damaged: its rows are not those it was made with";
    return NULL;
}

/* The last index of w[0..count-1] whose weight is not +-0, or 0 if there
 * is none.  A row cut to its support ends in a nonzero weight, which the
 * first test finds.  Otherwise, unlike the sum, these loads do not depend
 * on one another, so sixteen are tested at once: their bits or-ed
 * together, less the sign, are 0 only if all sixteen are +-0.  (Release
 * 1.2.0 timed PSI_FUN calls with it at 0.32 to 0.85 times a word-at-a-time
 * search, on tables of K = 2000 to 10000.) */
static inline int morlaven_last_nonzero(const double *w, int count)
{
    if (w[count - 1] != 0)
	return count - 1;
    int end = count;
    while (end > 16) {
	const double *b = w + end - 16;
	const uint64_t any =
	    morlaven_bits(b) | morlaven_bits(b + 1) | morlaven_bits(b + 2) |
	    morlaven_bits(b + 3) | morlaven_bits(b + 4) | morlaven_bits(b + 5) |
	    morlaven_bits(b + 6) | morlaven_bits(b + 7) | morlaven_bits(b + 8) |
	    morlaven_bits(b + 9) | morlaven_bits(b + 10) | morlaven_bits(b + 11) |
	    morlaven_bits(b + 12) | morlaven_bits(b + 13) | morlaven_bits(b + 14) |
	    morlaven_bits(b + 15);
	if (any << 1)
	    break;
	end -= 16;
    }
    int k = end - 1;
    while (k > 0 && w[k] == 0)
	k--;
    return k;
}

/* The total sampleC draws weights[0..count-1] against, count >= 1: summed
 * left to right from +0.0 */
static inline double morlaven_row_total(const double *weights, int count)
{
    double sum = 0.0;
    for (int k = 0; k < count; k++)
	sum += weights[k];
    return sum;
}

/* The index picked from weights[0..count-1], count >= 1, with *total the
 * sum it was drawn against; one Rf_runif(0, *total), in the caller's
 * bracket. */
static inline int morlaven_pick(const double *weights, int count, double *total)
{
    /* A sum from +0.0 is never -0.0 in round-to-nearest, and x + +-0 = x
     * for every other x, NaN and infinities included: the weights after
     * the last nonzero one change no bit of the total.  The running sum
     * there equals the total, which u does not exceed, so the scan ends
     * there at the latest; the bound keeps every read inside the row
     * should a generator ever break that. */
    const int last = morlaven_last_nonzero(weights, count);
    const double sum = *total = morlaven_row_total(weights, last + 1);

    const double u = Rf_runif(0.0, sum);
    int k = 0;
    double s = weights[0];
    if (u == 0 && sum > 0) {
	/* R's runif scales a U in (0, 1), so u is 0 for a total > 0 only
	 * where total * U underflowed: below half the least double, or below
	 * DBL_MIN where subnormals are flushed.  The exact product is above
	 * 0 and below every running sum that compares above 0, so the pick
	 * is the first of those, where exact arithmetic stops, and never a
	 * leading weight of 0.  The test is against 0 itself, as a stand-in
	 * subnormal u would compare as 0 where subnormals are flushed. */
	while (!(s > 0) && k < last)
	    s += weights[++k];
    } else {
	while (u > s && k < last)
	    s += weights[++k];
    }
    return k;
}

/* sampleC's draw for code that holds R's generator state already: between
 * its own GetRNGstate() and PutRNGstate(), or in an Rcpp export, whose
 * RNGScope holds it.  The same total, the same one Rf_runif(0, total) and
 * the same pick as sampleC, so a run of these draws leaves the picks and
 * .Random.seed of the same run of sampleC calls, without a load and store
 * each.  Returns NA_INTEGER for count < 1. */
static inline int sampleC_held(const int *values, const double *weights, int count)
{
    double total;
    return count < 1 ? NA_INTEGER : values[morlaven_pick(weights, count, &total)];
}

/* 2^-960: a total from here up leaves u = total * U, and every weight
 * that made it, rounded as a normal number is, with room to spare */
#define MORLAVEN_STEP_TINY (DBL_MIN * 4611686018427387904.0)

/* Rows 1..K-1 of the step at width W: into step's rows, or, with step
 * NULL, into the two rows of scratch in turn.  Returns the most columns
 * rows 1..*rows - 1 need, *rows being K or the first row that would span
 * more than doubles hold, even scaled, or take the step past `room`
 * numbers; *inside says whether every row cut by the width ended its
 * weights within it (into scratch, the rows stop at the first that did
 * not, and *rows is that row).
 *
 * A row needs its columns up to the first past its largest that is below
 * 2^-56 times that largest.  At theta = theta0 * r, r <= 1, column j's
 * weight is entry j times r^j, so one past the largest column p falls as
 * fast at every r: each is below 2^-56 times the weight at p, which the
 * draw's running sum already holds, and so below half an ulp of that sum
 * (its 2^-54 less a margin for the rounding of r^j).  Rows of the usual
 * seed rise to one mode and fall after it, so every column after the
 * first such one is smaller still.  The width is the most any row needs;
 * a row m within it reads row m-1's columns j-1 and j, which that row
 * keeps, so the recursion here is PSI_FUN's, entry for entry, and each
 * product is added to -0.0 for the reason complete_table gives in the
 * library.  A row that would overflow is made again from the row before
 * it scaled by 2^-32, an exact scale its draws do not see. */
static inline int morlaven_step_rows(double theta0, int K, int W, int64_t room, double *step,
				     double *scratch, int *rows, int *inside)
{
    volatile double negative_zero = -0.0;
    const double z = negative_zero;
    *inside = 1;
    *rows = K;
    if (K < 2)
	return 0;
    if (!(theta0 >= MORLAVEN_STEP_TINY) || room < morlaven_step_row(2, 1)) {
	*rows = 2;
	return 1;
    }
    double *above = step ? step + MORLAVEN_STEP_HEAD - 1 : scratch + W + 1;
    above[1] = theta0;
    int most = 1;
    int64_t unchecked = 0;
    for (int m = 2; m < K; m++) {
	const int n = m < W ? m : W;
	double *row = step ? step + morlaven_step_row(m, W) - 1 : scratch + (m % 2) * (W + 1);
	const double scale = theta0 / m, ratio = (double) (m - 1) / m;
	const int middle = n < m ? n : m - 1;
	double f = 1, top;
	for (;;) {
	    top = row[1] = (scale * 0.0 + z) + (above[1] * f * ratio + z);
	    for (int j = 2; j <= middle; j++) {
		const double x = row[j] =
		    (scale * (above[j - 1] * f) + z) + (above[j] * f * ratio + z);
		top = x > top ? x : top;
	    }
	    if (n == m) {
		const double x = row[m] = (scale * (above[m - 1] * f) + z) + (0.0 * ratio + z);
		top = x > top ? x : top;
	    }
	    if (top <= DBL_MAX)
		break;
	    f *= 1.0 / 4294967296.0;
	}
	if (!(row[1] >= MORLAVEN_STEP_TINY)) {
	    *rows = m;
	    return most;
	}
	int at = 1;
	while (at < n && row[at] != top)
	    at++;
	int need = n;
	for (int j = at + 1; j <= n; j++)
	    if (row[j] < top * (DBL_EPSILON / 16)) {
		need = j - 1;
		break;
	    }
	if (need == n && n < m) {
	    *inside = 0;
	    if (!step) {
		*rows = m;
		return most;
	    }
	}
	if (morlaven_step_row(m + 1, need > most ? need : most) > room) {
	    *rows = m;
	    return most;
	}
	if (need > most)
	    most = need;
	above = row;
	if ((unchecked += n) >= MORLAVEN_ENTRIES_PER_CHECK) {
	    R_CheckUserInterrupt();
	    unchecked = 0;
	}
    }
    return most;
}

/* The width of the step for theta0 > 0 and K within room numbers, and in
 * *rows its R (see morlaven_step_rows).  scratch holds
 * MORLAVEN_STEP_SCRATCH(K) doubles.  It completes rows at a trial width,
 * doubled until every kept row's weights end within it; a wider trial
 * changes no kept column, so the answer does not depend on the first
 * trial.  That is some columns past where row K - 1's weights end: its
 * tables number about lambda = theta0 log(1 + K / theta0), and its weights
 * fall below 2^-56 of their largest within about 9 sqrt(lambda) more. */
static inline int morlaven_step_width(double theta0, int K, int64_t room, double *scratch,
				      int *rows)
{
    const double lambda = theta0 * log1p(K / theta0), guess = lambda + 9 * sqrt(lambda) + 16;
    int W = !(guess < K - 1) ? K - 1 : (int) guess;
    W = W < MORLAVEN_STEP_WIDEST ? W : MORLAVEN_STEP_WIDEST;
    for (;;) {
	int inside;
	const int need = morlaven_step_rows(theta0, K, W, room, NULL, scratch, rows, &inside);
	if (inside || W == K - 1 || W == MORLAVEN_STEP_WIDEST)
	    return need;
	W = W > (K - 1) / 2 ? K - 1 : 2 * W;
	if (W > MORLAVEN_STEP_WIDEST)
	    W = MORLAVEN_STEP_WIDEST;
    }
}

/* Fills step[0..morlaven_step_row(R, W) - 1], W and R from
 * morlaven_step_width */
static inline void morlaven_step_fill(double *step, double theta0, int K, int R, int W)
{
    int inside, rows;
    const uint64_t tag = MORLAVEN_STEP_TAG;
    memcpy(step, &tag, sizeof tag);
    step[1] = MORLAVEN_STEP_LAYOUT;
    step[2] = theta0;
    step[3] = K;
    step[4] = W;
    step[5] = (double) morlaven_step_row(R, W);
    step[7] = R;
    step[9] = 0;
    if (R >= 2)
	step[MORLAVEN_STEP_HEAD] = theta0;
    if (R > 2)
	morlaven_step_rows(theta0, R, W, INT64_MAX, step, NULL, &rows, &inside);
    step[8] = morlaven_step_rows_seal(step);
    step[6] = morlaven_step_seal(step);
}

/* Running sums kept by a draw for its pick, on the caller's stack; a row
 * whose weights run longer is summed again for it */
#define MORLAVEN_STEP_SUMS 128

/* One pass over a row's weights at theta0 * r: column j times p_j, p_1 =
 * q and p_j = p_{j-1} * r, up to the first below 2^-54 times the largest
 * before it, as sampleC_held sums them; sums[j] is the running sum to
 * column j, for j < MORLAVEN_STEP_SUMS.  *last is the last nonzero weight
 * and *end the last one summed; *ran_out says whether the product reached
 * 0 before column n, and *falling whether a weight at or below the
 * largest came before *end. */
static inline double morlaven_step_total(const double *row, int n, double q, double r,
					 double z, double *sums, int *last, int *end,
					 int *ran_out, int *falling)
{
    double p = q, largest = 0, sum = 0.0;
    int j, nonzero = 0, fell = 0, out = 0;
    for (j = 1; j <= n; j++, p *= r) {
	if (p == 0) {
	    out = 1;
	    break;
	}
	const double w = row[j] * p + z;
	if (w > largest)
	    largest = w;
	else if (w < largest * (DBL_EPSILON / 4))
	    break;
	else
	    fell = 1;
	sum += w;
	if (j < MORLAVEN_STEP_SUMS)
	    sums[j] = sum;
	if (w != 0)
	    nonzero = j;
    }
    *last = nonzero;
    *end = j - 1;
    *ran_out = out;
    *falling = fell;
    return sum;
}

/* The number of tables for m >= 2 customers at theta in (0, DBL_MAX],
 * drawn with no table: customer i opens one with probability
 * p_i = theta / (theta + i), on its own, so the count is 1 (customer 0)
 * plus the sum of those Bernoulli draws for i = 1..m-1.  They are drawn in
 * blocks of customers over which the rarer outcome's probability, opening
 * where i >= theta and staying where i < theta, grows or falls by a factor
 * of 2 at most.  In a block of largest such probability c above 1/4,
 * each customer is drawn on its own by a unif_rand(), as the Bernoulli
 * loop draws it.  In one of c up to 1/4, the customers whom that outcome
 * could meet at rate c are found by geometric gaps, floor(E / -log1p(-c))
 * for E an exp_rand(), and each is met with its own probability's share
 * of c, by a unif_rand(); one exp_rand() more ends the block.  So a draw
 * takes a number a customer where that outcome is common, from theta / 3
 * to 3 theta customers, and elsewhere about two an outcome met, plus one
 * a block, some log2(m) in all: a cost that grows with the tables or the
 * stays, not the customers.  Its bits follow the platform's log1p, as R's
 * own variates follow its maths library. */
static inline int morlaven_count_free(double theta, int m)
{
    int tables = 1, a = 1, unchecked = 0;
    while (a < m) {
	const int staying = a < theta;
	double last;
	if (staying) {
	    /* i / (theta + i) grows with i: from a up to b, at most twice */
	    last = 2.0 * a / (theta - a) * theta;
	    last = last < theta ? last : theta;
	} else
	    last = theta + 2.0 * a;
	const int b = last < m - 1 ? (int) last : m - 1;
	const double c = staying ? b / (theta + b) : theta / (theta + a);
	int met = 0;
	if (c > 0.25) {
	    /* gaps this short cost more than a uniform a customer: each
	     * customer is drawn on its own, as the Bernoulli loop draws it */
	    for (int i = a; i <= b; i++) {
		met += unif_rand() * (theta + i) < (staying ? i : theta);
		if (++unchecked >= 1 << 20) {
		    R_CheckUserInterrupt();
		    unchecked = 0;
		}
	    }
	} else {
	    /* a c that rounds to 0 meets no one; the test on gap keeps i
	     * within the block whatever a generator returns */
	    const double rate = -log1p(-c);
	    for (int i = a - 1; rate > 0;) {
		const double gap = exp_rand() / rate;
		if (!(gap >= 0 && gap < (double) (b - i)))
		    break;
		i += (int) gap + 1;
		/* p_i / c opening, (1 - p_i) / c staying */
		met += staying ? unif_rand() * (b * (theta + i)) < i * (theta + b)
		    : unif_rand() * (theta + i) < theta + a;
		if (++unchecked >= 1 << 20) {
		    R_CheckUserInterrupt();
		    unchecked = 0;
		}
	    }
	}
	tables += staying ? b - a + 1 - met : met;
	a = b + 1;
    }
    return tables;
}

/* Row m's weights at r = theta / theta0, 2 <= m < R, DBL_MIN <= r <= 1, as
 * a draw from the step needs them: their total, the product's first factor
 * q, the running sums into sums[1..] (MORLAVEN_STEP_SUMS of them at most,
 * and no more than m) and the last nonzero weight.  Returns 1 where the
 * total is one a pick resolves exactly, 0 where the draw must go without
 * a table (see morlaven_count_held). */
static inline int morlaven_step_weights(const double *step, double r, int m, double *sums,
					double *total, int *last, double *q)
{
    const int W = (int) step[4];
    volatile double negative_zero = -0.0;
    const double z = negative_zero;
    const double *row = step + morlaven_step_row(m, W) - 1;
    const int n = m < W ? m : W;
    int end, ran_out, falling;
    double sum = morlaven_step_total(row, n, r, r, z, sums, last, &end, &ran_out, &falling);
    *q = r;
    if (sum > DBL_MAX)
	*q = r * (1.0 / 4294967296.0);
    else if (sum < MORLAVEN_STEP_TINY)
	*q = 1;
    if (*q != r)
	sum = morlaven_step_total(row, n, *q, r, z, sums, last, &end, &ran_out, &falling);
    *total = sum;
    /* Where the product ran out at end + 1, each weight after is below
     * entry end + 1 times 2^-1074 once they fall, and their sum must stay
     * below 2^-56 times the total. */
    return sum >= MORLAVEN_STEP_TINY && sum <= DBL_MAX &&
	!(ran_out && !(falling && (n - end) * (DBL_MIN * 16) * row[end + 1] < sum));
}

/* The pick from row m's weights (morlaven_step_weights) for u, as
 * morlaven_pick makes it: the first running sum at or above u, or above 0
 * for u = 0, and so for a u no generator gives, so that no count of 2 or
 * more is ever 0 tables */
static inline int morlaven_step_pick(const double *step, int m, double r, double q,
				     const double *sums, int last, double u)
{
    double s = 0.0;
    int k = 0;
    if (last < MORLAVEN_STEP_SUMS) {
	if (!(u > 0))
	    while (!(s > 0) && k < last)
		s = sums[++k];
	else
	    while (u > s && k < last)
		s = sums[++k];
    } else {
	volatile double negative_zero = -0.0;
	const double z = negative_zero;
	const double *row = step + morlaven_step_row(m, (int) step[4]) - 1;
	double p = q;
	while ((u > 0 ? u > s : !(s > 0)) && k < last) {
	    if (++k > 1)
		p *= r;
	    s += row[k] * p + z;
	}
    }
    return k;
}

/* The number of tables for m customers at theta, drawn from the step in
 * the caller's bracket.  Counts 0 and 1 are 0 and 1 table at any theta,
 * and every count at theta = 0 one table, the law's limit; they take no
 * number.  NA_INTEGER, before any number is taken, only for m outside
 * 0..K-1, or m >= 2 at theta not in [0, theta0].  Every other draw is
 * exact, by one of three routes:
 *
 * - where row m is kept and its total at theta (PSI_FUN's row m at
 *   theta0, column j times (theta / theta0)^j, the power a running
 *   product) lies in [2^-960, DBL_MAX], it is sampleC_held's pick from
 *   that row, with the same total and the same one number from R's stream;
 * - where that total is above DBL_MAX it is drawn from the weights times
 *   2^-32, and where it is below 2^-960 from the weights divided by
 *   theta / theta0: the same law, a total a draw can resolve, one number;
 * - where the row is not kept, theta / theta0 is below DBL_MIN, or the
 *   running product underflows before the weights it leaves out are known
 *   to be too small to count, by morlaven_count_free. */
static inline int morlaven_count_held(const double *step, double theta, int m)
{
    const double theta0 = step[2];
    const int K = (int) step[3], R = (int) step[7];
    if (m < 0 || m >= K)
	return NA_INTEGER;
    if (m < 2)
	return m;
    if (theta == 0)
	return 1;
    if (!(theta > 0 && theta <= theta0))
	return NA_INTEGER;
    const double r = theta / theta0;
    double sums[MORLAVEN_STEP_SUMS], total, q;
    int last;
    if (m >= R || !(r >= DBL_MIN) || !morlaven_step_weights(step, r, m, sums, &total, &last, &q))
	return morlaven_count_free(theta, m);
    return morlaven_step_pick(step, m, r, q, sums, last, Rf_runif(0.0, total));
}

/* NULL if counts[0..n-1] (groups x dishes, by column) and theta[0..dishes-1]
 * can be drawn from a step that morlaven_step_problem passed, or else
 * what is wrong, in why[0..size-1], for an R error: a count outside
 * 0..K-1 or NA, or a dish with a count of 2 or more whose theta is not in
 * [0, theta0]. */
static inline const char *morlaven_counts_problem(const double *step, const int *counts,
						  int64_t n, const double *theta,
						  int dishes, char *why, size_t size)
{
    const double theta0 = step[2];
    const int K = (int) step[3];
    const int64_t groups = dishes > 0 ? n / dishes : 0;
    for (int64_t i = 0; i < n; i++)
	if (counts[i] == NA_INTEGER || counts[i] < 0 || counts[i] >= K) {
	    snprintf(why, size, "'counts' must lie in 0..%d, the rows of 'step'", K - 1);
	    return why;
	}
    for (int k = 0; k < dishes; k++) {
	if (theta[k] >= 0 && theta[k] <= theta0)
	    continue;
	for (int64_t i = k * groups; i < (k + 1) * groups; i++)
	    if (counts[i] >= 2) {
		snprintf(why, size, "theta[%d] is %g, and dish %d has a count of %d: a dish "
			 "with 2 or more customers needs a theta from 0 up to the step's "
			 "theta0 (%g)", k + 1, theta[k], k + 1, counts[i], theta0);
		return why;
	    }
    }
    return NULL;
}

/* Why morlaven_counts_held refused count i - 1 (its return i), for an R
 * error, in why[0..size-1]: input morlaven_counts_problem refuses */
static inline const char *morlaven_counts_refusal(const int *counts, int groups,
						  const double *theta, int64_t i,
						  char *why, size_t size)
{
    snprintf(why, size, "the step does not serve count %d of 'counts' (at position %lld) "
	     "at theta %g: see step_cover()",
	     counts[i - 1], (long long) i, theta[(i - 1) / (groups > 0 ? groups : 1)]);
    return why;
}

/* The rows of this many draws ahead are fetched before their turn, as the
 * rows of a chain's counts are seldom in cache: their first
 * MORLAVEN_STEP_FETCHED columns, which hold the weights of most draws at a
 * dish's theta, well below theta0 */
#define MORLAVEN_STEP_AHEAD 8
#define MORLAVEN_STEP_FETCHED 48

/* Counts below this many customers keep their row's weights at a theta
 * for the next draws of the same count at the same theta: a dish's, or a
 * Dirichlet process's clusters' */
#define MORLAVEN_STEP_MEMO 32

/* The table counts of a hierarchical Dirichlet-process sampler's step, in
 * the caller's bracket: tables[i] = morlaven_count_held(step, theta[k],
 * counts[i]) for each count i of dish k, counts and tables groups x dishes
 * by column, in that order, with the same numbers from R's stream.  Small
 * counts recur at a theta: their weights, total and running sums are made
 * once for a run of draws at that theta, as each draw would make them.  R's
 * interrupts are let in every MORLAVEN_DRAWS_PER_CHECK draws.  Returns 0,
 * or 1 + i for the first count it refused, where it stopped;
 * morlaven_counts_problem refuses every input it can see is wrong before a
 * draw. */
static inline int64_t morlaven_counts_held(const double *step, const int *counts, int groups,
					   int dishes, const double *theta, int *tables)
{
    const double theta0 = step[2];
    const int R = (int) step[7], W = (int) step[4];
    const int64_t n = (int64_t) groups * dishes;
    int64_t i = 0, next = 0;
    int fetched = 0, draws = 0;
    /* memo[m]: 1 where row m's weights at memo_theta[m] are kept, -1 where
     * that count is drawn without a table there, 0 before its first draw */
    double memo_sums[MORLAVEN_STEP_MEMO][MORLAVEN_STEP_MEMO], memo_total[MORLAVEN_STEP_MEMO];
    double memo_q[MORLAVEN_STEP_MEMO], memo_theta[MORLAVEN_STEP_MEMO];
    int memo[MORLAVEN_STEP_MEMO] = {0}, memo_last[MORLAVEN_STEP_MEMO];
    for (int k = 0; k < dishes; k++) {
	const double th = theta[k], r = th / theta0;
	const int kept = th > 0 && th <= theta0 && r >= DBL_MIN;
	for (int g = 0; g < groups; g++, i++) {
	    const int m = counts[i];
	    if (m >= 2) {
#if defined(__GNUC__)
		for (; fetched < MORLAVEN_STEP_AHEAD && next < n; next++) {
		    const int ahead = counts[next];
		    if (next > i && ahead >= MORLAVEN_STEP_MEMO && ahead < R) {
			const double *row = step + morlaven_step_row(ahead, W);
			const int width = ahead < W ? ahead : W;
			for (int j = 0; j < width && j < MORLAVEN_STEP_FETCHED; j += 8)
			    __builtin_prefetch(row + j);
			fetched++;
		    }
		}
		if (fetched > 0)
		    fetched--;
#endif
		if (++draws == MORLAVEN_DRAWS_PER_CHECK) {
		    R_CheckUserInterrupt();
		    draws = 0;
		}
		if (kept && m < MORLAVEN_STEP_MEMO && m < R) {
		    if (!memo[m] || memo_theta[m] != th) {
			memo[m] = morlaven_step_weights(step, r, m, memo_sums[m], memo_total + m,
							memo_last + m, memo_q + m) ? 1 : -1;
			memo_theta[m] = th;
		    }
		    tables[i] = memo[m] > 0
			? morlaven_step_pick(step, m, r, memo_q[m], memo_sums[m], memo_last[m],
					     Rf_runif(0.0, memo_total[m]))
			: morlaven_count_free(th, m);
		    continue;
		}
	    }
	    if ((tables[i] = morlaven_count_held(step, th, m)) == NA_INTEGER)
		return i + 1;
	}
    }
    return 0;
}

/* The largest of counts[0..n-1] in *count_max, and in *theta_max the
 * largest theta[k] in [0, DBL_MAX] of the dishes (n / dishes counts each,
 * by column) with a count of 2 or more, 0 if none: what a step must serve
 * for them.  NA counts and other thetas are morlaven_counts_problem's. */
static inline void morlaven_counts_extent(const int *counts, int64_t n, const double *theta,
					  int dishes, int *count_max, double *theta_max)
{
    const int64_t groups = dishes > 0 ? n / dishes : 0;
    int most = 0;
    double top = 0;
    for (int k = 0; k < dishes; k++) {
	int dish = 0;
	for (int64_t i = k * groups; i < (k + 1) * groups; i++)
	    dish = counts[i] > dish ? counts[i] : dish;
	most = dish > most ? dish : most;
	if (dish >= 2 && theta[k] > top && theta[k] <= DBL_MAX)
	    top = theta[k];
    }
    *count_max = most;
    *theta_max = top;
}

/* Where Rinternals.h came before this header: the step as an R vector. */
#ifdef R_INTERNALS_H_
#include <R_ext/Memory.h>

#define MORLAVEN_BUDGET_REFUSAL "'budget' must be a number of bytes from 0 up"

/* morlaven_step_problem's answer for any R object (or, where whole,
 * morlaven_step_damage's) */
static inline const char *morlaven_step_vector_problem(SEXP step, int whole)
{
    if (TYPEOF(step) != REALSXP)
	return "'step' is not a step table: make one with step_table()";
    return whole ? morlaven_step_damage(REAL(step), XLENGTH(step))
	: morlaven_step_problem(REAL(step), XLENGTH(step));
}

/* A new step for theta0 and K, an R vector for the caller to protect,
 * with as many rows as budget bytes hold (rows 0 and 1 at least), the rest
 * drawn without a table; an R error, before any work, for theta0 not
 * positive and finite, K not a whole number in 1..INT_MAX, or a budget
 * not a number from 0 up.  Its scratch, R_alloc's, is given back before it
 * returns, and by R's own exit on an interrupt. */
static inline SEXP morlaven_step_make(double theta0, double K, double budget)
{
    if (!(theta0 > 0 && theta0 <= DBL_MAX))
	Rf_error("'theta0' must be a positive finite number");
    if (!(K >= 1 && K <= INT_MAX && K == (int) K))
	Rf_error("'K' must be a whole number in 1..%d", INT_MAX);
    if (!(budget >= 0))
	Rf_error(MORLAVEN_BUDGET_REFUSAL);
    const int k = (int) K;
    const double numbers = budget / sizeof(double);
    const int64_t room = numbers < 9.2e18 ? (int64_t) numbers : INT64_MAX;
    const void *vmax = vmaxget();
    double *scratch = (double *) R_alloc(MORLAVEN_STEP_SCRATCH(k), sizeof(double));
    int R;
    const int W = morlaven_step_width(theta0, k, room, scratch, &R);
    vmaxset(vmax);
    SEXP step = Rf_allocVector(REALSXP, (R_xlen_t) morlaven_step_row(R, W));
    morlaven_step_fill(REAL(step), theta0, k, R, W);
    return step;
}

/* The step that serves counts up to count_max at theta up to theta_max
 * (morlaven_counts_extent): step itself while it serves them, and
 * otherwise, or for step R_NilValue, a new one by morlaven_step_make,
 * unprotected, that serves them and every count and theta the old one
 * served.  Its theta0 is the old one, or twice theta_max where that is
 * above it (1 for no theta above 0); its K the old one, or 1.5 times
 * count_max + 1 where that is above it.  So a chain whose counts or
 * concentrations grow makes a new step each time they pass half as much
 * again, or twice, what the last step served, and keeps one within those
 * factors of the most it has met.  An R error for a step
 * morlaven_step_problem refuses, or a budget not a number from 0 up. */
static inline SEXP morlaven_step_cover(SEXP step, int count_max, double theta_max,
				       double budget)
{
    double theta0 = 0, K = 0;
    if (!(budget >= 0))
	Rf_error(MORLAVEN_BUDGET_REFUSAL);
    if (step != R_NilValue) {
	const char *problem = morlaven_step_vector_problem(step, 0);
	if (problem)
	    Rf_error("%s", problem);
	theta0 = REAL(step)[2];
	K = REAL(step)[3];
	if (count_max < K && theta_max <= theta0)
	    return step;
    }
    if (theta_max > theta0)
	theta0 = theta_max <= DBL_MAX / 2 ? 2 * theta_max : DBL_MAX;
    if (!(theta0 > 0))
	theta0 = 1;
    if (count_max >= K) {
	const double need = (double) count_max + 1;
	K = need + floor(need / 2);
	K = K < INT_MAX ? K : INT_MAX;
    }
    return morlaven_step_make(theta0, K, budget);
}
#endif
#endif

#if defined(__clang__)
# pragma float_control(pop)
#elif defined(__GNUC__)
# pragma GCC pop_options
#endif

/* PSI_FUN's entry in a .C routine table, for the library's own and for a
 * host that registers PSI_FUN in its own, after Rinternals.h and
 * R_ext/Rdynload.h:
 *
 *   static const R_NativePrimitiveArgType psiFunTypes[] =
 *       { MORLAVEN_PSI_FUN_TYPES };
 *   static const R_CMethodDef cMethods[] = {
 *       MORLAVEN_PSI_FUN_CMETHOD(psiFunTypes),
 *       {NULL, NULL, 0, NULL}
 *   };
 *
 * The seven argument types are those R's .C checks before the call.  The
 * address goes through void (*)(void), the one function type that GCC's
 * -Wcast-function-type lets every other convert to; a host's own .Call
 * entries want the same cast.  R only reads the types: its table merely
 * lacks the const. */
#define MORLAVEN_PSI_FUN_TYPES \
    REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP
#define MORLAVEN_PSI_FUN_CMETHOD(types) \
    {"PSI_FUN", (DL_FUNC) (void (*)(void)) &PSI_FUN, 7, \
     (R_NativePrimitiveArgType *) (types)}

#endif
