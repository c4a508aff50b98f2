// The package's own C++ around the library's sampling unit.  Rcpp writes
// the package's routine table, for its exports; register_psi_fun, which
// that table's R_init_stirrcpp calls last, adds PSI_FUN as a .C routine
// with its seven types.  R keeps a table passed as NULL as it was, so the
// exports' .Call table stays.
#include <climits>
#include <string>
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

// The step table and the table counts drawn from it, as examples/native.c
// makes and draws them, over the same header code.  The exports take no
// RNGScope (rng = false): table_counts loads and stores R's generator state
// itself, as the C form does, so that a refusal or an interrupt leaves
// .Random.seed as it was in both.  The header's loops let interrupts in
// through R's own exit; unwindProtect runs the destructors on the way, and
// the interrupt, or a time limit's error, reaches R as it was raised.
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector step_table(SEXP theta0, SEXP K)
{
    if (!is_number(theta0) || Rf_xlength(theta0) != 1)
        Rcpp::stop("'theta0' must be a single number");
    const double th0 = Rf_asReal(theta0);
    const int side = whole_number(K, "K", 1, INT_MAX - 1);
    std::vector<double> scratch(MORLAVEN_STEP_SCRATCH(side));
    int W = 0;
    Rcpp::unwindProtect([&]() -> SEXP {
        W = morlaven_step_width(th0, side, scratch.data());
        return R_NilValue;
    });
    if (W < 0) {
        char why[200];
        morlaven_step_why(W, th0, side, why, sizeof why);
        Rcpp::stop(std::string(why));
    }
    Rcpp::NumericVector step(Rcpp::no_init(morlaven_step_row(side, W)));
    double *data = step.begin();
    Rcpp::unwindProtect([&]() -> SEXP {
        morlaven_step_fill(data, th0, side, W);
        return R_NilValue;
    });
    return step;
}

// [[Rcpp::export(rng = false)]]
Rcpp::IntegerMatrix table_counts(SEXP step, SEXP counts, SEXP theta)
{
    const char *problem = TYPEOF(step) == REALSXP
        ? morlaven_step_problem(REAL(step), Rf_xlength(step))
        : "'step' is not a step table: make one with step_table()";
    if (problem)
        Rcpp::stop(std::string(problem));
    if (TYPEOF(counts) != INTSXP || Rf_isFactor(counts) || !Rf_isMatrix(counts))
        Rcpp::stop("'counts' must be an integer matrix");
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts);
    if (Rf_xlength(counts) != static_cast<R_xlen_t>(groups) * dishes)
        Rcpp::stop("'counts' has dim %d x %d but holds %lld numbers", groups, dishes,
                   static_cast<long long>(Rf_xlength(counts)));
    if (!is_number(theta) || Rf_xlength(theta) != dishes)
        Rcpp::stop("'theta' must be a numeric vector of length %d, one per column of 'counts'",
                   dishes);
    Rcpp::NumericVector th(theta);
    char why[200];
    if ((problem = morlaven_counts_problem(REAL(step), INTEGER(counts), Rf_xlength(counts),
                                           th.begin(), dishes, why, sizeof why)))
        Rcpp::stop(std::string(problem));

    Rcpp::IntegerMatrix tables(groups, dishes);
    int64_t refused = 0;
    const int flushing = morlaven_flushes_subnormals(), rounding = morlaven_rounds_off_nearest();
    Rcpp::unwindProtect([&]() -> SEXP {
        GetRNGstate();
        refused = morlaven_counts_held(REAL(step), INTEGER(counts), groups, dishes,
                                       th.begin(), tables.begin());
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
