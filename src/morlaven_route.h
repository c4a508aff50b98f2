/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* Which exact route draws a count's tables, and the plain loop itself.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_ROUTE_H
#define MORLAVEN_ROUTE_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_route.h is a part of sampling.h: include that"
#endif

/* R's generator kinds as .Random.seed[1] %% 100 holds them, RNGkind()'s
 * names in R's order from 0: the two a sampler meets */
#define MORLAVEN_KIND_MERSENNE_TWISTER 3
#define MORLAVEN_KIND_LECUYER_CMRG 7

/* The number of tables for m >= 1 customers at theta in [0, DBL_MAX],
 * customer by customer: customer i = 1..m-1 opens one where unif_rand() <
 * theta / (theta + i).  The numbers and the count of R's
 * 1 + sum(runif(m - 1) < theta / (theta + seq_len(m - 1))). */
static inline int morlaven_count_loop(double theta, int m)
{
    int tables = 1, i = 1;
    while (i < m) {
	/* interrupts between runs of customers: a test inside cost the
	 * loop some 9% */
	const int end = m - i > MORLAVEN_ENTRIES_PER_CHECK ? i + MORLAVEN_ENTRIES_PER_CHECK : m;
	for (; i < end; i++)
	    tables += unif_rand() < theta / (theta + i);
	if (i < m)
	    R_CheckUserInterrupt();
    }
    return tables;
}

/* The routes a count can take (morlaven_count_held) */
enum morlaven_route { MORLAVEN_ROUTE_LOOP, MORLAVEN_ROUTE_PICK, MORLAVEN_ROUTE_FREE };

/* The rule weighs each route by what it was measured to cost, in ns, on one
 * machine (an AMD EPYC under R 4.2): only which is cheapest matters, and
 * the same numbers on every machine make the same choice.  A uniform as
 * the loop draws it, by kind; a user's generator (5) or a kind unknown is
 * taken to be as dear as L'Ecuyer-CMRG's, so that routes of fewer numbers
 * win. */
static inline double morlaven_uniform_cost(int kind)
{
    switch (kind) {
    case 0: return 3.2;		/* Wichmann-Hill */
    case 1: return 1.7;		/* Marsaglia-Multicarry */
    case 2: return 1.4;		/* Super-Duper */
    case 3: return 2.3;		/* Mersenne-Twister */
    case 4: case 6: return 4.7;	/* Knuth-TAOCP, Knuth-TAOCP-2002 */
    default: return 12.7;	/* L'Ecuyer-CMRG */
    }
}

/* log(y) for y >= 1, to some 1e-4, by +, -, * and / alone, so that the rule
 * is the same under every maths library */
static inline double morlaven_route_log(double y)
{
    int e;
    const double f = frexp(y, &e), s = (f - 1) / (f + 1), s2 = s * s;
    return e * 0.6931471805599453 + 2 * s * (1 + s2 / 3 + s2 * s2 / 5);
}

/* A pick's cost from a row of `cols` weights: its number, the call and the
 * weights summed, then scanned; and from weights kept for the count */
static inline double morlaven_cost_pick(double u, double cols)
{
    return 15 + u + 1.8 * cols;
}

static inline double morlaven_cost_kept_pick(double u)
{
    return 12 + u;
}

/* Whether m >= 2 customers' loop costs no more than a pick from kept
 * weights, so that the loop is their route from any step */
static inline int morlaven_route_loops(int m, double u)
{
    return (m - 1) * u <= morlaven_cost_kept_pick(u);
}

/* The weights a draw at theta sums from row m of a step W wide: up to
 * some 9 standard deviations past the mean number of tables,
 * lambda = theta log(1 + m / theta), where they fall below 2^-54 */
static inline double morlaven_route_cols(double theta, int m, int W)
{
    const double lambda = theta * morlaven_route_log(1 + m / theta);
    double cols = lambda + 9 * sqrt(lambda) + 1;
    cols = cols < m ? cols : m;
    return cols < W ? cols : W;
}

/* morlaven_count_free's cost at theta, m: a uniform a customer from theta / 3
 * to 3 theta, two numbers and the block's arithmetic for each rarer
 * outcome elsewhere (stays below, openings above), and a block a doubling */
static inline double morlaven_cost_free(double theta, int m, double u)
{
    const double low = theta / 3, high = 3 * theta, last = m - 1.0;
    const double from = low > 1 ? low : 1, to = high < last ? high : last;
    const double band = to >= from ? to - from + 1 : 0;
    const double below = low < last ? low : last;
    double rare = below * below / (2 * theta);
    if (last > high)
	rare += theta * morlaven_route_log(last / high);
    int blocks;
    frexp((double) m, &blocks);
    return u * band + (2.7 * u + 25) * rare + (2 * u + 22) * (blocks + 2);
}

/* The cheaper of the loop and the route without a table, for m >= 2 at
 * theta in (0, DBL_MAX] */
static inline enum morlaven_route morlaven_route_unkept(double theta, int m, int kind)
{
    const double u = morlaven_uniform_cost(kind);
    return morlaven_cost_free(theta, m, u) < (m - 1) * u ? MORLAVEN_ROUTE_FREE
	: MORLAVEN_ROUTE_LOOP;
}

/* Counts below this many customers keep their row's weights at a theta
 * for the next draws of the same count at the same theta: a dish's, or a
 * Dirichlet process's clusters'.  Their pick is costed as one from kept
 * weights. */
#define MORLAVEN_STEP_MEMO 32

/* The route for m >= 2 customers at theta in (0, DBL_MAX] under generator
 * kind, from a step whose rows 0..R-1 are kept at theta0, W wide: a
 * function of these alone.  The loop where its m - 1 uniforms cost no more
 * than one pick from kept weights; else a pick where row m is kept and
 * serves theta (theta <= theta0, theta / theta0 >= DBL_MIN) and costs less
 * than both other routes (a small count's always does); else the cheaper
 * of the loop and the route without a table.  A pick whose weights a draw
 * cannot resolve goes the cheaper of those two instead
 * (morlaven_count_held). */
static inline enum morlaven_route morlaven_route_of(double theta0, int R, int W, double theta,
						    int m, int kind)
{
    const double u = morlaven_uniform_cost(kind), loop = (m - 1) * u;
    if (morlaven_route_loops(m, u))
	return MORLAVEN_ROUTE_LOOP;
    if (m < R && theta <= theta0 && theta / theta0 >= DBL_MIN) {
	if (m < MORLAVEN_STEP_MEMO)
	    return MORLAVEN_ROUTE_PICK;
	const double pick = morlaven_cost_pick(u, morlaven_route_cols(theta, m, W)),
	    free = morlaven_cost_free(theta, m, u);
	if (pick < loop && pick < free)
	    return MORLAVEN_ROUTE_PICK;
	return free < loop ? MORLAVEN_ROUTE_FREE : MORLAVEN_ROUTE_LOOP;
    }
    return morlaven_route_unkept(theta, m, kind);
}

/* What the route morlaven_route_of chooses is expected to cost */
static inline double morlaven_route_cost(double theta0, int R, int W, double theta, int m,
					 int kind)
{
    const double u = morlaven_uniform_cost(kind);
    switch (morlaven_route_of(theta0, R, W, theta, m, kind)) {
    case MORLAVEN_ROUTE_LOOP:
	return (m - 1) * u;
    case MORLAVEN_ROUTE_FREE:
	return morlaven_cost_free(theta, m, u);
    default:
	return m < MORLAVEN_STEP_MEMO ? morlaven_cost_kept_pick(u)
	    : morlaven_cost_pick(u, morlaven_route_cols(theta, m, W));
    }
}

#endif
