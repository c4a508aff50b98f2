/*
 *  Native timing routines for bench/run.R, called through .Call.  Each runs
 *  its work `reps` times back to back and returns the mean wall time of one
 *  run in nanoseconds; run.R repeats and interleaves them and takes medians.
 *
 *  bench_psi      PSI_FUN through the address R resolved for it, so that
 *                 .C's copies of the arguments stay out of the figures
 *  bench_inline   the same work written as the plainest inline loop: the
 *                 last nonzero weight found one word at a time, the sum
 *                 up to it, the scan
 *  bench_cheap    bench_inline with its completion loop built under GCC's
 *                 cheap vectoriser cost model, as the library's is: the
 *                 same loop with and without that setting
 *  bench_full     the previous algorithm, inline: every draw sums its
 *                 whole row, trailing zeros and all
 *  bench_bracket  GetRNGstate, runif(0, total), PutRNGstate and no more
 *  bench_passes   a draw's work on its row and no more: the search for the
 *                 last nonzero weight, the sum, then the scan to u, taken
 *                 as a given fraction of the sum
 *  bench_tables   the table-count step of a sampler as a native loop: for
 *                 each count n, with its own theta, the successes among n
 *                 Bernoulli(theta / (theta + i)), i < n, summed by dish,
 *                 under one bracket for the whole step
 *  bench_reweight the same step from one table completed at a theta0 at
 *                 or above every theta of the step: row n at theta is row n
 *                 at theta0 with entry j times (theta / theta0)^j, so each
 *                 count is one sampleC draw from its row reweighted so
 *  bench_now      a clock, for timing .C calls from R
 *
 *  bench_psi, bench_inline and bench_full take the table by rows, as
 *  PSI_FUN does, and leave it completed and the sum in `sum`, so run.R can
 *  check that all did the same work.
 */

#include <string.h>
#include <time.h>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <Rmath.h>

#include "sampling.h"

typedef void (*psi_fun_t)(const double *, const int *, const int *, const int *,
			  const int *, double *, int *);

static double now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

extern "C" SEXP bench_now(void)
{
    return Rf_ScalarReal(now_ns());
}

extern "C" SEXP bench_psi(SEXP sym, SEXP theta, SEXP rows, SEXP nDraws, SEXP values,
			  SEXP K, SEXP psi, SEXP sum, SEXP reps)
{
    const psi_fun_t psi_fun = (psi_fun_t) R_ExternalPtrAddrFn(sym);
    const int r = Rf_asInteger(reps);
    const double t0 = now_ns();
    for (int i = 0; i < r; i++)
	psi_fun(REAL(theta), INTEGER(rows), INTEGER(nDraws), INTEGER(values),
		INTEGER(K), REAL(psi), INTEGER(sum));
    return Rf_ScalarReal((now_ns() - t0) / r);
}

static void complete_inline(double theta, int K, double *psi)
{
    for (int m = 2; m < K; m++)
	for (int j = 1; j <= m; j++)
	    psi[(size_t) m * K + j] = (theta / m) * psi[(size_t) (m - 1) * K + j - 1]
		+ psi[(size_t) (m - 1) * K + j] * ((double) (m - 1) / m);
}

/* The same loop again, under the cost model the library asks for; Clang
 * has no such setting, and vectorises both alike. */
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("vect-cost-model=cheap")))
#endif
static void complete_cheap(double theta, int K, double *psi)
{
    for (int m = 2; m < K; m++)
	for (int j = 1; j <= m; j++)
	    psi[(size_t) m * K + j] = (theta / m) * psi[(size_t) (m - 1) * K + j - 1]
		+ psi[(size_t) (m - 1) * K + j] * ((double) (m - 1) / m);
}

/* the inline loops: with skip, the sum stops at the last nonzero weight */
static SEXP inline_loop(SEXP theta_, SEXP rows_, SEXP nDraws, SEXP values_,
			SEXP K_, SEXP psi_, SEXP sum_, SEXP reps, bool skip,
			void (*complete)(double, int, double *) = complete_inline)
{
    const double theta = Rf_asReal(theta_);
    const int *rows = INTEGER(rows_), *values = INTEGER(values_);
    const int n = Rf_asInteger(nDraws), K = Rf_asInteger(K_), r = Rf_asInteger(reps);
    double *psi = REAL(psi_);
    int *sum = INTEGER(sum_);

    const double t0 = now_ns();
    for (int rep = 0; rep < r; rep++) {
	complete(theta, K, psi);
	for (int i = 0; i < n; i++) {
	    const double *w = psi + (size_t) rows[i] * K;
	    int last = K - 1;
	    if (skip)
		while (last > 0 && w[last] == 0)
		    last--;
	    double total = 0.0;
	    for (int k = 0; k <= last; k++)
		total += w[k];
	    GetRNGstate();
	    const double u = Rf_runif(0.0, total);
	    int k = 0;
	    double s = w[0];
	    while (u > s)
		s += w[++k];
	    PutRNGstate();
	    *sum += values[k];
	}
    }
    return Rf_ScalarReal((now_ns() - t0) / r);
}

