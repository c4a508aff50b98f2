// libFuzzer target over sampleC, PSI_FUN and the step table's draw, linked
// against the unit tests' stand-in for R, so that every double, int and the
// value runif returns come from the fuzz input.  It checks the contract, not only that the call
// survives: a failed check traps, and libFuzzer keeps the input.
//
// Input, read front to back (little-endian; missing bytes read as 0):
//   u8 mode: 2 (mod 4) -> the step, else even -> sampleC, odd -> PSI_FUN
//   sampleC: i32 count, i32 v0, f64 u, count x f64 weights
//   PSI_FUN: f64 theta, i32 K, i32 n, i32 sum, n x (u8 in_range, i32 row),
//            K x i32 values, K*K x f64 psi, n x f64 u
//   step:    f64 theta0, i32 K, i32 cut, u8 edits, edits x (i32 at, f64 x),
//            u8 draws, draws x (f64 theta, i32 m, f64 u)

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "r_double.h"
#include "sampling.h"

namespace {

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::fprintf(stderr, "contract broken at line %d: %s\n",       \
                         __LINE__, #cond);                                 \
            __builtin_trap();                                              \
        }                                                                  \
    } while (0)

class Input {
  public:
    Input(const uint8_t *data, size_t size) : p(data), end(data + size) {}
    template <typename T> T next()
    {
        T x;
        std::memset(&x, 0, sizeof x);
        const size_t n = std::min(sizeof x, static_cast<size_t>(end - p));
        std::memcpy(&x, p, n);
        p += n;
        return x;
    }

  private:
    const uint8_t *p, *end;
};

const int NA = INT_MIN;

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// What R's runif(0, total) gives back, the stand-in scripted with *next:
// only a finite total above 0 takes a number from the stream.  A draw of 0
// from such a total can only be an underflow, and the least double above 0
// stands for it.
double drawn(double total, const double **next)
{
    if (std::isfinite(total) && total > 0) {
        const double u = *(*next)++;
        return u == 0 ? DBL_MIN * DBL_EPSILON : u;
    }
    return total == 0 ? 0 : NAN;
}

// the contract's pick: the first index whose running sum reaches the draw
// (a NaN draw reaches at once); if none does, as for a draw beyond the
// total that R's runif never gives, the last index whose weight is not +-0
int first_reaching(const double *w, int count, double v)
{
    double s = w[0];
    for (int k = 0; k < count; k++) {
        if (k > 0)
            s += w[k];
        if (!(v > s))
            return k;
    }
    for (int k = count - 1; k > 0; k--)
        if (w[k] != 0)
            return k;
    return 0;
}

double left_sum(const double *w, int count)
{
    double total = 0.0;
    for (int k = 0; k < count; k++)
        total += w[k];
    return total;
}

void expect_draw_calls(size_t first, double total)
{
    const std::vector<r_double::HostCall> &calls = r_double::calls();
    CHECK(calls[first].what == 'G');
    CHECK(calls[first + 1].what == 'U');
    CHECK(same_bits(calls[first + 1].a, 0.0));
    CHECK(same_bits(calls[first + 1].b, total) ||
          (std::isnan(calls[first + 1].b) && std::isnan(total)));
    CHECK(calls[first + 2].what == 'P');
}

void fuzz_sampleC(Input &in)
{
    int count = in.next<int32_t>();
    if (count > 64)
        count = 1 + count % 64;
    const uint32_t v0 = in.next<uint32_t>();
    const double u = in.next<double>();
    const size_t len = count > 0 ? count : 0;
    // exactly count elements each, so that a read past them is caught
    double *w = new double[len];
    int *values = new int[len];
    for (size_t k = 0; k < len; k++) {
        w[k] = in.next<double>();
        values[k] = static_cast<int>(v0 + k);
    }

    r_double::reset({u});
    const int got = sampleC(values, w, count);
    if (count < 1) {
        CHECK(got == NA);
        CHECK(r_double::calls().empty());
    } else {
        const double total = left_sum(w, count);
        CHECK(r_double::calls().size() == 3);
        expect_draw_calls(0, total);
        const uint32_t k = static_cast<uint32_t>(got) - v0;
        CHECK(k < len);
        const double *next = &u;
        CHECK(static_cast<int>(k) == first_reaching(w, count, drawn(total, &next)));
        CHECK(r_double::taken() == (std::isfinite(total) && total > 0));
    }
    delete[] w;
    delete[] values;
}

