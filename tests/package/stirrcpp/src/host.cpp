// The package's own C++ around the library's sampling unit.  Rcpp writes
// the package's routine table, for its exports; register_psi_fun, which
// that table's R_init_stirrcpp calls last, adds PSI_FUN as a .C routine
// with its seven types.  R keeps a table passed as NULL as it was, so the
// exports' .Call table stays.
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "sampling.h"

static const R_NativePrimitiveArgType psiFunTypes[] = { MORLAVEN_PSI_FUN_TYPES };

static const R_CMethodDef cMethods[] = {
    {"PSI_FUN", (DL_FUNC) (void (*)(void)) &PSI_FUN, 7,
     (R_NativePrimitiveArgType *) psiFunTypes},
    {NULL, NULL, 0, NULL}
};

// [[Rcpp::init]]
void register_psi_fun(DllInfo *dll)
{
    R_registerRoutines(dll, cMethods, NULL, NULL, NULL);
    // registering turns lookup by name back on
    R_useDynamicSymbols(dll, FALSE);
}

// The table for the usual seed, completed in place: column m + 1 is row m.
// [[Rcpp::export]]
Rcpp::NumericMatrix stirling_table(double theta, int K)
{
    if (K == NA_INTEGER || K < 1 || K > 46340)
        Rcpp::stop("'K' must be a whole number in 1..46340");
    Rcpp::NumericMatrix table(K, K);
    table[0] = 1;
    if (K > 1)
        table[K + 1] = theta;
    const int none = 0;
    int sum = 0;
    PSI_FUN(&theta, &none, &none, &none, &K, table.begin(), &sum);
    return table;
}

// n rounds of one R::runif(0, 1) and one sampleC draw.  The export holds
// R's generator state (its RNGScope loaded it), so it stores the state for
// sampleC and loads it again after.
// [[Rcpp::export]]
Rcpp::List mixed_draws(Rcpp::NumericVector weights, Rcpp::IntegerVector values, int n)
{
    if (weights.size() < 1 || values.size() != weights.size())
        Rcpp::stop("'weights' and 'values' must have the same length, at least 1");
    Rcpp::NumericVector uniforms(n);
    Rcpp::IntegerVector picks(n);
    for (int i = 0; i < n; i++) {
        uniforms[i] = R::runif(0, 1);
        PutRNGstate();
        picks[i] = sampleC(values.begin(), weights.begin(), (int) weights.size());
        GetRNGstate();
    }
    return Rcpp::List::create(Rcpp::Named("uniforms") = uniforms,
                              Rcpp::Named("picks") = picks);
}
