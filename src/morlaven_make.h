/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* Making a step: its width, its rows and its header.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_MAKE_H
#define MORLAVEN_MAKE_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_make.h is a part of sampling.h: include that"
#endif

/* Rows 1..K-1 of the step at width W: into step's rows, or, with step
 * NULL, into the two rows of scratch in turn.  Returns the most columns
 * rows 1..*rows - 1 need, *rows being K or the first row that would span
 * more than doubles hold, even scaled, or take the step past `room`
 * numbers; *inside says whether every row cut by the width ended its
 * weights within it (into scratch, the rows stop at the first that did
 * not, and *rows is that row).
 *
 * A row needs its columns up to the first past its largest that is below
 * 2^-56 times that largest.  At theta = theta0 * r, r <= 1, column j's
 * weight is entry j times r^j, so one past the largest column p falls as
 * fast at every r: each is below 2^-56 times the weight at p, which the
 * draw's running sum already holds, and so below half an ulp of that sum
 * (its 2^-54 less a margin for the rounding of r^j).  Rows of the usual
 * seed rise to one mode and fall after it, so every column after the
 * first such one is smaller still.  The width is the most any row needs;
 * a row m within it reads row m-1's columns j-1 and j, which that row
 * keeps, so the recursion here is PSI_FUN's, entry for entry, and each
 * product is added to -0.0 for the reason complete_table gives in the
 * library.  A row that would overflow is made again from the row before
 * it scaled by 2^-32, an exact scale its draws do not see. */
static inline int morlaven_step_rows(double theta0, int K, int W, int64_t room, double *step,
				     double *scratch, int *rows, int *inside)
{
    volatile double negative_zero = -0.0;
    const double z = negative_zero;
    *inside = 1;
    *rows = K;
    if (K < 2)
	return 0;
    if (!(theta0 >= MORLAVEN_STEP_TINY) || room < morlaven_step_row(2, 1)) {
	*rows = 2;
	return 1;
    }
    double *above = step ? step + MORLAVEN_STEP_HEAD - 1 : scratch + W + 1;
    above[1] = theta0;
    int most = 1;
    int64_t unchecked = 0;
    for (int m = 2; m < K; m++) {
	const int n = m < W ? m : W;
	double *row = step ? step + morlaven_step_row(m, W) - 1 : scratch + (m % 2) * (W + 1);
	const double scale = theta0 / m, ratio = (double) (m - 1) / m;
	const int middle = n < m ? n : m - 1;
	double f = 1, top;
	for (;;) {
	    top = row[1] = (scale * 0.0 + z) + (above[1] * f * ratio + z);
	    for (int j = 2; j <= middle; j++) {
		const double x = row[j] =
		    (scale * (above[j - 1] * f) + z) + (above[j] * f * ratio + z);
		top = x > top ? x : top;
	    }
	    if (n == m) {
		const double x = row[m] = (scale * (above[m - 1] * f) + z) + (0.0 * ratio + z);
		top = x > top ? x : top;
	    }
	    if (top <= DBL_MAX)
		break;
	    f *= 1.0 / 4294967296.0;
	}
	if (!(row[1] >= MORLAVEN_STEP_TINY)) {
	    *rows = m;
	    return most;
	}
	int at = 1;
	while (at < n && row[at] != top)
	    at++;
	int need = n;
	for (int j = at + 1; j <= n; j++)
	    if (row[j] < top * (DBL_EPSILON / 16)) {
		need = j - 1;
		break;
	    }
	if (need == n && n < m) {
	    *inside = 0;
	    if (!step) {
		*rows = m;
		return most;
	    }
	}
	if (morlaven_step_row(m + 1, need > most ? need : most) > room) {
	    *rows = m;
	    return most;
	}
	if (need > most)
	    most = need;
	above = row;
	if ((unchecked += n) >= MORLAVEN_ENTRIES_PER_CHECK) {
	    R_CheckUserInterrupt();
	    unchecked = 0;
	}
    }
    return most;
}

/* The first trial width for K rows whose last has about lambda tables:
 * some columns past where its weights, falling below 2^-56 of their
 * largest within about 9 sqrt(lambda) more, end; within K - 1 and
 * MORLAVEN_STEP_WIDEST */