// R's integer sum: NA sticks, a result outside +-INT_MAX is NA and flagged
int r_plus(int x, int y, bool *overflow)
{
    if (x == NA || y == NA)
        return NA;
    const long long s = static_cast<long long>(x) + y;
    if (s > INT_MAX || s < -INT_MAX) {
        *overflow = true;
        return NA;
    }
    return static_cast<int>(s);
}

bool owned(int K, int m, int j) { return K >= 3 && m >= 2 && j >= 1 && j <= m; }

void fuzz_psi(Input &in)
{
    const double theta = in.next<double>();
    int K = in.next<int32_t>();
    // tables past 64 x 64 take too much memory to fuzz fast
    if (K > 64 && K <= MORLAVEN_MAX_SIDE)
        K = 1 + K % 64;
    int n = in.next<int32_t>();
    if (n > 256)
        n = n % 257;
    const int sum0 = in.next<int32_t>();
    const size_t nlen = n > 0 ? n : 0, klen = K > 0 && K <= 64 ? K : 0;

    int *rows = new int[nlen];
    bool rows_ok = true;
    for (size_t i = 0; i < nlen; i++) {
        const bool in_range = in.next<uint8_t>() & 1;
        const int raw = in.next<int32_t>();
        rows[i] = in_range && klen ? static_cast<int>(static_cast<uint32_t>(raw) % klen) : raw;
        rows_ok = rows_ok && rows[i] >= 0 && rows[i] < K;
    }
    int *values = new int[klen];
    for (size_t j = 0; j < klen; j++)
        values[j] = in.next<int32_t>();
    double *psi = new double[klen * klen];
    for (size_t e = 0; e < klen * klen; e++)
        psi[e] = in.next<double>();
    std::vector<double> u(nlen);
    for (size_t i = 0; i < nlen; i++)
        u[i] = in.next<double>();
    const std::vector<double> given(psi, psi + klen * klen);

    const bool refused = K > MORLAVEN_MAX_SIDE || n == NA || (n >= 1 && (K < 1 || !rows_ok));
    int sum = sum0;
    bool threw = false;
    r_double::reset(u);
    try {
        PSI_FUN(&theta, rows, &n, values, &K, psi, &sum);
    } catch (const r_double::Error &) {
        threw = true;
    }

    CHECK(threw == refused);
    if (refused) {
        CHECK(r_double::calls().empty());
        CHECK(sum == sum0);
        for (size_t e = 0; e < klen * klen; e++)
            CHECK(same_bits(psi[e], given[e]));
    } else {
        for (int m = 0; m < K; m++)
            for (int j = 0; j < K; j++) {
                const size_t e = static_cast<size_t>(m) * K + j;
                if (!owned(K, m, j)) {
                    CHECK(same_bits(psi[e], given[e]));
                    continue;
                }
                // each product rounded on its own, then one addition; which
                // NaN comes out of NaN operands is the hardware's choice
                volatile double a = (theta / m) * psi[e - K - 1];
                volatile double b = psi[e - K] * (static_cast<double>(m - 1) / m);
                const double entry = a + b;
                CHECK(same_bits(psi[e], entry) || (std::isnan(psi[e]) && std::isnan(entry)));
            }
        CHECK(r_double::calls().size() == 3 * nlen);
        int expect = sum0, degenerate = 0;
        size_t first = 0;
        bool overflow = false;
        const double *next = u.data();
        for (size_t i = 0; i < nlen; i++) {
            const double *row = psi + static_cast<size_t>(rows[i]) * K;
            const double total = left_sum(row, K);
            expect_draw_calls(3 * i, total);
            if (!(std::isfinite(total) && total >= DBL_MIN) && degenerate++ == 0)
                first = i;
            expect = r_plus(expect, values[first_reaching(row, K, drawn(total, &next))], &overflow);
        }
        CHECK(r_double::taken() == next - u.data());
        CHECK(sum == expect);
        std::vector<std::string> warned;
        if (overflow)
            warned.push_back("NAs produced by integer overflow");
        if (degenerate) {
            char msg[200];
            std::snprintf(msg, sizeof msg,
                          "%d %s met a row whose weights sum to less than "
                          ".Machine$double.xmin or to no finite number "
                          "(first: row %d at position %d)",
                          degenerate, degenerate == 1 ? "draw" : "draws", rows[first],
                          static_cast<int>(first) + 1);
            warned.push_back(msg);
        }
        CHECK(r_double::warnings() == warned);
    }
    delete[] rows;
    delete[] values;
    delete[] psi;
}

