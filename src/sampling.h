/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  Morlaven: weighted draws from a table completed by a recursion in theta.
 *
 *  Both routines use R's random-number generator and must be called from
 *  the thread R calls in on.
 */
#ifndef MORLAVEN_SAMPLING_H
#define MORLAVEN_SAMPLING_H

/* The release these sources come from, "MAJOR.MINOR.PATCH", and as the
 * number MAJOR * 10000 + MINOR * 100 + PATCH for #if; NEWS.md says what
 * each part's change means for a host. */
#define MORLAVEN_VERSION "1.2.0"
#define MORLAVEN_VERSION_NUMBER 10200

/* The largest table side: 46340^2 is the largest square below 2^31, the
 * length limit of a .C vector.  Code that completes or draws from a table
 * of its own checks its side against it. */
#define MORLAVEN_MAX_SIDE 46340

/* R's interrupts are let in once per this many draws: at most some tens of
 * ms of work, even from rows of MORLAVEN_MAX_SIDE weights.  A host's own
 * loop of sampleC draws can use the same interval. */
#define MORLAVEN_DRAWS_PER_CHECK 1024

#ifdef __cplusplus
extern "C" {
#endif

/* Each call loads R's generator state from .Random.seed (GetRNGstate) and
 * stores it back (PutRNGstate) around its uniform draws.  Native code that
 * holds the state itself, having called GetRNGstate() to draw with
 * unif_rand() or R::runif (every Rcpp export does, in its RNGScope), must
 * store it with PutRNGstate() before calling sampleC or PSI_FUN and load it
 * again with GetRNGstate() after.  Otherwise the call starts from the state
 * last stored and takes again numbers the caller has already drawn. */

/* One draw from values[0..count-1], picking index k with probability
 * weights[k] / sum(weights).  Returns NA_INTEGER for count < 1. */
int sampleC(const int *values, const double *weights, int count);

/* The .C entry point: completes rows 2..K-1 of the K x K row-major table
 * psi, then adds to *drawSum one draw per row number in rowIndex. */
void PSI_FUN(const double *theta, const int *rowIndex, const int *nDraws,
	     const int *values, const int *tableSize, double *psi,
	     int *drawSum);

#ifdef __cplusplus
}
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
