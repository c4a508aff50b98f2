/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/* The step as an R vector: made, covered and checked, with R's errors.
 * A part of sampling.h, which includes it where it belongs. */
#ifndef MORLAVEN_VECTOR_H
#define MORLAVEN_VECTOR_H
#ifndef MORLAVEN_SAMPLING_H
# error "morlaven_vector.h is a part of sampling.h: include that"
#endif

#define MORLAVEN_BUDGET_REFUSAL "'budget' must be a number of bytes from 0 up"

/* morlaven_step_problem's answer for any R object (or, where whole,
 * morlaven_step_damage's) */
static inline const char *morlaven_step_vector_problem(SEXP step, int whole)
{
    if (TYPEOF(step) != REALSXP)
	return "'step' is not a step table: make one with step_table()";
    return whole ? morlaven_step_damage(REAL(step), XLENGTH(step))
	: morlaven_step_problem(REAL(step), XLENGTH(step));
}

/* A new step for theta0 and K, an R vector for the caller to protect,
 * with as many rows as budget bytes hold (rows 0 and 1 at least), the rest
 * drawn without a table; an R error, before any work, for theta0 not
 * positive and finite, K not a whole number in 1..INT_MAX, or a budget
 * not a number from 0 up.  Its scratch, R_alloc's, is given back before it
 * returns, and by R's own exit on an interrupt. */
static inline SEXP morlaven_step_make(double theta0, double K, double budget)
{
    if (!(theta0 > 0 && theta0 <= DBL_MAX))
	Rf_error("'theta0' must be a positive finite number");
    if (!(K >= 1 && K <= INT_MAX && K == (int) K))
	Rf_error("'K' must be a whole number in 1..%d", INT_MAX);
    if (!(budget >= 0))
	Rf_error(MORLAVEN_BUDGET_REFUSAL);
    const int k = (int) K;
    const double numbers = budget / sizeof(double);
    const int64_t room = numbers < 9.2e18 ? (int64_t) numbers : INT64_MAX;
    const void *vmax = vmaxget();
    double *scratch = (double *) R_alloc(MORLAVEN_STEP_SCRATCH(k), sizeof(double));
    int R;
    const int W = morlaven_step_width(theta0, k, room, scratch, &R);
    vmaxset(vmax);
    SEXP step = Rf_allocVector(REALSXP, (R_xlen_t) morlaven_step_row(R, W));
    morlaven_step_fill(REAL(step), theta0, k, R, W);
    return step;
}

/* The step that serves counts up to count_max at theta up to theta_max
 * (morlaven_counts_extent): step itself while it serves them, and
 * otherwise, or for step R_NilValue, a new one by morlaven_step_make,
 * unprotected, that serves them and every count and theta the old one
 * served.  Its theta0 is the old one, or twice theta_max where that is
 * above it (1 for no theta above 0); its K the old one, or 1.5 times
 * count_max + 1 where that is above it.  So a chain whose counts or
 * concentrations grow makes a new step each time they pass half as much
 * again, or twice, what the last step served, and keeps one within those
 * factors of the most it has met.  An R error for a step
 * morlaven_step_problem refuses, or a budget not a number from 0 up. */
static inline SEXP morlaven_step_cover(SEXP step, int count_max, double theta_max,
				       double budget)
{
    double theta0 = 0, K = 0;
    if (!(budget >= 0))
	Rf_error(MORLAVEN_BUDGET_REFUSAL);
    if (step != R_NilValue) {
	const char *problem = morlaven_step_vector_problem(step, 0);
	if (problem)
	    Rf_error("%s", problem);
	theta0 = morlaven_step_theta0(REAL(step));
	K = morlaven_step_K(REAL(step));
	if (count_max < K && theta_max <= theta0)
	    return step;
    }
    if (theta_max > theta0)
	theta0 = theta_max <= DBL_MAX / 2 ? 2 * theta_max : DBL_MAX;
    if (!(theta0 > 0))
	theta0 = 1;
    if (count_max >= K) {
	const double need = (double) count_max + 1;
	K = need + floor(need / 2);
	K = K < INT_MAX ? K : INT_MAX;
    }
    return morlaven_step_make(theta0, K, budget);
}

#endif
