/* The benchmark's native loops, built with the samplers' package's
 * routines (samplers/src/steps.c) and the sampling unit as a C host with a
 * copy builds them, so that .C's copies stay out of
 * what they time.  Each draws, for i = 0..n-1, from column cols[i] of the
 * double matrix w, counts[i] weights of it (row m of the usual seed has
 * its support in the first m + 1), and returns the sum of the picks:
 *
 *   bench_held     sampleC_held, all inside one load and store of R's
 *                  generator state
 *   bench_sampleC  sampleC, which loads and stores it at every draw
 *   bench_plain    the draw's work alone, inside one load and store: the
 *                  weights summed, u = total * unif_rand(), the scan
 *
 * bench_psi(table, rows) makes PSI_FUN's draws from the rows of a
 * completed K x K table (a copy, which it completes again, the same bits),
 * and bench_plainest(table, rows) the same draws as PSI_FUN's contract
 * states them, in the plainest C: per draw the load of R's generator
 * state, the whole row's total, one Rf_runif(0, total), the scan and the
 * store.  Both return the sum of the picks.
 *
 * bench_bernoulli(counts, theta) draws each count n of an integer matrix
 * as the successes among n Bernoulli(theta[k] / (theta[k] + i)), i < n,
 * theta one per column: the native loop a host writes, one load and store
 * for the call.
 *
 * bench_paths(paths, env, reps, cold) evaluates each R call of the list
 * `paths` in env, in turn, reps times: the seconds of each (a
 * length(paths) x reps matrix), with 64 MiB written and read before each
 * where `cold`.  The calls are what a host's R code runs, its closures over
 * .Call included.
 *
 * The library's routine table registers these and steps.c's, and turns
 * lookup by name off, so that no .C call by name finds its copy of
 * PSI_FUN. */
#include <time.h>
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "sampling.h"

static void check_draws(SEXP w, SEXP cols, SEXP counts)
{
    if (!Rf_isMatrix(w) || TYPEOF(w) != REALSXP || TYPEOF(cols) != INTSXP ||
	TYPEOF(counts) != INTSXP || XLENGTH(cols) != XLENGTH(counts))
	Rf_error("a double matrix, and integer columns and counts of one length");
    const int rows = Rf_nrows(w), columns = Rf_ncols(w);
    for (R_xlen_t i = 0; i < XLENGTH(cols); i++)
	if (INTEGER(cols)[i] < 0 || INTEGER(cols)[i] >= columns ||
	    INTEGER(counts)[i] < 1 || INTEGER(counts)[i] > rows)
	    Rf_error("draw %lld: column or count outside the matrix", (long long) i + 1);
}

/* 0..K-1, the value of each weight */
static const int *index_of(int K)
{
    int *index = (int *) R_alloc((size_t) K, sizeof(int));
    for (int k = 0; k < K; k++)
	index[k] = k;
    return index;
}

/* Each loop is a routine of its own, as a host writes it, so that the
 * compiler lays out and inlines each as it would there. */
SEXP bench_held(SEXP w, SEXP cols, SEXP counts)
{
    check_draws(w, cols, counts);
    const int K = Rf_nrows(w);
    const int *index = index_of(K), *col = INTEGER(cols), *count = INTEGER(counts);
    double sum = 0;
    GetRNGstate();
    for (R_xlen_t i = 0; i < XLENGTH(cols); i++)
	sum += sampleC_held(index, REAL(w) + (R_xlen_t) col[i] * K, count[i]);
    PutRNGstate();
    return Rf_ScalarReal(sum);
}

SEXP bench_sampleC(SEXP w, SEXP cols, SEXP counts)
{
    check_draws(w, cols, counts);
    const int K = Rf_nrows(w);
    const int *index = index_of(K), *col = INTEGER(cols), *count = INTEGER(counts);
    double sum = 0;
    for (R_xlen_t i = 0; i < XLENGTH(cols); i++)
	sum += sampleC(index, REAL(w) + (R_xlen_t) col[i] * K, count[i]);
    return Rf_ScalarReal(sum);
}

SEXP bench_plain(SEXP w, SEXP cols, SEXP counts)
{
    check_draws(w, cols, counts);
    const int K = Rf_nrows(w);
    const int *col = INTEGER(cols), *count = INTEGER(counts);
    double sum = 0;
    GetRNGstate();
    for (R_xlen_t i = 0; i < XLENGTH(cols); i++) {
	const double *row = REAL(w) + (R_xlen_t) col[i] * K;
	double total = 0;
	for (int k = 0; k < count[i]; k++)
	    total += row[k];
	const double u = total * unif_rand();
	int k = 0;
	double s = row[0];
	while (u > s && k < count[i] - 1)
	    s += row[++k];
	sum += k;
    }
    PutRNGstate();
    return Rf_ScalarReal(sum);
}

/* the table's side, once it is a square double matrix and rows lie in it */
static int check_table_rows(SEXP table, SEXP rows)
{
    if (!Rf_isMatrix(table) || TYPEOF(table) != REALSXP || Rf_nrows(table) != Rf_ncols(table) ||
	TYPEOF(rows) != INTSXP)
	Rf_error("a square double matrix and integer rows");
    const int K = Rf_nrows(table);
    for (R_xlen_t i = 0; i < XLENGTH(rows); i++)
	if (INTEGER(rows)[i] < 0 || INTEGER(rows)[i] >= K)
	    Rf_error("row %lld outside the table", (long long) i + 1);
    return K;
}

