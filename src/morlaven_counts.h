/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* A sampler's table counts: the checks, the loop and what a step must serve.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_COUNTS_H
#define MORLAVEN_COUNTS_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_counts.h is a part of sampling.h: include that"
#endif

/* NULL if counts[0..n-1] (groups x dishes, by column) and theta[0..dishes-1]
 * can be drawn, or else what is wrong, in why[0..size-1], for an R error:
 * a count below 0 or NA, or a dish with a count of 2 or more whose theta
 * is not in [0, DBL_MAX]. */
static inline const char *morlaven_counts_problem(const int *counts, int64_t n,
						  const double *theta, int dishes,
						  char *why, size_t size)
{
    const int64_t groups = dishes > 0 ? n / dishes : 0;
    for (int64_t i = 0; i < n; i++)
	if (counts[i] == NA_INTEGER || counts[i] < 0) {
	    snprintf(why, size, "'counts' must be whole numbers from 0 up, not NA");
	    return why;
	}
    for (int k = 0; k < dishes; k++) {
	if (theta[k] >= 0 && theta[k] <= DBL_MAX)
	    continue;
	for (int64_t i = k * groups; i < (k + 1) * groups; i++)
	    if (counts[i] >= 2) {
		snprintf(why, size, "theta[%d] is %g, and dish %d has a count of %d: a dish "
			 "with 2 or more customers needs a finite theta from 0 up",
			 k + 1, theta[k], k + 1, counts[i]);
		return why;
	    }
    }
    return NULL;
}

/* Why morlaven_counts_held refused count i - 1 (its return i), for an R
 * error, in why[0..size-1]: input morlaven_counts_problem refuses */
static inline const char *morlaven_counts_refusal(const int *counts, int groups,
						  const double *theta, int64_t i,
						  char *why, size_t size)
{
    snprintf(why, size, "count %d of 'counts' (at position %lld) has no draw at theta %g",
	     counts[i - 1], (long long) i, theta[(i - 1) / (groups > 0 ? groups : 1)]);
    return why;
}

/* The rows of this many draws ahead are fetched before their turn, as the
 * rows of a chain's counts are seldom in cache: their first
 * MORLAVEN_STEP_FETCHED columns, which hold the weights of most draws at a
 * dish's theta, well below theta0 */
#define MORLAVEN_STEP_AHEAD 8
#define MORLAVEN_STEP_FETCHED 48

/* The table counts of a hierarchical Dirichlet-process sampler's step, in
 * the caller's bracket: tables[i] = morlaven_count_held(step, theta[k],
 * counts[i], kind) for each count i of dish k, counts and tables groups x
 * dishes by column, in that order, with the same numbers from R's stream.
 * Small counts recur at a theta: their route, and a pick's weights, total
 * and running sums, are made once for a run of draws at that theta, as
 * each draw would make them.  R's
 * interrupts are let in every MORLAVEN_DRAWS_PER_CHECK draws.  Returns 0,
 * or 1 + i for the first count it refused, where it stopped;
 * morlaven_counts_problem refuses every input it can see is wrong before a
 * draw. */
static inline int64_t morlaven_counts_held(const double *step, const int *counts, int groups,
					   int dishes, const double *theta, int kind, int *tables)
{
    const double theta0 = morlaven_step_theta0(step), u = morlaven_uniform_cost(kind);
    const int R = morlaven_step_R(step), W = morlaven_step_W(step);
    const int64_t n = (int64_t) groups * dishes;
    int64_t i = 0, next = 0;
    int fetched = 0, draws = 0;
    /* memo[m]: 1 where row m's weights at memo_theta[m] are kept, -1 where
     * that count goes by memo_route[m] there, 0 before its first draw */
    double memo_sums[MORLAVEN_STEP_MEMO][MORLAVEN_STEP_MEMO], memo_total[MORLAVEN_STEP_MEMO];
    double memo_q[MORLAVEN_STEP_MEMO], memo_theta[MORLAVEN_STEP_MEMO];
    int memo[MORLAVEN_STEP_MEMO] = {0}, memo_last[MORLAVEN_STEP_MEMO];
    enum morlaven_route memo_route[MORLAVEN_STEP_MEMO];
    for (int k = 0; k < dishes; k++) {
	const double th = theta[k], r = th / theta0;
	const int valid = th > 0 && th <= DBL_MAX, kept = valid && th <= theta0 && r >= DBL_MIN;
	for (int g = 0; g < groups; g++, i++) {
	    const int m = counts[i];
	    if (m >= 2) {
#if defined(__GNUC__)
		for (; fetched < MORLAVEN_STEP_AHEAD && next < n; next++) {
		    const int ahead = counts[next];
		    if (next > i && ahead >= MORLAVEN_STEP_MEMO && ahead < R) {
			const double *row = step + morlaven_step_row(ahead, W);
			const int width = ahead < W ? ahead : W;
			for (int j = 0; j < width && j < MORLAVEN_STEP_FETCHED; j += 8)
			    __builtin_prefetch(row + j);
			fetched++;
		    }
		}
		if (fetched > 0)
		    fetched--;
#endif
		if (++draws == MORLAVEN_DRAWS_PER_CHECK) {
		    R_CheckUserInterrupt();
		    draws = 0;
		}
		if (valid && m < MORLAVEN_STEP_MEMO) {
		    /* morlaven_route_of's choice, made once for the run */
		    if (morlaven_route_loops(m, u)) {
			tables[i] = morlaven_count_loop(th, m);
			continue;
		    }
		    if (!memo[m] || memo_theta[m] != th) {
			memo[m] = kept && m < R &&
			    morlaven_step_weights(step, r, m, memo_sums[m], memo_total + m,
						  memo_last + m, memo_q + m) ? 1 : -1;
			if (memo[m] < 0)
			    memo_route[m] = morlaven_route_unkept(th, m, kind);
			memo_theta[m] = th;
		    }
		    tables[i] = memo[m] > 0
			? morlaven_step_pick(step, m, r, memo_q[m], memo_sums[m], memo_last[m],
					     Rf_runif(0.0, memo_total[m]))
			: memo_route[m] == MORLAVEN_ROUTE_FREE ? morlaven_count_free(th, m)
			: morlaven_count_loop(th, m);
		    continue;
		}
	    }
	    if ((tables[i] = morlaven_count_held(step, th, m, kind)) == NA_INTEGER)
		return i + 1;
	}
    }
    return 0;
}

/* The largest of counts[0..n-1] in *count_max, and in *theta_max the
 * largest theta[k] in [0, DBL_MAX] of the dishes (n / dishes counts each,
 * by column) with a count of 2 or more, 0 if none: what a step must serve
 * for them.  NA counts and other thetas are morlaven_counts_problem's. */
static inline void morlaven_counts_extent(const int *counts, int64_t n, const double *theta,
					  int dishes, int *count_max, double *theta_max)
{
    const int64_t groups = dishes > 0 ? n / dishes : 0;
    int most = 0;
    double top = 0;
    for (int k = 0; k < dishes; k++) {
	int dish = 0;
	for (int64_t i = k * groups; i < (k + 1) * groups; i++)
	    dish = counts[i] > dish ? counts[i] : dish;
	most = dish > most ? dish : most;
	if (dish >= 2 && theta[k] > top && theta[k] <= DBL_MAX)
	    top = theta[k];
    }
    *count_max = most;
    *theta_max = top;
}

#endif
