/* A host's own sampler code that keeps its step across calls in C, as R
 * keeps nothing of a .Call's between calls: the step covered for each
 * call's counts, preserved from R's collector while it is the one kept, and
 * released when a new one takes its place or the package unloads.  The
 * draws are one_by_one's. */
#include <R.h>
#include <Rinternals.h>

#include "sampling.h"

static SEXP kept = NULL;

SEXP kept_counts(SEXP counts, SEXP theta)
{
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts), *n = INTEGER(counts);
    int count_max;
    double theta_max;
    char why[200];
    morlaven_counts_extent(n, XLENGTH(counts), REAL(theta), dishes, &count_max, &theta_max);
    SEXP step = PROTECT(morlaven_step_cover(kept ? kept : R_NilValue, count_max, theta_max,
					    MORLAVEN_STEP_BUDGET));
    if (step != kept) {
	R_PreserveObject(step);
	if (kept)
	    R_ReleaseObject(kept);
	kept = step;
    }
    if (morlaven_counts_problem(REAL(step), n, XLENGTH(counts), REAL(theta), dishes, why, sizeof why))
	Rf_error("%s", why);
    SEXP tables = PROTECT(Rf_allocMatrix(INTSXP, groups, dishes));
    GetRNGstate();
    for (R_xlen_t i = 0; i < XLENGTH(counts); i++)
	INTEGER(tables)[i] = morlaven_count_held(REAL(step), REAL(theta)[i / groups], n[i]);
    PutRNGstate();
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
