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
 * each part's change means for a host. */
#define MORLAVEN_VERSION "1.4.0"
#define MORLAVEN_VERSION_NUMBER 10400

/* The largest table side: 46340^2 is the largest square below 2^31, the
 * length limit of a .C vector.  Code that completes or draws from a table
 * of its own checks its side against it. */
#define MORLAVEN_MAX_SIDE 46340

/* R's interrupts are let in once per this many draws: at most some tens of
 * ms of work, even from rows of MORLAVEN_MAX_SIDE weights.  A host's own
 * loop of sampleC draws can use the same interval. */
#define MORLAVEN_DRAWS_PER_CHECK 1024

#include <stdint.h>
#include <string.h>
#include <R_ext/Arith.h>

/* The arithmetic here is IEEE binary64, each operation rounded on its own
 * in the order written.  A flag that lets the compiler assume away NaN,
 * infinities or the sign of zero, reassociate additions or turn divisions
 * into products changes the table's bits and the picks, and GCC says
 * which of them is on.  Clang says so only of -ffast-math and
 * -ffinite-math-only: its float_control pragma turns the others off where
 * this code is compiled.  The library's unit refuses to compile under
 * such a flag; a host's file may include this header so, but its use of
 * the draw defined below is a compile-time error with this message. */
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
 * weights[k] / sum(weights).  Returns NA_INTEGER for count < 1.  It is
 * the load, sampleC_held's draw and the store. */
int sampleC(const int *values, const double *weights, int count);

/* The .C entry point: completes rows 2..K-1 of the K x K row-major table
 * psi, then adds to *drawSum one draw per row number in rowIndex. */
void PSI_FUN(const double *theta, const int *rowIndex, const int *nDraws,
	     const int *values, const int *tableSize, double *psi,
	     int *drawSum);

#ifdef __cplusplus
}
#endif

/* The draw itself, defined here so that it is compiled into the caller and
 * exported by no binary.  Under a flag that would change its picks it is
 * only declared, so that a call fails to compile and says why: code built
 * so draws through sampleC. */
#ifdef MORLAVEN_UNSAFE_MATH
# if defined(__clang__) || __GNUC__ >= 12
#  define MORLAVEN_REFUSED __attribute__((unavailable(MORLAVEN_UNSAFE_MATH_MESSAGE)))
# else
#  define MORLAVEN_REFUSED __attribute__((error(MORLAVEN_UNSAFE_MATH_MESSAGE)))
# endif
int sampleC_held(const int *values, const double *weights, int count) MORLAVEN_REFUSED;
#else
#ifdef __clang__
# pragma float_control(precise, on, push)
#endif

static inline uint64_t morlaven_bits(const double *x)
{
    uint64_t b;
    memcpy(&b, x, sizeof b);
    return b;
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
    double sum = 0.0;
    for (int k = 0; k <= last; k++)
	sum += weights[k];
    *total = sum;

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

#ifdef __clang__
# pragma float_control(pop)
#endif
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
