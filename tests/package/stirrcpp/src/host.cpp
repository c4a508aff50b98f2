// The package's own C++ around the library's sampling unit.  Rcpp writes
// the package's routine table, for its exports; register_psi_fun, which
// that table's R_init_stirrcpp calls last, adds PSI_FUN as a .C routine
// with its seven types.  R keeps a table passed as NULL as it was, so the
// exports' .Call table stays.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "sampling.h"

static const R_NativePrimitiveArgType psiFunTypes[] = { MORLAVEN_PSI_FUN_TYPES };

static const R_CMethodDef cMethods[] = {
    MORLAVEN_PSI_FUN_CMETHOD(psiFunTypes),
    {NULL, NULL, 0, NULL}
};

// [[Rcpp::init]]
void register_psi_fun(DllInfo *dll)
{
    R_registerRoutines(dll, cMethods, NULL, NULL, NULL);
    // registering turns lookup by name back on
    R_useDynamicSymbols(dll, FALSE);
}

// Integers and doubles, but not a factor's codes; the exports take their
// arguments as R objects so that nothing is coerced on the way in.
static bool is_number(SEXP x)
{
    return (TYPEOF(x) == INTSXP && !Rf_isFactor(x)) || TYPEOF(x) == REALSXP;
}

// x as one whole number in lo..hi, or an R error naming the argument
static int whole_number(SEXP x, const char *name, int lo, int hi)
{
    const double v = is_number(x) && Rf_xlength(x) == 1 ? Rf_asReal(x) : NA_REAL;
    if (!(v >= lo && v <= hi && v == static_cast<int>(v)))
        Rcpp::stop("'%s' must be a single whole number in %d..%d", name, lo, hi);
    return static_cast<int>(v);
}

// The table for the usual seed, completed in place: column m + 1 is row m.
// PSI_FUN may leave by R's error exit, a longjmp (an interrupt, or a
// warning under options(warn = 2)), which would skip the destructors of
// every C++ object in the frames it passes: the table would stay in Rcpp's
// list of protected objects for the rest of the session.  unwindProtect
// turns that exit into a C++ exception, so that they run, and Rcpp's
// generated wrapper then resumes R's exit.
// [[Rcpp::export]]
Rcpp::NumericMatrix stirling_table(SEXP theta, SEXP K)
{
    if (!is_number(theta) || Rf_xlength(theta) != 1)
        Rcpp::stop("'theta' must be a single number");
    const double th = Rf_asReal(theta);
    const int side = whole_number(K, "K", 1, MORLAVEN_MAX_SIDE);
    Rcpp::NumericMatrix table(side, side);
    table[0] = 1;
    if (side > 1)
        table[side + 1] = th;
    const int none = 0;
    int sum = 0;
    double *psi = table.begin();
    Rcpp::unwindProtect([&]() -> SEXP {
        PSI_FUN(&th, &none, &none, &none, &side, psi, &sum);
        return R_NilValue;
    });
    return table;
}

// n rounds of one R::runif(0, 1) and one sampleC draw.  The export holds
// R's generator state (its RNGScope loaded it), so it stores the state for
// sampleC and loads it again after.
// [[Rcpp::export]]
Rcpp::List mixed_draws(SEXP weights, SEXP values, SEXP n)
{
    if (TYPEOF(weights) != REALSXP || Rf_xlength(weights) < 1 || Rf_xlength(weights) > INT_MAX)
        Rcpp::stop("'weights' must be a double vector of length at least 1");
    const int count = static_cast<int>(Rf_xlength(weights));
    if (TYPEOF(values) != INTSXP || Rf_isFactor(values) || Rf_xlength(values) != count)
        Rcpp::stop("'values' must be an integer vector of length %d", count);
    const int rounds = whole_number(n, "n", 0, INT_MAX);
    Rcpp::NumericVector uniforms(rounds);
    Rcpp::IntegerVector picks(rounds);
    for (int i = 0; i < rounds; i++) {
        uniforms[i] = R::runif(0, 1);
        PutRNGstate();
        picks[i] = sampleC(INTEGER(values), REAL(weights), count);
        GetRNGstate();
    }
    return Rcpp::List::create(Rcpp::Named("uniforms") = uniforms,
                              Rcpp::Named("picks") = picks);
}

