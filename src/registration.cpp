/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  R_init_Morlaven(info): run by R when it loads the library.  Registers
 *  PSI_FUN as a .C routine of seven arguments of fixed types, so that R
 *  refuses a call with a vector of the wrong type before the routine runs,
 *  and turns off lookup of unregistered names, so sampleC cannot be
 *  reached from R.  Built as the package Morlaven (MORLAVEN_PACKAGE, from
 *  its src/Makevars), it then offers both to other packages' native code
 *  through R_GetCCallable, which reaches neither from R (sampling.h calls
 *  them so in a package that declares LinkingTo: Morlaven).  A copy of
 *  this unit built into a host does not, so that no copy of another
 *  release takes their place.
 */

#include <stddef.h>
#define R_NO_REMAP
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "sampling.h"

static const R_NativePrimitiveArgType psiFunTypes[] = { MORLAVEN_PSI_FUN_TYPES };

static const R_CMethodDef cMethods[] = {
    MORLAVEN_PSI_FUN_CMETHOD(psiFunTypes),
    {NULL, NULL, 0, NULL}
};

extern "C" void R_init_Morlaven(DllInfo *info)
{
    R_registerRoutines(info, cMethods, NULL, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
#ifdef MORLAVEN_PACKAGE
    R_RegisterCCallable("Morlaven", "PSI_FUN", (DL_FUNC) (void (*)(void)) &PSI_FUN);
    R_RegisterCCallable("Morlaven", "sampleC", (DL_FUNC) (void (*)(void)) &sampleC);
#endif
}
