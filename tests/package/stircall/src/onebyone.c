/* A host's own sampler code that draws one count at a time while it holds
 * R's generator state, over the header alone: the step it needs, the
 * header's check of the counts and thetas (a count of 2 or more at a NaN
 * or infinite theta would draw NA_INTEGER), then the draws under R's
 * generator kind, with no loop or fallback of its own.  The step goes back
 * to R as the result's "step", for the next call. */
#include <R.h>
#include <Rinternals.h>

#include "sampling.h"

SEXP one_by_one(SEXP step, SEXP counts, SEXP theta)
{
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts), *n = INTEGER(counts);
    char why[200];
    if (morlaven_counts_problem(n, XLENGTH(counts), REAL(theta), dishes, why, sizeof why))
	Rf_error("%s", why);
    step = PROTECT(morlaven_step_cover(step, n, XLENGTH(counts), REAL(theta), dishes,
				       MORLAVEN_STEP_BUDGET));
    SEXP tables = PROTECT(Rf_allocMatrix(INTSXP, groups, dishes));
    GetRNGstate();
    const int kind = morlaven_generator_kind();
    for (R_xlen_t i = 0; i < XLENGTH(counts); i++)
	INTEGER(tables)[i] = morlaven_count_held(REAL(step), REAL(theta)[i / groups], n[i], kind);
    PutRNGstate();
    Rf_setAttrib(tables, Rf_install("step"), step);
    UNPROTECT(2);
    return tables;
}
