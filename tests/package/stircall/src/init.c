/* The package's own object holds the library's sampling unit, and this
 * routine table registers PSI_FUN beside the package's own routines, with
 * the entry sampling.h gives for it.  Each .Call address goes through
 * void (*)(void), which GCC's -Wcast-function-type accepts. */
#include <stddef.h>
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "sampling.h"

SEXP stirling_table(SEXP theta, SEXP K);
SEXP table_draws(SEXP table, SEXP rows, SEXP values);
SEXP step_table(SEXP theta0, SEXP K, SEXP budget);
SEXP step_cover(SEXP step, SEXP counts, SEXP theta, SEXP budget);
SEXP step_check(SEXP step);
SEXP table_counts(SEXP step, SEXP counts, SEXP theta);
SEXP one_by_one(SEXP step, SEXP counts, SEXP theta);
SEXP kept_counts(SEXP counts, SEXP theta);
SEXP kept_release(void);

static const R_NativePrimitiveArgType psiFunTypes[] = { MORLAVEN_PSI_FUN_TYPES };

static const R_CMethodDef cMethods[] = {
    MORLAVEN_PSI_FUN_CMETHOD(psiFunTypes),
    {NULL, NULL, 0, NULL}
};

static const R_CallMethodDef callMethods[] = {
    {"stirling_table", (DL_FUNC) (void (*)(void)) &stirling_table, 2},
    {"table_draws", (DL_FUNC) (void (*)(void)) &table_draws, 3},
    {"step_table", (DL_FUNC) (void (*)(void)) &step_table, 3},
    {"step_cover", (DL_FUNC) (void (*)(void)) &step_cover, 4},
    {"step_check", (DL_FUNC) (void (*)(void)) &step_check, 1},
    {"table_counts", (DL_FUNC) (void (*)(void)) &table_counts, 3},
    {"one_by_one", (DL_FUNC) (void (*)(void)) &one_by_one, 3},
    {"kept_counts", (DL_FUNC) (void (*)(void)) &kept_counts, 2},
    {"kept_release", (DL_FUNC) (void (*)(void)) &kept_release, 0},
    {NULL, NULL, 0}
};

void R_init_stircall(DllInfo *info)
{
    R_registerRoutines(info, cMethods, callMethods, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
}
