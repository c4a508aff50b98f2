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
#define MORLAVEN_VERSION "2.0.0.9000"
#define MORLAVEN_VERSION_NUMBER 20000

/* The largest table side: 46340^2 is the largest square below 2^31, the
 * length limit of a .C vector.  Code that completes or draws from a table
 * of its own checks its side against it. */
#define MORLAVEN_MAX_SIDE 46340

/* R's interrupts are let in once per this many draws: at most some tens of
 * ms of work, even from rows of MORLAVEN_MAX_SIDE weights.  A host's own
 * loop of sampleC draws can use the same interval. */
#define MORLAVEN_DRAWS_PER_CHECK 1024

/* R's interrupts are let in once per this many table entries made, or
 * customers drawn one by one, by the library's completion and the step's
 * alike */
#define MORLAVEN_ENTRIES_PER_CHECK (1 << 20)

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
#ifdef R_INTERNALS_H_
#include <R_ext/Memory.h>
#endif

#include "morlaven_guard.h"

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
 * with sampleC_held (morlaven_draw.h); or else it must store the state with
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
    F(int, morlaven_count_loop, (double theta, int m)) \
    F(int, morlaven_count_free, (double theta, int m)) \
    F(int, morlaven_count_held, (const double *step, double theta, int m, int kind)) \
    F(const char *, morlaven_counts_problem, (const int *counts, int64_t n, \
					      const double *theta, int dishes, \
					      char *why, size_t size)) \
    F(const char *, morlaven_counts_refusal, (const int *counts, int groups, \
					      const double *theta, int64_t i, \
					      char *why, size_t size)) \
    F(int64_t, morlaven_counts_held, (const double *step, const int *counts, int groups, \
				      int dishes, const double *theta, int kind, \
				      int *tables)) \
    F(void, morlaven_counts_extent, (const int *counts, int64_t n, const double *theta, \
				     int dishes, int *count_max, double *theta_max)) \
    MORLAVEN_PUBLIC_R(F)

/* The step as an R vector, for a file that includes Rinternals.h first */
#ifdef R_INTERNALS_H_
# define MORLAVEN_PUBLIC_R(F) \
    F(const char *, morlaven_step_vector_problem, (SEXP step, int whole)) \
    F(SEXP, morlaven_step_make, (double theta0, double K, double budget)) \
    F(int, morlaven_generator_kind, (void)) \
    F(SEXP, morlaven_step_cover, (SEXP step, const int *counts, int64_t n, \
				  const double *theta, int dishes, double budget))
#else
# define MORLAVEN_PUBLIC_R(F)
#endif

/* The public functions declared, and the draws and the step defined in
 * the host's file, so that they are compiled into the caller and exported
 * by no binary: one header a concept, in the order each needs the ones
 * before it, between the pragmas that keep their arithmetic
 * (morlaven_guard.h says why).  A declaration takes the options in force
 * where it stands, and in C++ one that differs from its definition's
 * would make two versions of the function, so the declarations stand
 * between them too. */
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
MORLAVEN_PUBLIC(MORLAVEN_DECLARE)
#include "morlaven_step.h"
#ifndef MORLAVEN_UNSAFE_MATH
#include "morlaven_modes.h"
#include "morlaven_draw.h"
#include "morlaven_route.h"
#include "morlaven_make.h"
#include "morlaven_free.h"
#include "morlaven_held.h"
#include "morlaven_counts.h"
#ifdef R_INTERNALS_H_
#include "morlaven_vector.h"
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
