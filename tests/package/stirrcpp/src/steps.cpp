// The step routines of MorlavenSamplers (its src/steps.c) as Rcpp exports,
// the form a host whose own code is C++ with Rcpp writes itself:
// step_table, step_cover, step_check and table_counts, with the same
// arguments, results, refusals and messages, over the same header code.
//
// The exports take no RNGScope (rng = false): table_counts loads and stores
// R's generator state itself, as the C form does, so that a refusal or an
// interrupt leaves .Random.seed as it was in both.  Every call into the
// header that can leave by R's error exit (an error, an interrupt, a
// warning under options(warn = 2)) runs inside Rcpp::unwindProtect, which
// turns that exit into a C++ exception: the C++ frames' destructors run,
// and Rcpp's wrapper resumes R's exit as it was raised.  The header's own
// scratch is R's (R_alloc), so no exit leaves it behind.
#include <climits>
#include <string>

#include <Rcpp.h>

#include "sampling.h"

namespace {

// Integers and doubles, but not a factor's codes; the exports take their
// arguments as R objects so that nothing is coerced on the way in.
bool is_number(SEXP x)
{
    return (TYPEOF(x) == INTSXP && !Rf_isFactor(x)) || TYPEOF(x) == REALSXP;
}

// one number, as a double: NULL is `otherwise`
double number_or(SEXP x, const char *name, double otherwise)
{
    if (x == R_NilValue)
        return otherwise;
    if (!is_number(x) || Rf_xlength(x) != 1)
        Rcpp::stop("'%s' must be a single number", name);
    return Rf_asReal(x);
}

// counts as an integer matrix whose data holds all its dim says, and theta
// one number a column, as doubles
Rcpp::NumericVector counts_and_theta(SEXP counts, SEXP theta)
{
    if (TYPEOF(counts) != INTSXP || Rf_isFactor(counts) || !Rf_isMatrix(counts))
        Rcpp::stop("'counts' must be an integer matrix");
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    if (Rf_xlength(counts) != static_cast<R_xlen_t>(groups) * dishes)
        Rcpp::stop("'counts' has dim %d x %d but holds %lld numbers", groups, dishes,
                   static_cast<long long>(Rf_xlength(counts)));
    if (!is_number(theta) || Rf_xlength(theta) != dishes)
        Rcpp::stop("'theta' must be a numeric vector of length %d, one per column of 'counts'",
                   dishes);
    return Rcpp::NumericVector(theta);
}

}  // namespace

// [[Rcpp::export(rng = false)]]
SEXP step_table(SEXP theta0, SEXP K, SEXP budget = R_NilValue)
{
    if (!is_number(K) || Rf_xlength(K) != 1)
        Rcpp::stop("'K' must be a whole number in 1..%d", INT_MAX);
    const double th0 = number_or(theta0, "theta0", NA_REAL), side = Rf_asReal(K);
    const double bytes = number_or(budget, "budget", MORLAVEN_STEP_BUDGET);
    return Rcpp::unwindProtect([&]() { return morlaven_step_make(th0, side, bytes); });
}

// [[Rcpp::export(rng = false)]]
SEXP step_cover(SEXP step, SEXP counts, SEXP theta, SEXP budget = R_NilValue)
{
    Rcpp::NumericVector th = counts_and_theta(counts, theta);
    const double bytes = number_or(budget, "budget", MORLAVEN_STEP_BUDGET);
    return Rcpp::unwindProtect([&]() {
        return morlaven_step_cover(step, INTEGER(counts), Rf_xlength(counts), th.begin(),
                                   Rf_ncols(counts), bytes);
    });
}

// [[Rcpp::export(rng = false)]]
SEXP step_check(SEXP step)
{
    const char *problem = morlaven_step_vector_problem(step, 1);
    if (problem)
        Rcpp::stop(std::string(problem));
    return step;
}

// [[Rcpp::export(rng = false)]]
Rcpp::IntegerMatrix table_counts(SEXP step, SEXP counts, SEXP theta)
{
    const char *problem = morlaven_step_vector_problem(step, 0);
    if (problem)
        Rcpp::stop(std::string(problem));
    Rcpp::NumericVector th = counts_and_theta(counts, theta);
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    char why[200];
    if ((problem = morlaven_counts_problem(INTEGER(counts), Rf_xlength(counts), th.begin(),
                                           dishes, why, sizeof why)))
        Rcpp::stop(std::string(problem));

    // allocated where R's exit on failure reaches th's destructor
    Rcpp::IntegerMatrix tables(Rcpp::unwindProtect([&]() {
        return Rf_allocMatrix(INTSXP, groups, dishes);
    }));
    int64_t refused = 0;
    const int flushing = morlaven_flushes_subnormals(), rounding = morlaven_rounds_off_nearest();
    Rcpp::unwindProtect([&]() -> SEXP {
        GetRNGstate();
        const int kind = morlaven_generator_kind();
        refused = morlaven_counts_held(REAL(step), INTEGER(counts), groups, dishes,
                                       th.begin(), kind, tables.begin());
        if (refused)
            return R_NilValue;
        PutRNGstate();
        // a warning is an error under options(warn = 2), so it too leaves
        // through unwindProtect
        if (flushing)
            Rf_warning("%s", MORLAVEN_FLUSHING_WARNING);
        if (rounding)
            Rf_warning("%s", MORLAVEN_ROUNDING_WARNING);
        return R_NilValue;
    });
    if (refused)
        Rcpp::stop(std::string(morlaven_counts_refusal(INTEGER(counts), groups, th.begin(),
                                                       refused, why, sizeof why)));
    return tables;
}
