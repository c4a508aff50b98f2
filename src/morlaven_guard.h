/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* The guard: the flags and pragmas that would change the arithmetic, refused
 * or undone.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_GUARD_H
#define MORLAVEN_GUARD_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_guard.h is a part of sampling.h: include that"
#endif

/* The arithmetic here is IEEE binary64, each operation rounded on its own
 * in the order written.  A flag that lets the compiler assume away NaN,
 * infinities or the sign of zero, reassociate additions or turn divisions
 * into products changes the table's bits and the picks, and GCC says
 * which of them is on.  Clang says so only of -ffast-math and
 * -ffinite-math-only: its float_control pragma turns the others off where
 * this code is compiled.  x87 arithmetic (32-bit x86 by default, or
 * -mfpmath=387) keeps intermediate doubles in 80 bits, which changes
 * them too, and -ffloat-store or -fexcess-precision=standard round only
 * some of them back; GCC and Clang say so in __FLT_EVAL_METHOD__ (float.h's
 * FLT_EVAL_METHOD, which C2x may give another meaning).  The
 * library's unit refuses to compile under any of these; a host's file may
 * include this header so, but its use of any function the header defines
 * is a compile-time error with this message. */
#if defined(__FAST_MATH__)
# define MORLAVEN_UNSAFE_MATH "-ffast-math or -Ofast"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
# define MORLAVEN_UNSAFE_MATH "-ffinite-math-only"
#elif defined(__ASSOCIATIVE_MATH__)
# define MORLAVEN_UNSAFE_MATH "-fassociative-math or -funsafe-math-optimizations"
#elif defined(__RECIPROCAL_MATH__)
# define MORLAVEN_UNSAFE_MATH "-freciprocal-math"
#elif defined(__NO_SIGNED_ZEROS__)
# define MORLAVEN_UNSAFE_MATH "-fno-signed-zeros"
#endif
#ifdef MORLAVEN_UNSAFE_MATH
# define MORLAVEN_UNSAFE_MATH_MESSAGE "Morlaven needs IEEE arithmetic, and this file " \
    "is compiled with " MORLAVEN_UNSAFE_MATH ": compile it without that flag"
#elif defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
# define MORLAVEN_UNSAFE_MATH "x87 arithmetic"
# define MORLAVEN_UNSAFE_MATH_MESSAGE "Morlaven needs IEEE arithmetic, and this file " \
    "is compiled with x87 arithmetic, which keeps intermediate doubles in 80 bits " \
    "(FLT_EVAL_METHOD is not 0): compile it with -msse2 -mfpmath=sse"
#endif

#ifdef MORLAVEN_UNSAFE_MATH
# if defined(__clang__) || __GNUC__ >= 12
#  define MORLAVEN_REFUSED __attribute__((unavailable(MORLAVEN_UNSAFE_MATH_MESSAGE)))
# else
#  define MORLAVEN_REFUSED __attribute__((error(MORLAVEN_UNSAFE_MATH_MESSAGE)))
# endif
# define MORLAVEN_DECLARE(type, name, arguments) type name arguments MORLAVEN_REFUSED;
#else
# define MORLAVEN_DECLARE(type, name, arguments) static inline type name arguments;
#endif

/* A host's file may also change the arithmetic by pragmas above the
 * include, which GCC announces only for optimize in C, and for -mfpmath
 * not at all.  sampling.h puts the header's code between pragmas of its
 * own: there GCC takes the command line's options (which the guard above
 * has read), with SSE arithmetic on x86, and Clang its precise mode with
 * contraction and reassociation off, which also withdraws what the flags
 * Clang does not announce allow; the host's own come back after it.  They
 * are plain pragmas: GCC does not apply a target or optimize _Pragma from
 * a macro as it applies them. */

#endif
