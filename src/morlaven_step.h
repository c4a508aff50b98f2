/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* The step table's layout and its checks.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_STEP_H
#define MORLAVEN_STEP_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_step.h is a part of sampling.h: include that"
#endif

static inline uint64_t morlaven_bits(const double *x)
{
    uint64_t b;
    memcpy(&b, x, sizeof b);
    return b;
}

/* The step table: rows 0..K-1 of PSI_FUN's table for the usual seed at
 * theta0, kept as one double vector (in R a plain numeric vector, safe
 * through saveRDS and readRDS), from which morlaven_count_held draws the
 * number of tables for m < K customers at any theta in [0, theta0].
 *
 *   step[0..9]   a tag, the layout, theta0, K, W, the vector's length, a
 *                seal over the header, R, a seal over the rows, and what
 *                draws served without rows have forgone so far (0 in a
 *                step that keeps rows; morlaven_step_cover)
 *   then rows 1..R-1, one after another: row m's columns 1..min(m, W)
 *
 * R <= K: rows from R up, whose weights would span more than a double's
 * range or take the step past its budget, are drawn without a table
 * (morlaven_count_held).  Column 0 of every row m >= 1 is 0, and past
 * column W no weight of any kept row can change a draw's total at any
 * theta <= theta0, so neither is kept (morlaven_step_width).  A row keeps
 * every column that the rows after it read, so each kept entry is
 * PSI_FUN's, bit for bit, in every row PSI_FUN completes finite.  A row
 * that would overflow is kept scaled by a power of two instead, exactly,
 * which its draws do not see.  Row m starts at morlaven_step_row(m, W), so
 * neighbouring counts are neighbours in memory. */
/* Where the header keeps each of its numbers, in that order */
#define MORLAVEN_STEP_AT_TAG 0
#define MORLAVEN_STEP_AT_LAYOUT 1
#define MORLAVEN_STEP_AT_THETA0 2
#define MORLAVEN_STEP_AT_K 3
#define MORLAVEN_STEP_AT_W 4
#define MORLAVEN_STEP_AT_LENGTH 5
#define MORLAVEN_STEP_AT_SEAL 6
#define MORLAVEN_STEP_AT_R 7
#define MORLAVEN_STEP_AT_ROWS_SEAL 8
#define MORLAVEN_STEP_AT_FORGONE 9
#define MORLAVEN_STEP_HEAD 10
/* The tag's bits: compared as bits, so that no flag's reading of a
 * decimal constant (-fsingle-precision-constant) can change it */
#define MORLAVEN_STEP_TAG 0x4333a34fb470d805ULL
#define MORLAVEN_STEP_LAYOUT 2.0
/* The widest row kept: a step whose rows need more keeps fewer rows */
#define MORLAVEN_STEP_WIDEST (1 << 20)
/* The bytes a step's rows may take unless its maker says otherwise:
 * 256 MiB, the rows of a step at theta0 = 10 up to about R = 175000 */
#define MORLAVEN_STEP_BUDGET 268435456.0
/* The scratch morlaven_step_width needs, in doubles */
#define MORLAVEN_STEP_SCRATCH(K) \
    (2 * (size_t) ((K) < MORLAVEN_STEP_WIDEST ? (K) : MORLAVEN_STEP_WIDEST + 1))

/* where row m's column 1 is kept; for m = R, the step's length */
static inline int64_t morlaven_step_row(int64_t m, int64_t W)
{
    if (m <= W + 1)
	return MORLAVEN_STEP_HEAD + m * (m - 1) / 2;
    return MORLAVEN_STEP_HEAD + W * (W + 1) / 2 + (m - 1 - W) * W;
}

/* h with the bits of x[0..n-1] hashed into it, in order */
static inline uint64_t morlaven_hash(uint64_t h, const double *x, int64_t n)
{
    for (int64_t i = 0; i < n; i++) {
	h = (h ^ morlaven_bits(x + i)) * 0x100000001b3ULL;
	h ^= h >> 29;
    }
    return h;
}

/* The header's seal: over theta0, K, W, the length, R and the rows' seal, as
 * a whole number a double holds */
