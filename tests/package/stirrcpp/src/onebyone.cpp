// A host's own sampler code in C++ that draws one count at a time while
// its export's RNGScope holds R's generator state, over the header alone,
// as onebyone.c does in C: the step it needs and the header's check of the
// counts and thetas before the draws, and the header's calls that can
// leave by R's error exit (the cover, the allocation, the draws, which let
// interrupts in) inside Rcpp::unwindProtect, so that the exit passes no
// C++ frame by a longjmp.  The step goes back to R as the result's "step".
#include <Rcpp.h>

#include "sampling.h"

// [[Rcpp::export]]
Rcpp::IntegerMatrix one_by_one(SEXP step, SEXP counts, SEXP theta)
{
    const int groups = Rf_nrows(counts), dishes = Rf_ncols(counts), *n = INTEGER(counts);
    const double *th = REAL(theta);
    char why[200];
    if (morlaven_counts_problem(n, Rf_xlength(counts), th, dishes, why, sizeof why))
        Rcpp::stop(why);
    int kind = 0;
    Rcpp::NumericVector covered(Rcpp::unwindProtect([&] {
        kind = morlaven_generator_kind();
        return morlaven_step_cover(step, n, Rf_xlength(counts), th, dishes,
                                   MORLAVEN_STEP_BUDGET);
    }));
    Rcpp::IntegerMatrix tables(Rcpp::unwindProtect([&] {
        return Rf_allocMatrix(INTSXP, groups, dishes);
    }));
    Rcpp::unwindProtect([&]() -> SEXP {
        for (R_xlen_t i = 0; i < Rf_xlength(counts); i++)
            tables[i] = morlaven_count_held(REAL(covered), th[i / groups], n[i], kind);
        return R_NilValue;
    });
    tables.attr("step") = covered;
    return tables;
}
