/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* The routine table: PSI_FUN's .C entry, as sampling.h gives it, for
 * psi_draws' .C(C_PSI_FUN, ...), which reaches the installed Morlaven's
 * routine through <Morlaven.h>; and the .Call routines, each address
 * through void (*)(void), which GCC's -Wcast-function-type accepts. */
#include <stddef.h>
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include <Morlaven.h>

SEXP stirling_table(SEXP theta, SEXP K);
SEXP table_draws(SEXP table, SEXP rows, SEXP values);
SEXP step_table(SEXP theta0, SEXP K, SEXP budget);
SEXP step_cover(SEXP step, SEXP counts, SEXP theta, SEXP budget);
SEXP step_check(SEXP step);
SEXP table_counts(SEXP step, SEXP counts, SEXP theta);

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
    {NULL, NULL, 0}
};

void R_init_MorlavenSamplers(DllInfo *info)
{
    R_registerRoutines(info, cMethods, callMethods, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
}