extern "C" SEXP bench_inline(SEXP theta, SEXP rows, SEXP nDraws, SEXP values,
			     SEXP K, SEXP psi, SEXP sum, SEXP reps)
{
    return inline_loop(theta, rows, nDraws, values, K, psi, sum, reps, true);
}

extern "C" SEXP bench_cheap(SEXP theta, SEXP rows, SEXP nDraws, SEXP values,
			    SEXP K, SEXP psi, SEXP sum, SEXP reps)
{
    return inline_loop(theta, rows, nDraws, values, K, psi, sum, reps, true, complete_cheap);
}

extern "C" SEXP bench_full(SEXP theta, SEXP rows, SEXP nDraws, SEXP values,
			   SEXP K, SEXP psi, SEXP sum, SEXP reps)
{
    return inline_loop(theta, rows, nDraws, values, K, psi, sum, reps, false);
}

extern "C" SEXP bench_bracket(SEXP total_, SEXP n_)
{
    const double total = Rf_asReal(total_);
    const int n = Rf_asInteger(n_);
    const double t0 = now_ns();
    for (int i = 0; i < n; i++) {
	GetRNGstate();
	Rf_runif(0.0, total);
	PutRNGstate();
    }
    return Rf_ScalarReal((now_ns() - t0) / n);
}

extern "C" SEXP bench_passes(SEXP rows_, SEXP nDraws, SEXP values_, SEXP K_, SEXP psi_,
			     SEXP fractions_, SEXP sum_)
{
    const int *rows = INTEGER(rows_), *values = INTEGER(values_);
    const int n = Rf_asInteger(nDraws), K = Rf_asInteger(K_);
    const double *psi = REAL(psi_), *fractions = REAL(fractions_);
    int *sum = INTEGER(sum_);

    const double t0 = now_ns();
    for (int i = 0; i < n; i++) {
	const double *w = psi + (size_t) rows[i] * K;
	int last = K - 1;
	while (last > 0 && w[last] == 0)
	    last--;
	double total = 0.0;
	for (int k = 0; k <= last; k++)
	    total += w[k];
	const double u = fractions[i] * total;
	int k = 0;
	double s = w[0];
	while (u > s && k < last)
	    s += w[++k];
	*sum += values[k];
    }
    return Rf_ScalarReal((now_ns() - t0) / n);
}

/* one total per dish, all 0; the caller protects it */
static SEXP dish_sums(SEXP ndish)
{
    SEXP sums = Rf_allocVector(INTSXP, Rf_asInteger(ndish));
    memset(INTEGER(sums), 0, sizeof(int) * (size_t) XLENGTH(sums));
    return sums;
}

extern "C" SEXP bench_tables(SEXP counts_, SEXP thetas_, SEXP dishes_, SEXP ndish_)
{
    const int *counts = INTEGER(counts_), *dish = INTEGER(dishes_);
    const double *theta = REAL(thetas_);
    const R_xlen_t n = XLENGTH(counts_);
    SEXP sums = PROTECT(dish_sums(ndish_));
    int *sum = INTEGER(sums);

    GetRNGstate();
    for (R_xlen_t c = 0; c < n; c++) {
	int tables = 0;
	for (int i = 0; i < counts[c]; i++)
	    tables += unif_rand() < theta[c] / (theta[c] + i);
	sum[dish[c] - 1] += tables;
    }
    PutRNGstate();
    UNPROTECT(1);
    return sums;
}

extern "C" SEXP bench_reweight(SEXP table_, SEXP theta0_, SEXP counts_, SEXP thetas_,
			       SEXP dishes_, SEXP ndish_)
{
    const int K = Rf_nrows(table_);
    const double *table = REAL(table_), theta0 = Rf_asReal(theta0_);
    const int *counts = INTEGER(counts_), *dish = INTEGER(dishes_);
    const double *theta = REAL(thetas_);
    const R_xlen_t n = XLENGTH(counts_);
    SEXP sums = PROTECT(dish_sums(ndish_));
    int *sum = INTEGER(sums);
    double *w = (double *) R_alloc((size_t) K, sizeof(double));
    int *values = (int *) R_alloc((size_t) K, sizeof(int));
    for (int j = 0; j < K; j++)
	values[j] = j;

    for (R_xlen_t c = 0; c < n; c++) {
	const int m = counts[c];
	if (m < 1 || m >= K)
	    continue;
	const double *row = table + (size_t) m * K, r = theta[c] / theta0;
	double power = 1;
	for (int j = 0; j <= m; j++) {
	    w[j] = row[j] * power;
	    power *= r;
	}
	sum[dish[c] - 1] += sampleC(values, w, m + 1);
    }
    UNPROTECT(1);
    return sums;
}
