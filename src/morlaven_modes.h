/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* The process's floating-point mode, which code loaded into R may change.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_MODES_H
#define MORLAVEN_MODES_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_modes.h is a part of sampling.h: include that"
#endif

/* What PSI_FUN and the step's wrappers warn of, once per call, where
 * morlaven_flushes_subnormals() or morlaven_rounds_off_nearest() is 1 */
#define MORLAVEN_FLUSHING_WARNING "this R process flushes subnormal numbers to zero, so " \
    "table entries and draws that would be subnormal differ from IEEE arithmetic; code " \
    "loaded into R set the floating-point control register, as a library does that sets " \
    "it itself, is linked with -mdaz-ftz, or was built with -Ofast or -ffast-math by " \
    "GCC 12, Clang 18 or older"
#define MORLAVEN_ROUNDING_WARNING "this R process rounds floating-point results other " \
    "than to nearest, so table entries and draws differ from IEEE arithmetic; the usual " \
    "cause is a library that set the rounding direction (fesetround) and did not restore it"

/* Whether this process's floating-point mode flushes subnormal results or
 * operands to zero (FTZ, DAZ): any code in the process can set it for the
 * thread R calls in, and some libraries do when they are loaded.  The
 * volatile keeps the division for run time, in the caller's mode. */
static inline int morlaven_flushes_subnormals(void)
{
    volatile double least_normal = DBL_MIN;
    return least_normal / 2 == 0;
}

/* Whether results are rounded other than to nearest, as a library that
 * calls fesetround and does not restore the direction leaves the process.
 * 1 + 2^-53 is halfway between 1 and the next double, and comes to 1 only
 * to nearest (ties to even) or downwards; 1 - 2^-54, halfway below 1, only
 * to nearest or upwards.  Each result is stored in a double, so that no
 * wider register hides its rounding. */
static inline int morlaven_rounds_off_nearest(void)
{
    volatile double one = 1, half = DBL_EPSILON / 2, quarter = DBL_EPSILON / 4;
    volatile double above = one + half, below = one - quarter;
    return above != 1 || below != 1;
}

#endif
