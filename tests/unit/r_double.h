// A stand-in for the few R entry points the sampling unit calls, so that a
// test can script what runif returns and see every call the unit makes.
#ifndef MORLAVEN_R_DOUBLE_H
#define MORLAVEN_R_DOUBLE_H

#include <string>
#include <vector>

namespace r_double {

// 'G' GetRNGstate, 'U' Rf_runif(a, b), 'P' PutRNGstate, 'u' unif_rand,
// 'E' exp_rand
struct HostCall {
    char what;
    double a, b;
};

// Rf_error leaves the unit by this exception, as R leaves it by longjmp.
struct Error {
    std::string message;
};

// Forget all calls and warnings; runif will return `draws` in turn.
// unif_rand and exp_rand return `draws` too, while they last, and then
// numbers of their laws from a generator seeded by `seed`.
void reset(const std::vector<double> &draws = {}, unsigned seed = 1);

const std::vector<HostCall> &calls();
const std::vector<std::string> &warnings();

// Calls of R_CheckUserInterrupt since the last reset.
int interrupt_checks();

// Numbers runif has taken from the stream.  As R's runif, it takes one
// only for finite bounds a < b, and returns a for a == b and NaN otherwise.
int taken();

}  // namespace r_double

#endif