SEXP bench_psi(SEXP table, SEXP rows)
{
    const int K = check_table_rows(table, rows), n = (int) XLENGTH(rows);
    double *psi = (double *) R_alloc((size_t) K * K, sizeof(double));
    memcpy(psi, REAL(table), sizeof(double) * (size_t) K * K);
    const double theta = psi[K + 1];
    int sum = 0;
    PSI_FUN(&theta, INTEGER(rows), &n, index_of(K), &K, psi, &sum);
    return Rf_ScalarInteger(sum);
}

SEXP bench_plainest(SEXP table, SEXP rows)
{
    const int K = check_table_rows(table, rows);
    const int *row = INTEGER(rows);
    int sum = 0;
    for (R_xlen_t i = 0; i < XLENGTH(rows); i++) {
	const double *w = REAL(table) + (R_xlen_t) row[i] * K;
	GetRNGstate();
	double total = 0;
	for (int k = 0; k < K; k++)
	    total += w[k];
	const double u = Rf_runif(0.0, total);
	int k = 0;
	double s = w[0];
	while (u > s && k < K - 1)
	    s += w[++k];
	PutRNGstate();
	sum += k;
    }
    return Rf_ScalarInteger(sum);
}

SEXP bench_bernoulli(SEXP counts, SEXP theta)
{
    if (TYPEOF(counts) != INTSXP || !Rf_isMatrix(counts) || TYPEOF(theta) != REALSXP ||
	XLENGTH(theta) != Rf_ncols(counts))
	Rf_error("an integer matrix of counts and one double theta per column");
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    SEXP tables = PROTECT(Rf_allocMatrix(INTSXP, groups, dishes));
    const int *n = INTEGER(counts);
    int *out = INTEGER(tables);
    GetRNGstate();
    for (int k = 0; k < dishes; k++) {
	const double th = REAL(theta)[k];
	for (int g = 0; g < groups; g++) {
	    const R_xlen_t at = (R_xlen_t) k * groups + g;
	    int t = 0;
	    for (int i = 0; i < n[at]; i++)
		t += unif_rand() < th / (th + i);
	    out[at] = t;
	}
    }
    PutRNGstate();
    UNPROTECT(1);
    return tables;
}

SEXP stirling_table(SEXP theta, SEXP K);
SEXP step_table(SEXP theta0, SEXP K, SEXP budget);
SEXP step_cover(SEXP step, SEXP counts, SEXP theta, SEXP budget);
SEXP table_counts(SEXP step, SEXP counts, SEXP theta);

/* A chain's other work between two steps, as the caches see it: 64 MiB
 * written and read back, so that the step finds none of its data there.
 * The sum goes to a volatile, so that the reads are made. */
static volatile double evicted;

static void evict(double *buffer, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; i++)
	buffer[i] = (double) i;
    for (size_t i = 0; i < n; i += 8)
	sum += buffer[i];
    evicted = sum;
}

static double seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

SEXP bench_paths(SEXP paths, SEXP env, SEXP reps, SEXP cold)
{
    const int n = Rf_asInteger(reps), flush = Rf_asLogical(cold), k = Rf_length(paths);
    const size_t size = ((size_t) 64 << 20) / sizeof(double);
    double *buffer = (double *) R_alloc(size, sizeof(double));
    SEXP times = PROTECT(Rf_allocMatrix(REALSXP, k, n));
    for (int i = 0; i < n; i++)
	for (int path = 0; path < k; path++) {
	    if (flush)
		evict(buffer, size);
	    const double start = seconds();
	    Rf_eval(VECTOR_ELT(paths, path), env);
	    REAL(times)[(R_xlen_t) k * i + path] = seconds() - start;
	}
    UNPROTECT(1);
    return times;
}

static const R_CallMethodDef callMethods[] = {
    {"bench_held", (DL_FUNC) (void (*)(void)) &bench_held, 3},
    {"bench_sampleC", (DL_FUNC) (void (*)(void)) &bench_sampleC, 3},
    {"bench_plain", (DL_FUNC) (void (*)(void)) &bench_plain, 3},
    {"bench_psi", (DL_FUNC) (void (*)(void)) &bench_psi, 2},
    {"bench_plainest", (DL_FUNC) (void (*)(void)) &bench_plainest, 2},
    {"bench_bernoulli", (DL_FUNC) (void (*)(void)) &bench_bernoulli, 2},
    {"stirling_table", (DL_FUNC) (void (*)(void)) &stirling_table, 2},
    {"step_table", (DL_FUNC) (void (*)(void)) &step_table, 3},
    {"step_cover", (DL_FUNC) (void (*)(void)) &step_cover, 4},
    {"table_counts", (DL_FUNC) (void (*)(void)) &table_counts, 3},
    {"bench_paths", (DL_FUNC) (void (*)(void)) &bench_paths, 4},
    {NULL, NULL, 0}
};

void R_init_MorlavenBench(DllInfo *info)
{
    R_registerRoutines(info, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
}
