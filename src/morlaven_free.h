/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* The route without a table: a count's tables drawn customer block by block.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_FREE_H
#define MORLAVEN_FREE_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_free.h is a part of sampling.h: include that"
#endif

/* The number of tables for m >= 2 customers at theta in (0, DBL_MAX],
 * drawn with no table: customer i opens one with probability
 * p_i = theta / (theta + i), on its own, so the count is 1 (customer 0)
 * plus the sum of those Bernoulli draws for i = 1..m-1.  They are drawn in
 * blocks of customers over which the rarer outcome's probability, opening
 * where i >= theta and staying where i < theta, grows or falls by a factor
 * of 2 at most.  In a block of largest such probability c above 1/4,
 * each customer is drawn on its own by a unif_rand(), as the Bernoulli
 * loop draws it.  In one of c up to 1/4, the customers whom that outcome
 * could meet at rate c are found by geometric gaps, floor(E / -log1p(-c))
 * for E an exp_rand(), and each is met with its own probability's share
 * of c, by a unif_rand(); one exp_rand() more ends the block.  So a draw
 * takes a number a customer where that outcome is common, from theta / 3
 * to 3 theta customers, and elsewhere about two an outcome met, plus one
 * a block, some log2(m) in all: a cost that grows with the tables or the
 * stays, not the customers.  Its bits follow the platform's log1p, as R's
 * own variates follow its maths library. */
static inline int morlaven_count_free(double theta, int m)
{
    int tables = 1, a = 1, unchecked = 0;
    while (a < m) {
	const int staying = a < theta;
	double last;
	if (staying) {
	    /* i / (theta + i) grows with i: from a up to b, at most twice */
	    last = 2.0 * a / (theta - a) * theta;
	    last = last < theta ? last : theta;
	} else
	    last = theta + 2.0 * a;
	/* customer a at least: where subnormal numbers are flushed to zero,
	 * 2a / (theta - a) is 0 for theta near DBL_MAX */
	const int end = last < m - 1 ? (int) last : m - 1, b = end > a ? end : a;
	const double c = staying ? b / (theta + b) : theta / (theta + a);
	int met = 0;
	if (c > 0.25) {
	    /* gaps this short cost more than a uniform a customer: each
	     * customer is drawn on its own, as the Bernoulli loop draws it */
	    for (int i = a; i <= b; i++) {
		met += unif_rand() * (theta + i) < (staying ? i : theta);
		if (++unchecked >= MORLAVEN_ENTRIES_PER_CHECK) {
		    R_CheckUserInterrupt();
		    unchecked = 0;
		}
	    }
	} else {
	    /* a c that rounds to 0 meets no one; the test on gap keeps i
	     * within the block whatever a generator returns */
	    const double rate = -log1p(-c);
	    for (int i = a - 1; rate > 0;) {
		const double gap = exp_rand() / rate;
		if (!(gap >= 0 && gap < (double) (b - i)))
		    break;
		i += (int) gap + 1;
		/* p_i / c opening, (1 - p_i) / c staying */
		met += staying ? unif_rand() * (b * (theta + i)) < i * (theta + b)
		    : unif_rand() * (theta + i) < theta + a;
		if (++unchecked >= MORLAVEN_ENTRIES_PER_CHECK) {
		    R_CheckUserInterrupt();
		    unchecked = 0;
		}
	    }
	}
	tables += staying ? b - a + 1 - met : met;
	a = b + 1;
	/* a block that met no one counts too: every loop lets interrupts in */
	if (++unchecked >= MORLAVEN_ENTRIES_PER_CHECK) {
	    R_CheckUserInterrupt();
	    unchecked = 0;
	}
    }
    return tables;
}

#endif
