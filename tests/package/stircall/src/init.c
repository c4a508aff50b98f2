/* The package's own object holds the library's sampling unit, and this
 * routine table registers PSI_FUN beside the package's own routines, with
 * the seven types sampling.h gives for it. */
#include <stddef.h>
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "sampling.h"

SEXP stirling_table(SEXP theta, SEXP size);
SEXP table_draws(SEXP table, SEXP rows, SEXP values);

static const R_NativePrimitiveArgType psiFunTypes[] = { MORLAVEN_PSI_FUN_TYPES };

static const R_CMethodDef cMethods[] = {
    {"PSI_FUN", (DL_FUNC) (void (*)(void)) &PSI_FUN, 7,
     (R_NativePrimitiveArgType *) psiFunTypes},
    {NULL, NULL, 0, NULL}
};

static const R_CallMethodDef callMethods[] = {
    {"stirling_table", (DL_FUNC) &stirling_table, 2},
    {"table_draws", (DL_FUNC) &table_draws, 3},
    {NULL, NULL, 0}
};

void R_init_stircall(DllInfo *info)
{
    R_registerRoutines(info, cMethods, callMethods, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
}