static inline int morlaven_step_trial_width(double lambda, int K)
{
    const double guess = lambda + 9 * sqrt(lambda) + 16;
    const int W = !(guess < K - 1) ? K - 1 : (int) guess;
    return W < MORLAVEN_STEP_WIDEST ? W : MORLAVEN_STEP_WIDEST;
}

/* The width of the step for theta0 > 0 and K within room numbers, and in
 * *rows its R (see morlaven_step_rows).  scratch holds
 * MORLAVEN_STEP_SCRATCH(K) doubles.  It completes rows at a trial width,
 * doubled until every kept row's weights end within it; a wider trial
 * changes no kept column, so the answer does not depend on the first
 * trial, morlaven_step_trial_width's for row K - 1's tables, about
 * lambda = theta0 log(1 + K / theta0). */
static inline int morlaven_step_width(double theta0, int K, int64_t room, double *scratch,
				      int *rows)
{
    int W = morlaven_step_trial_width(theta0 * log1p(K / theta0), K);
    for (;;) {
	int inside;
	const int need = morlaven_step_rows(theta0, K, W, room, NULL, scratch, rows, &inside);
	if (inside || W == K - 1 || W == MORLAVEN_STEP_WIDEST)
	    return need;
	W = W > (K - 1) / 2 ? K - 1 : 2 * W;
	if (W > MORLAVEN_STEP_WIDEST)
	    W = MORLAVEN_STEP_WIDEST;
    }
}

/* The integral of log(1 + theta0 / x) from 1 to m: about the log of row
 * m's largest weight over its column 1's, the span a row is kept within */
static inline double morlaven_step_span(double theta0, double m)
{
    return m * morlaven_route_log(1 + theta0 / m) + theta0 * morlaven_route_log(m + theta0) -
	(1 + theta0) * morlaven_route_log(1 + theta0);
}

/* The rows and the width a step for theta0 > 0 and K within room numbers
 * is expected to keep, without making it: the rows up to the first whose
 * weights would span more than 2^1984, the range a kept row's scaling
 * leaves them, as morlaven_step_span estimates it, and within room at the
 * width morlaven_step_width starts from.  What the cover weighs a new
 * step's making by. */
static inline void morlaven_step_expect(double theta0, int K, int64_t room, int *R, int *W)
{
    int low = 2, high = K;
    while (low < high) {
	const int mid = low + (high - low + 1) / 2;
	if (morlaven_step_span(theta0, mid) <= 1375)
	    low = mid;
	else
	    high = mid - 1;
    }
    const int rows = K < 2 ? K : low;
    const int width = morlaven_step_trial_width(theta0 * morlaven_route_log(1 + rows / theta0),
						 rows);
    low = rows < 2 ? rows : 2;
    high = rows;
    while (low < high) {
	const int mid = low + (high - low + 1) / 2;
	if (morlaven_step_row(mid, width) <= room)
	    low = mid;
	else
	    high = mid - 1;
    }
    *R = low;
    *W = width;
}

/* Fills step[0..morlaven_step_row(R, W) - 1], W and R from
 * morlaven_step_width */
static inline void morlaven_step_fill(double *step, double theta0, int K, int R, int W)
{
    int inside, rows;
    const uint64_t tag = MORLAVEN_STEP_TAG;
    memcpy(step + MORLAVEN_STEP_AT_TAG, &tag, sizeof tag);
    step[MORLAVEN_STEP_AT_LAYOUT] = MORLAVEN_STEP_LAYOUT;
    step[MORLAVEN_STEP_AT_THETA0] = theta0;
    step[MORLAVEN_STEP_AT_K] = K;
    step[MORLAVEN_STEP_AT_W] = W;
    step[MORLAVEN_STEP_AT_LENGTH] = (double) morlaven_step_row(R, W);
    step[MORLAVEN_STEP_AT_R] = R;
    step[MORLAVEN_STEP_AT_FORGONE] = 0;
    if (R >= 2)
	step[MORLAVEN_STEP_HEAD] = theta0;
    if (R > 2)
	morlaven_step_rows(theta0, R, W, INT64_MAX, step, NULL, &rows, &inside);
    step[MORLAVEN_STEP_AT_ROWS_SEAL] = morlaven_step_rows_seal(step);
    step[MORLAVEN_STEP_AT_SEAL] = morlaven_step_seal(step);
}

#endif