// The table counts of a hierarchical Dirichlet-process step, drawn as
// table_counts of examples/native.c draws them: each count n of `counts`
// (groups x dishes) from row n of a table completed at theta0, entry j
// times (theta[k] / theta0)^j.  The export's RNGScope holds R's generator
// state, so each draw is sampleC_held, with no store and load around it.
// Nothing here can leave by R's error exit: Rf_runif does not, and
// Rcpp::checkUserInterrupt throws, so the buffers' destructors run, and
// RNGScope stores the state as far as the draws took it.
// [[Rcpp::export]]
Rcpp::IntegerMatrix table_counts(SEXP table, SEXP theta0, SEXP counts, SEXP theta)
{
    if (!Rf_isMatrix(table) || TYPEOF(table) != REALSXP ||
        Rf_nrows(table) != Rf_ncols(table) || Rf_nrows(table) < 1)
        Rcpp::stop("'table' must be a square double matrix");
    const int K = Rf_nrows(table);
    if (Rf_xlength(table) != static_cast<R_xlen_t>(K) * K)
        Rcpp::stop("'table' has dim %d x %d but holds %lld numbers", K, K,
                   static_cast<long long>(Rf_xlength(table)));
    const double *psi = REAL(table);
    if (!is_number(theta0) || Rf_xlength(theta0) != 1)
        Rcpp::stop("'theta0' must be a single number");
    const double th0 = Rf_asReal(theta0);
    if (!(th0 > 0 && std::isfinite(th0)))
        Rcpp::stop("'theta0' must be finite and above 0");
    if (K > 1 && psi[K + 1] != th0)
        Rcpp::stop("'table' was not completed at 'theta0': its row 1 holds %g", psi[K + 1]);
    if (TYPEOF(counts) != INTSXP || Rf_isFactor(counts) || !Rf_isMatrix(counts))
        Rcpp::stop("'counts' must be an integer matrix");
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    if (Rf_xlength(counts) != static_cast<R_xlen_t>(groups) * dishes)
        Rcpp::stop("'counts' has dim %d x %d but holds %lld numbers", groups, dishes,
                   static_cast<long long>(Rf_xlength(counts)));
    if (!is_number(theta) || Rf_xlength(theta) != dishes)
        Rcpp::stop("'theta' must be a numeric vector of length %d, one per column of 'counts'",
                   dishes);

    const int *n = INTEGER(counts);
    int largest = 0;
    for (R_xlen_t i = 0; i < Rf_xlength(counts); i++) {
        if (n[i] == NA_INTEGER || n[i] < 0 || n[i] >= K)
            Rcpp::stop("'counts' must lie in 0..%d, the rows of 'table'", K - 1);
        largest = std::max(largest, n[i]);
    }
    std::vector<double> ratio(dishes);
    for (int k = 0; k < dishes; k++) {
        const double t = TYPEOF(theta) == REALSXP ? REAL(theta)[k]
            : INTEGER(theta)[k] == NA_INTEGER ? NA_REAL : INTEGER(theta)[k];
        if (!(t > 0 && t <= th0))
            Rcpp::stop("'theta' must lie above 0 and at or below 'theta0' (%g): theta[%d] is %g",
                       th0, k + 1, t);
        if (t / th0 < DBL_MIN)
            Rcpp::stop("theta[%d] (%g) is too small beside 'theta0' (%g): its weights underflow",
                       k + 1, t, th0);
        ratio[k] = t / th0;
    }
    const double *longest = psi + static_cast<R_xlen_t>(largest) * K;
    for (int j = 0; j <= largest; j++)
        if (!std::isfinite(longest[j]))
            Rcpp::stop("row %d of 'table' is not finite: 'theta0' is too large for counts up to %d",
                       largest, largest);

    Rcpp::IntegerMatrix tables(groups, dishes);
    std::vector<double> power(largest + 1), weights(largest + 1);
    std::vector<int> index(largest + 1);
    for (int j = 0; j <= largest; j++)
        index[j] = j;
    int draws = 0;
    for (int k = 0; k < dishes; k++) {
        const int *column = n + static_cast<R_xlen_t>(k) * groups;
        const int most = groups > 0 ? *std::max_element(column, column + groups) : 0;
        int support = most + 1;
        power[0] = 1;
        for (int j = 1; j <= most; j++)
            if ((power[j] = power[j - 1] * ratio[k]) == 0) {
                support = j;
                break;
            }
        for (int g = 0; g < groups; g++) {
            const int m = column[g];
            if (m < 2) {
                tables(g, k) = m;
                continue;
            }
            // up to the first weight below 2^-54 times the largest before
            // it, past the row's one mode: none after changes the total
            const double *row = psi + static_cast<R_xlen_t>(m) * K;
            const int end = std::min(m + 1, support);
            int count = end;
            double peak = 0;
            for (int j = 0; j < end; j++) {
                const double w = weights[j] = row[j] * power[j];
                if (w > peak) {
                    peak = w;
                } else if (w < peak * (DBL_EPSILON / 4)) {
                    count = j;
                    break;
                }
            }
            tables(g, k) = sampleC_held(index.data(), weights.data(), count);
            if (++draws == MORLAVEN_DRAWS_PER_CHECK) {
                Rcpp::checkUserInterrupt();
                draws = 0;
            }
        }
    }
    return tables;
}
