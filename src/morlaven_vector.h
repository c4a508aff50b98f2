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

/* R's generator kind as morlaven_count_held takes it: .Random.seed[1] %%
 * 100 in the global environment, R's own record of it, or R's default,
 * Mersenne-Twister, where there is none yet (the state R would seed) */
static inline int morlaven_generator_kind(void)
{
    SEXP seed = Rf_findVarInFrame(R_GlobalEnv, Rf_install(".Random.seed"));
    if (TYPEOF(seed) == INTSXP && XLENGTH(seed) >= 1 && INTEGER(seed)[0] != NA_INTEGER &&
	INTEGER(seed)[0] >= 0)
	return INTEGER(seed)[0] % 100;
    return MORLAVEN_KIND_MERSENNE_TWISTER;
}

/* A new step is made where what the draws save by it repays its making
 * within this many calls like this one, with what calls before it forgone
 * without one (morlaven_step_cover); what making costs a kept entry, in
 * the rule's ns (morlaven_route.h) */
#define MORLAVEN_STEP_REPAID 16
#define MORLAVEN_COST_ENTRY 7.0

/* What the draws of counts[0..n-1] at theta (dishes, as
 * morlaven_counts_held takes them) are expected to save, in ns, drawn with
 * a step keeping rows 0..R-1 at theta0, W wide, over one keeping rows
 * 0..old_R-1 at old_theta0, old_W wide.  A count the loop draws with any
 * step, as most small ones, saves nothing and costs one test. */
static inline double morlaven_counts_saved(double old_theta0, int old_R, int old_W,
					   double theta0, int R, int W, const int *counts,
					   int64_t n, const double *theta, int dishes, int kind)
{
    const int64_t groups = dishes > 0 ? n / dishes : 0;
    const double u = morlaven_uniform_cost(kind);
    double saved = 0;
    for (int k = 0; k < dishes; k++) {
	const double th = theta[k];
	if (!(th > 0 && th <= DBL_MAX))
	    continue;
	for (int64_t i = k * groups; i < (k + 1) * groups; i++) {
	    const int m = counts[i];
	    if (m >= 2 && !morlaven_route_loops(m, u))
		saved += morlaven_route_cost(old_theta0, old_R, old_W, th, m, kind) -
		    morlaven_route_cost(theta0, R, W, th, m, kind);
	}
    }
    return saved;
}

/* The step for counts[0..n-1] at theta (as morlaven_counts_held takes
 * them) under R's generator kind (morlaven_generator_kind, read only where
 * a new step is weighed): step itself while it was made for counts up
 * to theirs at thetas up to theirs (morlaven_counts_extent), and
 * otherwise, or for step R_NilValue, a new one by morlaven_step_make,
 * unprotected, where its making is repaid: by what these draws would save
 * by it over MORLAVEN_STEP_REPAID calls like this one, and, where step
 * keeps no rows, by what the draws of the calls before forgone without
 * one, which such a step holds.  Else step itself, or a step keeping no
 * rows that holds what has been forgone so far with these draws' part:
 * every count is drawn then by the loop or the route without a table.  So
 * a chain's first step is bought as skis are rented until their price is
 * paid, and a climbing concentration's steps, ever larger and each
 * serving fewer calls, only where a few calls repay them.  A new step's
 * theta0 is the old one, or twice the largest theta where that is above
 * it (1 for no theta above 0); its K the old one, or 1.5 times the
 * largest count + 1 where that is above it; so it serves every count and
 * theta the old one served.  Costs are morlaven_route.h's estimates, made
 * of +, -, *, / and sqrt alone, so that a chain makes its steps at the
 * same calls on every machine.  An R error for a step
 * morlaven_step_problem refuses, or a budget not a number from 0 up; it
 * takes nothing from R's stream. */
static inline SEXP morlaven_step_cover(SEXP step, const int *counts, int64_t n,
				       const double *theta, int dishes, double budget)
{
    double theta0 = 0, K = 0, forgone = 0;
    int R = 0, W = 0;
    if (!(budget >= 0))
	Rf_error(MORLAVEN_BUDGET_REFUSAL);
    int count_max;
    double theta_max;
    morlaven_counts_extent(counts, n, theta, dishes, &count_max, &theta_max);
    if (step != R_NilValue) {
	const char *problem = morlaven_step_vector_problem(step, 0);
	if (problem)
	    Rf_error("%s", problem);
	theta0 = morlaven_step_theta0(REAL(step));
	K = morlaven_step_K(REAL(step));
	R = morlaven_step_R(REAL(step));
	W = morlaven_step_W(REAL(step));
	forgone = REAL(step)[MORLAVEN_STEP_AT_FORGONE];
	if (count_max < K && theta_max <= theta0)
	    return step;
    }
    const double old_theta0 = theta0 > 0 ? theta0 : 1;
    if (theta_max > theta0)
	theta0 = theta_max <= DBL_MAX / 2 ? 2 * theta_max : DBL_MAX;
    if (!(theta0 > 0))
	theta0 = 1;
    if (count_max >= K) {
	const double need = (double) count_max + 1;
	K = need + floor(need / 2);
	K = K < INT_MAX ? K : INT_MAX;
    }
    const double numbers = budget / sizeof(double);
    const int64_t room = numbers < 9.2e18 ? (int64_t) numbers : INT64_MAX;
    int new_R, new_W;
    morlaven_step_expect(theta0, (int) K, room, &new_R, &new_W);
    double saved = morlaven_counts_saved(old_theta0, R, W, theta0, new_R, new_W, counts, n,
					 theta, dishes, morlaven_generator_kind());
    saved = saved > 0 ? saved : 0;
    if (forgone + MORLAVEN_STEP_REPAID * saved >=
	MORLAVEN_COST_ENTRY * (double) morlaven_step_row(new_R, new_W))
	return morlaven_step_make(theta0, K, budget);
    if (step != R_NilValue && (R > 2 || saved == 0))
	return step;
    SEXP none = morlaven_step_make(theta0, 1, 0);
    REAL(none)[MORLAVEN_STEP_AT_FORGONE] = forgone + saved;
    return none;
}

#endif
