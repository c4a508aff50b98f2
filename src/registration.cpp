/*
 *  R_init_Morlaven(info): run by R when it loads the library.  Registers
 *  PSI_FUN as a .C routine of seven arguments, types unchecked, and turns
 *  off lookup of unregistered names, so sampleC cannot be reached from R.
 */

#include <stddef.h>
#include <R_ext/Rdynload.h>

#include "sampling.h"

/* The cast goes through void (*)(void), the one function type that GCC's
 * -Wcast-function-type lets every other convert to and from. */
static const R_CMethodDef cMethods[] = {
    {"PSI_FUN", (DL_FUNC) (void (*)(void)) &PSI_FUN, 7, NULL},
    {NULL, NULL, 0, NULL}
};

extern "C" void R_init_Morlaven(DllInfo *info)
{
    R_registerRoutines(info, cMethods, NULL, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
}
