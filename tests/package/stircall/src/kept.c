/* A host's own sampler code that keeps its step across calls in C, as R
 * keeps nothing of a .Call's between calls: the step covered for each
 * call's counts, preserved from R's collector while it is the one kept, and
 * released when a new one takes its place or the package unloads.  The
 * draws are one_by_one's, from the step kept. */
#include <R.h>
#include <Rinternals.h>

#include "sampling.h"

SEXP one_by_one(SEXP step, SEXP counts, SEXP theta);

static SEXP kept = NULL;

SEXP kept_counts(SEXP counts, SEXP theta)
{
    SEXP step = PROTECT(morlaven_step_cover(kept ? kept : R_NilValue, INTEGER(counts),
					    XLENGTH(counts), REAL(theta), Rf_ncols(counts),
					    MORLAVEN_STEP_BUDGET));
    if (step != kept) {
	R_PreserveObject(step);
	if (kept)
	    R_ReleaseObject(kept);
	kept = step;
    }
    SEXP tables = PROTECT(one_by_one(step, counts, theta));
    Rf_setAttrib(tables, Rf_install("step"), R_NilValue);
    UNPROTECT(2);
    return tables;
}

SEXP kept_release(void)
{
    if (kept)
	R_ReleaseObject(kept);
    kept = NULL;
    return R_NilValue;
}
