// The package's own C++ around the library's sampling unit, beside
// steps.cpp, the step's Rcpp form.  Rcpp writes
// the package's routine table, for its exports; register_psi_fun, which
// that table's R_init_stirrcpp calls last, adds PSI_FUN as a .C routine
// with its seven types.  R keeps a table passed as NULL as it was, so the
// exports' .Call table stays.
#include <climits>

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
