/*
 *  Native timing routines for bench/run.R, called through .Call.  Each runs
 *  its work `reps` times back to back and returns the mean wall time of one
 *  run in nanoseconds; run.R repeats and interleaves them and takes medians.
 *
 *  bench_psi      PSI_FUN through the address R resolved for it, so that
 *                 .C's copies of the arguments stay out of the figures
 *  bench_inline   the same work written as the plainest inline loop
 *  bench_bracket  GetRNGstate, runif(0, total), PutRNGstate and no more
 *  bench_passes   a draw's two passes over its row and no more: the sum,
 *                 then the scan to u, taken as a given fraction of the sum
 *  bench_now      a clock, for timing .C calls from R
 *
 *  bench_psi and bench_inline take the table by rows, as PSI_FUN does, and
 *  leave it completed and the sum in `sum`, so run.R can check that both
 *  did the same work.
 */

#include <time.h>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <Rmath.h>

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

extern "C" SEXP bench_inline(SEXP theta_, SEXP rows_, SEXP nDraws, SEXP values_,
			     SEXP K_, SEXP psi_, SEXP sum_, SEXP reps)
{
    const double theta = Rf_asReal(theta_);
    const int *rows = INTEGER(rows_), *values = INTEGER(values_);
    const int n = Rf_asInteger(nDraws), K = Rf_asInteger(K_), r = Rf_asInteger(reps);
    double *psi = REAL(psi_);
    int *sum = INTEGER(sum_);

    const double t0 = now_ns();
    for (int rep = 0; rep < r; rep++) {
	for (int m = 2; m < K; m++)
	    for (int j = 1; j <= m; j++)
		psi[m * K + j] = (theta / m) * psi[(m - 1) * K + j - 1]
		    + psi[(m - 1) * K + j] * ((double) (m - 1) / m);
	for (int i = 0; i < n; i++) {
	    const double *w = psi + rows[i] * K;
	    double total = 0.0;
	    for (int k = 0; k < K; k++)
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
	const double *w = psi + rows[i] * K;
	double total = 0.0;
	for (int k = 0; k < K; k++)
	    total += w[k];
	const double u = fractions[i] * total;
	int k = 0;
	double s = w[0];
	while (u > s && k < K - 1)
	    s += w[++k];
	*sum += values[k];
    }
    return Rf_ScalarReal((now_ns() - t0) / n);
}