// A step made, then cut and edited as a saved vector can come back: every
// vector the check passes is read only inside itself (the address
// sanitizer sees any read past it), and every draw from it is NA with no
// number taken, the count itself for 0 and 1, one table at theta 0, or
// 1..m with one runif from a kept row or numbers of the route without a
// table alone.
void fuzz_step(Input &in)
{
    double theta0 = std::fabs(in.next<double>());
    if (!(theta0 > 0 && theta0 <= DBL_MAX))
        theta0 = 1;
    const int K = 1 + static_cast<int>(static_cast<uint32_t>(in.next<int32_t>()) % 300);
    const int64_t room = static_cast<uint32_t>(in.next<int32_t>()) % 50000;
    const uint32_t cut = static_cast<uint32_t>(in.next<int32_t>());
    std::vector<double> scratch(MORLAVEN_STEP_SCRATCH(K));
    r_double::reset();
    int R;
    const int W = morlaven_step_width(theta0, K, room, scratch.data(), &R);
    CHECK(W >= 0 && W < K && R >= 1 && R <= K);
    std::vector<double> made(morlaven_step_row(R, W), 0.0);
    morlaven_step_fill(made.data(), theta0, K, R, W);
    CHECK(r_double::calls().empty());
    CHECK(morlaven_step_damage(made.data(), static_cast<int64_t>(made.size())) == nullptr);
    // the vector as it comes back: cut short one time in eight
    const size_t length = (cut & 7) == 0 ? cut % (made.size() + 1) : made.size();
    double *step = new double[length > 0 ? length : 1];
    std::copy(made.begin(), made.begin() + length, step);
    const int edits = in.next<uint8_t>() % 8;
    for (int e = 0; e < edits; e++) {
        const uint32_t at = static_cast<uint32_t>(in.next<int32_t>());
        const double x = in.next<double>();
        if (length > 0)
            step[at % length] = x;
    }
    const bool usable = morlaven_step_problem(step, static_cast<int64_t>(length)) == nullptr;
    const int draws = in.next<uint8_t>() % 16;
    for (int i = 0; i < draws && usable; i++) {
        const double theta = in.next<double>();
        int m = in.next<int32_t>();
        if (m > 0)
            m %= 2 * K;
        const double u = in.next<double>();
        const int kind = in.next<uint8_t>() % 9;
        r_double::reset({u});
        const int t = morlaven_count_held(step, theta, m, kind);
        if (t == NA) {
            // no valid draw is refused, whatever the step serves
            CHECK(m < 0 || !(theta >= 0 && theta <= DBL_MAX));
            CHECK(r_double::calls().empty());
        } else if (m < 2 || theta == 0) {
            CHECK(t == (m < 1 ? m : 1) && r_double::calls().empty());
        } else {
            CHECK(t >= 1 && t <= m);
            const auto &calls = r_double::calls();
            if (!calls.empty() && calls[0].what == 'U') {
                CHECK(calls.size() == 1);
                CHECK(calls[0].b >= std::ldexp(1.0, -960) && calls[0].b <= DBL_MAX);
            } else
                for (const auto &call : calls)
                    CHECK(call.what == 'u' || call.what == 'E');
        }
    }
    delete[] step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const uint8_t mode = in.next<uint8_t>();
    if ((mode & 3) == 2)
        fuzz_step(in);
    else if (mode & 1)
        fuzz_psi(in);
    else
        fuzz_sampleC(in);
    return 0;
}
