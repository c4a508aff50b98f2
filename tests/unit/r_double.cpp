/*
 * Defines R's random-number, error, warning and interrupt entry points over state shared by the
 * whole test process: a call log, a script of draws with its read position, the warnings and an
 * interrupt count. The entry points add to that state and reset clears it. calls() and warnings()
 * return references, so one kept across a reset shows the later calls.
 */
#include "r_double.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace r_double {
namespace {
std::vector<HostCall> host_calls;
std::vector<std::string> warned;
std::vector<double> script;
size_t drawn = 0;
int checks = 0;
std::mt19937_64 generator;

// the next scripted number, or else one of the generator's in (0, 1)
double next_uniform()
{
    if (drawn < script.size())
        return script[drawn++];
    drawn++;
    // The shift keeps 53 bits, and the added half keeps the product above 0 (an integer of 0 gives
    // 2^-54), so exp_rand takes no log of 0 from the generator.
    return (static_cast<double>(generator() >> 11) + 0.5) * 0x1p-53;
}

std::string format(const char *fmt, va_list ap)
{
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}
}  // namespace

void reset(const std::vector<double> &draws, unsigned seed)
{
    generator.seed(seed);
    host_calls.clear();
    warned.clear();
    script = draws;
    drawn = 0;
    checks = 0;
}

const std::vector<HostCall> &calls() { return host_calls; }
const std::vector<std::string> &warnings() { return warned; }
int taken() { return static_cast<int>(drawn); }
int interrupt_checks() { return checks; }

}  // namespace r_double

using r_double::HostCall;

extern "C" {

int R_NaInt = INT_MIN;

void GetRNGstate(void) { r_double::host_calls.push_back(HostCall{'G', 0, 0}); }
void PutRNGstate(void) { r_double::host_calls.push_back(HostCall{'P', 0, 0}); }

double Rf_runif(double a, double b)
{
    // Logged before the bounds are examined, so a NaN or zero total shows in calls() though it
    // takes no number.
    r_double::host_calls.push_back(HostCall{'U', a, b});
    if (!std::isfinite(a) || !std::isfinite(b) || b < a)
        return std::numeric_limits<double>::quiet_NaN();
    if (a == b)
        return a;
    // Unlike unif_rand, a used-up script is a test failure here, not a switch to the generator.
    if (r_double::drawn == r_double::script.size()) {
        ADD_FAILURE() << "runif(" << a << ", " << b << ") called with no draw scripted";
        return b;
    }
    return r_double::script[r_double::drawn++];
}

double unif_rand(void)
{
    r_double::host_calls.push_back(HostCall{'u', 0, 1});
    return r_double::next_uniform();
}

double exp_rand(void)
{
    r_double::host_calls.push_back(HostCall{'E', 0, 0});
    return -std::log(r_double::next_uniform());
}

void R_CheckUserInterrupt(void) { r_double::checks++; }

void Rf_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The message is built first so that va_end runs before the throw.
    r_double::Error e{r_double::format(fmt, ap)};
    va_end(ap);
    throw e;
}

void Rf_warning(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    r_double::warned.push_back(r_double::format(fmt, ap));
    va_end(ap);
}

}  // extern "C"