static inline double morlaven_step_seal(const double *step)
{
    const uint64_t h = morlaven_hash(0x6d6f726c6176656eULL, step + MORLAVEN_STEP_AT_THETA0, 4);
    return (double) (morlaven_hash(h, step + MORLAVEN_STEP_AT_R, 2) >> 11);
}

/* The rows' seal: over every kept row, which morlaven_step_damage checks */
static inline double morlaven_step_rows_seal(const double *step)
{
    return (double) (morlaven_hash(0x726f77735f6f6b21ULL, step + MORLAVEN_STEP_HEAD,
				   (int64_t) step[MORLAVEN_STEP_AT_LENGTH] - MORLAVEN_STEP_HEAD) >> 11);
}

/* The header of a step that morlaven_step_problem passed: it serves
 * counts 0..K-1 at theta 0..theta0, keeps rows 0..R-1 and W columns */
static inline double morlaven_step_theta0(const double *step)
{
    return step[MORLAVEN_STEP_AT_THETA0];
}

static inline int morlaven_step_K(const double *step)
{
    return (int) step[MORLAVEN_STEP_AT_K];
}

static inline int morlaven_step_R(const double *step)
{
    return (int) step[MORLAVEN_STEP_AT_R];
}

static inline int morlaven_step_W(const double *step)
{
    return (int) step[MORLAVEN_STEP_AT_W];
}

#ifndef MORLAVEN_UNSAFE_MATH
/* NULL if step[0..length-1] is a step table this release reads, or else
 * what is wrong with it, for an R error: a check of its header, its
 * length and its row 1, cheap enough for every call.  Every read
 * morlaven_count_held makes lies inside a vector that passes.  A row
 * changed elsewhere passes it: morlaven_step_damage finds that. */
static inline const char *morlaven_step_problem(const double *step, int64_t length)
{
    if (length < MORLAVEN_STEP_HEAD || morlaven_bits(step) != MORLAVEN_STEP_TAG)
	return "'step' is not a step table: make one with step_table()";
    if (step[MORLAVEN_STEP_AT_LAYOUT] != MORLAVEN_STEP_LAYOUT)
	return "'step' was made by a release whose layout this one does not read: make it again";
    const double theta0 = step[MORLAVEN_STEP_AT_THETA0], K = step[MORLAVEN_STEP_AT_K],
	W = step[MORLAVEN_STEP_AT_W], R = step[MORLAVEN_STEP_AT_R];
    if (!(theta0 > 0 && theta0 <= DBL_MAX && K >= 1 && K <= INT_MAX && K == (int) K &&
	  R >= 1 && R <= K && R == (int) R && W >= 0 && W < R &&
	  W <= MORLAVEN_STEP_WIDEST && W == (int) W) ||
	step[MORLAVEN_STEP_AT_LENGTH] != (double) morlaven_step_row((int) R, (int) W) ||
	step[MORLAVEN_STEP_AT_SEAL] != morlaven_step_seal(step) ||
	!(step[MORLAVEN_STEP_AT_FORGONE] >= 0 && step[MORLAVEN_STEP_AT_FORGONE] <= DBL_MAX) ||
	(step[MORLAVEN_STEP_AT_FORGONE] != 0 && R > 2))
	return "'step' is damaged: its header does not hold together";
    if (step[MORLAVEN_STEP_AT_LENGTH] != (double) length)
	return "'step' holds more or fewer numbers than its header says: it was cut or extended";
    if (R >= 2 && W >= 1 && step[MORLAVEN_STEP_HEAD] != theta0)
	return "'step' is damaged: its row 1 does not hold theta0";
    return NULL;
}

/* morlaven_step_problem's answer, or else whether any bit of a kept row
 * differs from the step as made: for a step read from a file or received
 * from another process, once, as it reads every number */
static inline const char *morlaven_step_damage(const double *step, int64_t length)
{
    const char *problem = morlaven_step_problem(step, length);
    if (problem)
	return problem;
    if (step[MORLAVEN_STEP_AT_ROWS_SEAL] != morlaven_step_rows_seal(step))
	return "'step' is damaged: its rows are not those it was made with";
    return NULL;
}
#endif

#endif
