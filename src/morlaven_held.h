/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* A count's tables drawn from the step, in the caller's bracket.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_HELD_H
#define MORLAVEN_HELD_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_held.h is a part of sampling.h: include that"
#endif

/* Running sums kept by a draw for its pick, on the caller's stack; a row
 * whose weights run longer is summed again for it */
#define MORLAVEN_STEP_SUMS 128

/* One pass over a row's weights at theta0 * r: column j times p_j, p_1 =
 * q and p_j = p_{j-1} * r, up to the first below 2^-54 times the largest
 * before it, as sampleC_held sums them; sums[j] is the running sum to
 * column j, for j < MORLAVEN_STEP_SUMS.  *last is the last nonzero weight
 * and *end the last one summed; *ran_out says whether the product reached
 * 0 before column n, and *falling whether a weight at or below the
 * largest came before *end. */
static inline double morlaven_step_total(const double *row, int n, double q, double r,
					 double z, double *sums, int *last, int *end,
					 int *ran_out, int *falling)
{
    double p = q, largest = 0, sum = 0.0;
    int j, nonzero = 0, fell = 0, out = 0;
    for (j = 1; j <= n; j++, p *= r) {
	if (p == 0) {
	    out = 1;
	    break;
	}
	const double w = row[j] * p + z;
	if (w > largest)
	    largest = w;
	else if (w < largest * (DBL_EPSILON / 4))
	    break;
	else
	    fell = 1;
	sum += w;
	if (j < MORLAVEN_STEP_SUMS)
	    sums[j] = sum;
	if (w != 0)
	    nonzero = j;
    }
    *last = nonzero;
    *end = j - 1;
    *ran_out = out;
    *falling = fell;
    return sum;
}

/* Row m's weights at r = theta / theta0, 2 <= m < R, DBL_MIN <= r <= 1, as
 * a draw from the step needs them: their total, the product's first factor
 * q, the running sums into sums[1..] (MORLAVEN_STEP_SUMS of them at most,
 * and no more than m) and the last nonzero weight.  Returns 1 where the
 * total is one a pick resolves exactly, 0 where the draw must go without
 * a table (see morlaven_count_held). */
static inline int morlaven_step_weights(const double *step, double r, int m, double *sums,
					double *total, int *last, double *q)
{
    const int W = morlaven_step_W(step);
    volatile double negative_zero = -0.0;
    const double z = negative_zero;
    const double *row = step + morlaven_step_row(m, W) - 1;
    const int n = m < W ? m : W;
    int end, ran_out, falling;
    double sum = morlaven_step_total(row, n, r, r, z, sums, last, &end, &ran_out, &falling);
    *q = r;
    if (sum > DBL_MAX)
	*q = r * (1.0 / 4294967296.0);
    else if (sum < MORLAVEN_STEP_TINY)
	*q = 1;
    if (*q != r)
	sum = morlaven_step_total(row, n, *q, r, z, sums, last, &end, &ran_out, &falling);
    *total = sum;
    /* Where the product ran out at end + 1, each weight after is below
     * entry end + 1 times 2^-1074 once they fall, and their sum must stay
     * below 2^-56 times the total. */
    return sum >= MORLAVEN_STEP_TINY && sum <= DBL_MAX &&
	!(ran_out && !(falling && (n - end) * (DBL_MIN * 16) * row[end + 1] < sum));
}

/* The pick from row m's weights (morlaven_step_weights) for u, as
 * morlaven_pick makes it: the first running sum at or above u, or above 0
 * for u = 0, and so for a u no generator gives, so that no count of 2 or
 * more is ever 0 tables */
static inline int morlaven_step_pick(const double *step, int m, double r, double q,
				     const double *sums, int last, double u)
{
    double s = 0.0;
    int k = 0;
    if (last < MORLAVEN_STEP_SUMS) {
	if (!(u > 0))
	    while (!(s > 0) && k < last)
		s = sums[++k];
	else
	    while (u > s && k < last)
		s = sums[++k];
    } else {
	volatile double negative_zero = -0.0;
	const double z = negative_zero;
	const double *row = step + morlaven_step_row(m, morlaven_step_W(step)) - 1;
	double p = q;
	while ((u > 0 ? u > s : !(s > 0)) && k < last) {
	    if (++k > 1)
		p *= r;
	    s += row[k] * p + z;
	}
    }
    return k;
}

/* The tables for m >= 2 customers at theta in (0, DBL_MAX] by the cheaper
 * of the loop and the route without a table */
static inline int morlaven_count_unkept(double theta, int m, int kind)
{
    return morlaven_route_unkept(theta, m, kind) == MORLAVEN_ROUTE_FREE
	? morlaven_count_free(theta, m) : morlaven_count_loop(theta, m);
}

/* The number of tables for m customers at theta, drawn in the caller's
 * bracket under generator kind (R's code for it, .Random.seed[1] %% 100;
 * morlaven_generator_kind reads it), with the step's kept rows where they
 * pay.  Counts 0 and 1 are 0 and 1 table at any theta, and every count at
 * theta = 0 one table, the law's limit; they take no number.  NA_INTEGER,
 * before any number is taken, only for m < 0, or m >= 2 at theta not in
 * [0, DBL_MAX].  Every other draw is exact, by the route morlaven_route_of
 * chooses:
 *
 * - the loop, morlaven_count_loop: m - 1 uniforms, R's own one-liner's;
 * - a pick from row m at theta (PSI_FUN's row m at theta0, column j times
 *   (theta / theta0)^j, the power a running product): where its total
 *   lies in [2^-960, DBL_MAX], sampleC_held's pick from that row, with the
 *   same total and the same one number from R's stream; where it is above
 *   DBL_MAX, from the weights times 2^-32, and where it is below 2^-960
 *   from the weights divided by theta / theta0: the same law, one number;
 *   where the running product underflows before the weights it leaves out
 *   are known to be too small to count, the cheaper of the other two;
 * - the route without a table, morlaven_count_free. */
static inline int morlaven_count_held(const double *step, double theta, int m, int kind)
{
    if (m < 0)
	return NA_INTEGER;
    if (m < 2)
	return m;
    if (theta == 0)
	return 1;
    if (!(theta > 0 && theta <= DBL_MAX))
	return NA_INTEGER;
    const double theta0 = morlaven_step_theta0(step);
    switch (morlaven_route_of(theta0, morlaven_step_R(step), morlaven_step_W(step), theta, m,
			      kind)) {
    case MORLAVEN_ROUTE_LOOP:
	return morlaven_count_loop(theta, m);
    case MORLAVEN_ROUTE_FREE:
	return morlaven_count_free(theta, m);
    case MORLAVEN_ROUTE_PICK:
	break;
    }
    const double r = theta / theta0;
    double sums[MORLAVEN_STEP_SUMS], total, q;
    int last;
    if (!morlaven_step_weights(step, r, m, sums, &total, &last, &q))
	return morlaven_count_unkept(theta, m, kind);
    return morlaven_step_pick(step, m, r, q, sums, last, Rf_runif(0.0, total));
}

#endif
