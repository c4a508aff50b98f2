#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#if defined(__SSE2__)
# include <xmmintrin.h>
#endif

#include "r_double.h"
#include "sampling.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const double Tiny = std::numeric_limits<double>::denorm_min();
const int NA = INT_MIN;

// Tells 0.0 from -0.0, which == does not, and lets a NaN equal a NaN of the same bits, which ==
// never does.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The calls R would see from one draw per bound: load, runif(0, bound), store.
void expect_brackets(const std::vector<double> &bounds)
{
    const std::vector<r_double::HostCall> &calls = r_double::calls();
    // An assertion and not an expectation, since the loop indexes calls by 3 * i and would read
    // past the end of a shorter log. Being exact, it also catches a stray extra load, draw or
    // store.
    ASSERT_EQ(calls.size(), 3 * bounds.size());
    for (size_t i = 0; i < bounds.size(); i++) {
        SCOPED_TRACE(testing::Message() << "draw " << i);
        EXPECT_EQ(calls[3 * i].what, 'G');
        EXPECT_EQ(calls[3 * i + 1].what, 'U');
        EXPECT_TRUE(same_bits(calls[3 * i + 1].a, 0.0));
        // A NaN bound matches a NaN of other bits, because the sign and payload a NaN gets from
        // arithmetic depend on the platform.
        EXPECT_TRUE(same_bits(calls[3 * i + 1].b, bounds[i]) ||
                    (std::isnan(calls[3 * i + 1].b) && std::isnan(bounds[i])))
            << "bound " << calls[3 * i + 1].b << ", expected " << bounds[i];
        EXPECT_EQ(calls[3 * i + 2].what, 'P');
    }
}

// One row of weights with a scripted draw. taken is 0 where runif answers from its bounds alone:
// it returns 0 for a total of 0, and NaN for a negative or non-finite one, and u is then left
// unread in the script.
struct DrawCase {
    const char *what;
    std::vector<double> weights;
    double u;      // what runif returns, where it takes a number
    double total;  // the bound runif must be given
    int picked;
    int taken;
};

// Shared by the sampleC and sampleC_held tests, so a case added here binds both to the same bound,
// pick and use of the generator. The tests have four values, so a row may have at most four
// weights.
const std::vector<DrawCase> &draw_cases()
{
    // For {0, 1, 2, 0} the running sums are 0, 1, 3, 3: a draw of 1.0 is reached at index 1, one
    // of 1.5 at index 2. In {1e16, 1, 1} each 1 is lost when added from the left, so the bound is
    // 1e16, where adding 1 + 1 first would give 1e16 + 2. A draw of 0 under a positive total goes
    // to the first running sum above 0, so {-Tiny, Tiny, Tiny}, with sums -Tiny, 0, Tiny, picks
    // index 2. A NaN draw picks index 0.
    static const std::vector<DrawCase> cases = {
        {"first weight only, smallest draw", {1, 0, 0, 0}, DBL_MIN, 1, 0, 1},
        {"first weight only, largest draw", {1, 0, 0, 0}, 1, 1, 0, 1},
        {"second weight only, smallest draw", {0, 2, 0, 0}, DBL_MIN, 2, 1, 1},
        {"second weight only, largest draw", {0, 2, 0, 0}, 2, 2, 1, 1},
        {"draw equal to a running sum", {0, 1, 2, 0}, 1.0, 3, 1, 1},
        {"draw inside the third span", {0, 1, 2, 0}, 1.5, 3, 2, 1},
        {"draw equal to the total", {0, 1, 2, 0}, 3.0, 3, 2, 1},
        {"zero weight after the first is skipped", {1, 0, 1}, std::nextafter(1.0, 2.0), 2, 2, 1},
        {"negative weight with a positive total", {-1, 3}, DBL_MIN, 2, 1, 1},
        {"negative weight, largest draw", {-1, 3}, 2, 2, 1, 1},
        {"total summed left to right", {1e16, 1, 1}, 1e16, 1e16, 0, 1},
        {"all weights zero", {0, 0, 0, 0}, 0, 0, 0, 0},
        {"negative total", {1, -2, 0}, 0, -1, 0, 0},
        {"NaN weight", {1, NaN, 1}, 0, NaN, 0, 0},
        {"infinite weight", {0, 1, Inf}, 0, Inf, 0, 0},
        {"infinities that cancel", {Inf, -Inf}, 0, NaN, 0, 0},
        {"total that overflows", {DBL_MAX, DBL_MAX}, 0, Inf, 0, 0},
        // runif's total * U rounds to 0 below half the least double
        {"subnormal total, draw rounded to 0", {0, Tiny, 0, Tiny}, 0, 2 * Tiny, 1, 1},
        {"subnormal total, draw rounded to 0, running sum 0 passed", {-Tiny, Tiny, Tiny}, 0, Tiny, 2, 1},
        {"subnormal total, smallest draw above 0", {0, Tiny, 0, Tiny}, Tiny, 2 * Tiny, 1, 1},
    };
    return cases;
}

TEST(SampleC, PicksTheFirstIndexWhoseRunningSumReachesTheDraw)
{
    const int values[] = {10, 20, 30, 40};
    for (const DrawCase &c : draw_cases()) {
        SCOPED_TRACE(c.what);
        r_double::reset({c.u});
        EXPECT_EQ(sampleC(values, c.weights.data(), static_cast<int>(c.weights.size())),
                  values[c.picked]);
        expect_brackets({c.total});
        EXPECT_EQ(r_double::taken(), c.taken);
    }
}

// The draw in the caller's bracket: sampleC's runif bound, pick and numbers
// taken, with neither a load nor a store of the state.
TEST(SampleCHeld, DrawsAsSampleCWithinTheCallersBracket)
{
    const int values[] = {10, 20, 30, 40};
    for (const DrawCase &c : draw_cases()) {
        SCOPED_TRACE(c.what);
        r_double::reset({c.u});
        EXPECT_EQ(sampleC_held(values, c.weights.data(), static_cast<int>(c.weights.size())),
                  values[c.picked]);
        // Asserted before the log is indexed. A single entry also rules out a load or store of the
        // state, which would be entries of their own.
        ASSERT_EQ(r_double::calls().size(), 1u);
        EXPECT_EQ(r_double::calls()[0].what, 'U');
        EXPECT_TRUE(same_bits(r_double::calls()[0].b, c.total) ||
                    (std::isnan(r_double::calls()[0].b) && std::isnan(c.total)));
        EXPECT_EQ(r_double::taken(), c.taken);
    }
    // The arrays are null, so the count has to be tested before either is read, and the empty log
    // shows that runif was not called.
    for (int count : {0, -1, INT_MIN}) {
        r_double::reset();
        EXPECT_EQ(sampleC_held(nullptr, nullptr, count), NA) << "count " << count;
        EXPECT_TRUE(r_double::calls().empty());
    }
}

TEST(SampleC, ScanNeverLeavesTheRowEvenForADrawBeyondTheTotal)
{
    // A generator that broke runif's u <= total would otherwise walk on
    // into the third weight, which is not part of the row.
    const int values[] = {10, 20, 30};
    // The count passed is 2, so the running sums are 1 and 2 and the draw of 5 is never reached;
    // the scan has to stop at index 1, value 20. Reading on would add 100 and pick 30.
    const double weights[] = {1, 1, 100};
    r_double::reset({5.0});
    EXPECT_EQ(sampleC(values, weights, 2), 20);
    expect_brackets({2});
}

// The plain draw, over the whole row: the bound runif must get, and the
// index the scan must pick for a draw u.
double full_sum(const std::vector<double> &w)
{
    // Starting from 0.0 and not from w[0] matters to the bits: a row of only -0.0 then sums to
    // 0.0, and expect_brackets would reject a bound of -0.0.
    double total = 0.0;
    for (double x : w)
        total += x;
    return total;
}

// Needs a row of at least one weight. A NaN draw compares false and gives index 0. It has no rule
// for a draw of 0 under a positive total: for {0, Tiny} it gives index 0, where sampleC moves on
// to index 1. A row that starts with zeros therefore needs a fraction whose product with the total
// does not round to 0.
size_t full_scan(const std::vector<double> &w, double u)
{
    size_t k = 0;
    double s = w[0];
    while (u > s && k + 1 < w.size())
        s += w[++k];
    return k;
}

// Draws the row once with runif returning `fraction` of a finite positive
// total; checks the bound's bits and the pick against the plain draw.
void expect_plain_draw(const std::vector<double> &w, double fraction)
{
    // Values differ from index to index, so the value returned identifies the position picked.
    std::vector<int> values(w.size());
    for (size_t k = 0; k < values.size(); k++)
        values[k] = static_cast<int>(100 + k);
    const double total = full_sum(w);
    const bool takes = total > 0 && total <= DBL_MAX;
    // This is what runif will return, scripted or not: a number inside the bounds when it takes
    // one, 0 for a total of 0, and NaN for a negative, infinite or NaN total. The script entry
    // goes unread in the last two cases, but full_scan still needs the value.
    const double u = takes ? fraction * total : total == 0 ? 0 : NaN;
    r_double::reset({u});
    const int got = sampleC(values.data(), w.data(), static_cast<int>(w.size()));
    expect_brackets({total});
    EXPECT_EQ(got, values[full_scan(w, u)]);
}

std::vector<double> with_tail(std::vector<double> head, size_t zeros, bool negative_too = true)
{
    // With negative_too the added zeros at i = 1, 4, 7 and so on are -0.0. Neither sign changes
    // the value of a running sum, so the expected pick stays the same.
    for (size_t i = 0; i < zeros; i++)
        head.push_back(negative_too && i % 3 == 1 ? -0.0 : 0.0);
    return head;
}

// count zeros but one weight of 3 at index `at`
std::vector<double> lone(size_t count, size_t at)
{
    std::vector<double> w(count, 0.0);
    w[at] = 3;
    return w;
}

// Rows up to MORLAVEN_DRAW_WHOLE weights are summed whole and longer ones
// searched for their last nonzero weight: each case is drawn as it stands
// and with zeros enough after it to be searched.
TEST(SampleC, TrailingZerosChangeNeitherTheBoundNorThePick)
{
    std::vector<double> no_zero(19);
    for (size_t k = 0; k < no_zero.size(); k++)
        no_zero[k] = 0.5 + k;
    const struct {
        const char *what;
        std::vector<double> weights;
    } cases[] = {
        {"zeros of both signs after the last weight", with_tail({1, 2, 0, 3}, 29)},
        {"a NaN after zeros", with_tail(with_tail({1}, 12, false), 0, false)},
        {"a NaN after zeros, then zeros", with_tail(with_tail({1, 0, 0}, 9), 0)},
        {"+Inf after zeros", with_tail(with_tail({2}, 10), 0)},
        {"a lone nonzero at the last index", lone(17, 16)},
        {"a lone nonzero at the last of sixteen", lone(16, 15)},
        {"a lone nonzero before a block of sixteen zeros", lone(17, 0)},
        {"a lone nonzero first in a block of sixteen", lone(33, 17)},
        {"a lone nonzero last before a block of sixteen", lone(33, 16)},
        {"an all-zero row", with_tail({}, 20)},
        {"an all-zero row of one", {0}},
        {"a row with no zero", no_zero},
        {"-0.0 as the first weight of a zero row", with_tail({-0.0}, 16)},
        {"-0.0 as the first weight and only entry", {-0.0}},
        {"-0.0 first, then a weight", with_tail({-0.0, 1}, 11)},
        {"a negative weight, total 0", with_tail({-1, 1}, 10)},
        {"tiny weights after many zeros", with_tail(with_tail({DBL_MIN}, 15), 0)},
    };
    for (const auto &c : cases)
        for (size_t pad : {size_t{0}, size_t{MORLAVEN_DRAW_WHOLE}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << pad << " zeros more");
            for (double fraction : {1.0, 0.5, 1e-300}) {
                SCOPED_TRACE(fraction);
                expect_plain_draw(with_tail(c.weights, pad), fraction);
            }
        }
    // NaN and infinities past the zeros, which with_tail cannot place
    for (double late : {NaN, Inf, -Inf})
        for (size_t pad : {size_t{9}, size_t{MORLAVEN_DRAW_WHOLE}}) {
            SCOPED_TRACE(testing::Message() << late << ", " << pad << " zeros after");
            std::vector<double> w = with_tail({1, 2}, 14);
            w.push_back(late);
            expect_plain_draw(with_tail(w, pad), 0.5);
        }
}

// A u past the total, which R's runif never gives but a stand-in can,
// scans to the bound: the pick is the last weight not +-0, whether the row
// is summed whole or searched
TEST(SampleC, ADrawPastTheTotalPicksTheLastNonzeroWeight)
{
    for (size_t pad : {size_t{0}, size_t{5}, size_t{MORLAVEN_DRAW_WHOLE}}) {
        SCOPED_TRACE(testing::Message() << pad << " zeros after");
        const std::vector<double> w = with_tail({1, 2, 0, 3}, pad);
        std::vector<int> values(w.size());
        for (size_t k = 0; k < values.size(); k++)
            values[k] = static_cast<int>(100 + k);
        r_double::reset({60.0});
        EXPECT_EQ(sampleC(values.data(), w.data(), static_cast<int>(w.size())), 103);
    }
}

TEST(SampleC, RandomRowsWithZeroTailsDrawAsThePlainLoop)
{
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int row = 0; row < 2000; row++) {
        // tails on both sides of MORLAVEN_DRAW_WHOLE
        const size_t head = 1 + rng() % 40, tail = rng() % 200;
        std::vector<double> w;
        for (size_t k = 0; k < head; k++)
            w.push_back(rng() % 4 == 0 ? 0.0 : unit(rng) * 10);
        w = with_tail(w, tail, rng() % 2);
        SCOPED_TRACE(testing::Message() << "row " << row << ": " << head << " + " << tail);
        expect_plain_draw(w, unit(rng));
    }
}

TEST(SampleC, CountBelowOneIsNaAndTouchesNothing)
{
    // With null arrays a read of a weight or value would fault. The empty log shows that the state
    // was neither loaded nor stored.
    for (int count : {0, -1, INT_MIN}) {
        r_double::reset();
        EXPECT_EQ(sampleC(nullptr, nullptr, count), NA) << "count " << count;
        EXPECT_TRUE(r_double::calls().empty());
    }
}

// Row 0 = (1, 0, 0, 0), row 1 = (0, theta, 0, 0), everything else 0.
std::vector<double> usual_seed(int K, double theta)
{
    // Tables are stored row by row, entry (m, j) at m * K + j, so psi[K + 1] is entry (1, 1). With
    // K = 1 that entry does not exist, hence the test below.
    std::vector<double> psi(static_cast<size_t>(K) * K, 0.0);
    psi[0] = 1;
    if (K > 1)
        psi[K + 1] = theta;
    return psi;
}

struct CompletionCase {
    const char *what;
    double theta;
    std::vector<double> psi, completed;
};

TEST(PsiFun, CompletesRowsTwoOnFromTheRowAbove)
{
    const std::vector<double> seed = usual_seed(4, 2);
    std::vector<double> inputs = seed, inputs_done;
    inputs[8] = 3;   // (2, 0)
    inputs[11] = 6;  // (2, 3)
    std::vector<double> row1 = seed;
    row1[4] = 1, row1[5] = 2, row1[6] = 4;
    // The completed values follow entry (m, j) = ((m - 1) * (m - 1, j) + theta * (m - 1, j - 1)) /
    // m for m from 2 and j from 1 to m, where a pair stands for the entry above. In the first case
    // (3, 2) = (2 * 2 + 2 * 1) / 3 = 2. In the second the input 6 at (2, 3) enters (3, 3) = (2 * 6
    // + 2 * 2) / 3 = 16/3. Column 0 and the entries above the diagonal are read but not written.
    const CompletionCase cases[] = {
        {"Stirling seed, theta = 2", 2, seed,
         {1, 0, 0, 0, 0, 2, 0, 0, 0, 1, 2, 0, 0, 2.0 / 3, 2, 4.0 / 3}},
        {"inputs in column 0 and above the diagonal are kept and used", 2, inputs,
         {1, 0, 0, 0, 0, 2, 0, 0, 3, 1, 2, 6, 0, 8.0 / 3, 2, 16.0 / 3}},
        {"a full row 1", 2, row1,
         {1, 0, 0, 0, 1, 2, 4, 0, 0, 2, 4, 0, 0, 4.0 / 3, 4, 8.0 / 3}},
    };
    for (const CompletionCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> psi = c.psi;
        const int K = 4, n = 0;
        // Starts away from 0 so that a call without draws that cleared the sum would show.
        int sum = 7;
        r_double::reset();
        PSI_FUN(&c.theta, nullptr, &n, nullptr, &K, psi.data(), &sum);
        for (size_t e = 0; e < psi.size(); e++)
            EXPECT_TRUE(same_bits(psi[e], c.completed[e]))
                << "entry (" << e / K << ", " << e % K << ") is " << psi[e]
                << ", expected " << c.completed[e];
        EXPECT_EQ(sum, 7);
        EXPECT_TRUE(r_double::calls().empty());
    }
}

double from_hex(const std::string &word)
{
    // The word spells the bits of the double, not its value: 3ff0000000000000 becomes 1.0. No
    // decimal conversion can then round a fixture entry.
    const uint64_t b = std::strtoull(word.c_str(), nullptr, 16);
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The usual seed's tables completed by R, one operation at a time, written
// by tests/unit/fixtures/tables.R: a compiler that fused products in this
// test as well as in the library could not hide it here.
TEST(PsiFun, CompletesTheTablesRComputedBitForBit)
{
    const char *path = std::getenv("MORLAVEN_TABLES");
    // The default path is relative, so without MORLAVEN_TABLES the test has to run from the
    // directory that holds tests/.
    std::ifstream in(path ? path : "tests/unit/fixtures/tables.txt");
    ASSERT_TRUE(in.good()) << "no fixture tables";
    int tables = 0;
    std::string line;
    // A header line gives the word "table", theta's bits and K, and K lines follow, line m with m
    // + 1 words for columns 0 to m. Entries above the diagonal are not in the file and stay 0 in
    // expected.
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string tag, theta_word;
        int K = 0;
        head >> tag >> theta_word >> K;
        ASSERT_EQ(tag, "table");
        const double theta = from_hex(theta_word);
        SCOPED_TRACE(testing::Message() << "theta " << theta << ", K " << K);
        std::vector<double> expected(static_cast<size_t>(K) * K, 0.0);
        for (int m = 0; m < K; m++) {
            ASSERT_TRUE(std::getline(in, line));
            std::istringstream row(line);
            std::string word;
            for (int j = 0; j <= m; j++) {
                ASSERT_TRUE(static_cast<bool>(row >> word)) << "row " << m;
                expected[static_cast<size_t>(m) * K + j] = from_hex(word);
            }
        }
        std::vector<double> psi = usual_seed(K, theta);
        const int n = 0;
        int sum = 0;
        PSI_FUN(&theta, nullptr, &n, nullptr, &K, psi.data(), &sum);
        // Differences are counted and reported once, as a wrong recursion would otherwise print a
        // failure for a large part of the table.
        int differ = 0;
        for (size_t e = 0; e < psi.size(); e++)
            differ += !same_bits(psi[e], expected[e]);
        EXPECT_EQ(differ, 0) << "entries whose bits differ from R's";
        tables++;
    }
    // A file with no tables would pass through the loop without a single comparison, so the count
    // is part of the test. It has to change when the fixture gains or loses a table.
    EXPECT_EQ(tables, 2);
}

TEST(PsiFun, DrawsOncePerRowNumberInOrderAndAddsToTheSum)
{
    const double theta = 2;
    std::vector<double> psi = usual_seed(4, theta);
    // The completed rows 0 to 3 sum to 1, 2, 3 and 4, so the bounds for rows 3, 2, 0, 1 are 4, 3,
    // 1, 2. The draws pick 20, 20, 10 and 20, and 5 + 70 = 75. The row sums differ, so draws made
    // in another order would show in the bounds.
    const int values[] = {10, 20, 30, 40}, rows[] = {3, 2, 0, 1}, K = 4, n = 4;
    int sum = 5;
    r_double::reset({0.5, 1.0, 0.3, 1.9});
    PSI_FUN(&theta, rows, &n, values, &K, psi.data(), &sum);
    EXPECT_EQ(sum, 75);
    expect_brackets({4, 3, 1, 2});
}

TEST(PsiFun, NoDrawsCompletesTheTableAndLeavesStateAlone)
{
    const double theta = 2;
    const int K = 4;
    // A negative count means no draws, as 0 does. Only NA is refused, as the out-of-limit cases
    // show.
    for (int n : {0, -3}) {
        SCOPED_TRACE(n);
        std::vector<double> psi = usual_seed(K, theta);
        int sum = 5;
        r_double::reset();
        PSI_FUN(&theta, nullptr, &n, nullptr, &K, psi.data(), &sum);
        // Entries (2, 1) and (3, 3), the first and the last that the recursion fills for K = 4.
        EXPECT_EQ(psi[9], 1);
        EXPECT_EQ(psi[15], 4.0 / 3);
        EXPECT_EQ(sum, 5);
        EXPECT_TRUE(r_double::calls().empty());
    }
}

TEST(PsiFun, TablesOfSideOneOrTwoAreOnlyDrawnFrom)
{
    const double theta = 5;
    const int values[] = {10, 20};
    {
        const int K = 1, n = 3, rows[] = {0, 0, 0};
        // The weight 2 differs from the usual seed's 1, so a table overwritten with the seed would
        // show both in psi and in the bounds.
        double psi[] = {2};
        int sum = 0;
        r_double::reset({2, 1, 0.5});
        PSI_FUN(&theta, rows, &n, values, &K, psi, &sum);
        EXPECT_EQ(psi[0], 2);
        EXPECT_EQ(sum, 30);
        expect_brackets({2, 2, 2});
    }
    {
        const int K = 2, n = 3, rows[] = {1, 0, 1};
        // Row 1 sums to 3.25: a draw of 0.25 is reached by its first weight and gives 10, while
        // 0.26 goes on to the second and gives 20. Theta is 5, so the 3 at (1, 1) also shows that
        // theta is not written into the table.
        double psi[] = {1, 0, 0.25, 3};
        int sum = 0;
        r_double::reset({0.25, 1, 0.26});
        PSI_FUN(&theta, rows, &n, values, &K, psi, &sum);
        EXPECT_EQ(std::vector<double>(psi, psi + 4), (std::vector<double>{1, 0, 0.25, 3}));
        EXPECT_EQ(sum, 10 + 10 + 20);
        expect_brackets({3.25, 1, 3.25});
    }
}

TEST(PsiFun, LetsInterruptsInAtABoundedIntervalOfWork)
{
    const double theta = 1.5;
    const int values[] = {1, 2, 3, 4};
    // One check falls on each full 1024 draws: 0 for 1023, 1 for 1024 and 4 for 5000. The table of
    // side 4 is too small to add a check of its own.
    for (int n : {1023, 1024, 5000}) {
        SCOPED_TRACE(n);
        std::vector<double> psi = usual_seed(4, theta);
        const std::vector<int> rows(n, 3);
        const int K = 4;
        int sum = 0;
        r_double::reset(std::vector<double>(n, 0.5));
        PSI_FUN(&theta, rows.data(), &n, values, &K, psi.data(), &sum);
        EXPECT_EQ(r_double::interrupt_checks(), n / 1024);
    }
    // Side K has K * (K - 1) / 2 - 1 entries to complete. For 1449 that is 1049075, just over
    // 2^20, and the bounds below allow 0 or 1 check; for 1450 it is 1050524, which requires
    // exactly 1. Side 1000 requires 0 and side 3000 requires 4.
    for (int K : {1000, 1449, 1450, 3000}) {
        SCOPED_TRACE(K);
        std::vector<double> psi = usual_seed(K, theta);
        const int n = 0;
        int sum = 0;
        r_double::reset();
        PSI_FUN(&theta, nullptr, &n, nullptr, &K, psi.data(), &sum);
        // one check at least every 2^20 entries, plus the row that crossed
        const double entries = K * (K - 1.0) / 2 - 1;
        EXPECT_GE(r_double::interrupt_checks(), static_cast<int>(entries / ((1 << 20) + K)));
        EXPECT_LE(r_double::interrupt_checks(), static_cast<int>(entries / (1 << 20)));
    }
}

TEST(PsiFun, CountsDrawsFromRowsWithNoNormalFiniteTotalInOneWarning)
{
    const double theta = 1;
    const int values[] = {10, 20, 30};
    const char *const why = "met a row whose weights sum to less than .Machine$double.xmin "
                            "or to no finite number";
    // K = 3: row 0 sums to 0, row 1 to 2, and row 2, completed to
    // (NaN, 0.5, 0.5), to NaN.  K = 2: row 0 sums to a subnormal, row 1 to
    // the least normal double.
    const std::vector<double> three = {0, -0.0, 0, 1, 0, 1, NaN, 0, 0},
                              two = {Tiny, 2 * Tiny, 0, DBL_MIN};
    // Row numbers in the warning count from 0 and positions from 1. For rows {1, 2, 0, 2, 1} the
    // draws at positions 2, 3 and 4 count, and the first is named. In the K = 2 table row 1 sums
    // to exactly DBL_MIN, which does not count, so only the two draws from row 0 do.
    const struct {
        int K;
        std::vector<double> psi;
        std::vector<int> rows;
        std::string warning;  // empty: none
    } cases[] = {
        {3, three, {1, 1, 1}, ""},
        {3, three, {1, 0, 1}, std::string("1 draw ") + why + " (first: row 0 at position 2)"},
        {3, three, {1, 2, 0, 2, 1}, std::string("3 draws ") + why + " (first: row 2 at position 2)"},
        {2, two, {1, 0, 1, 0}, std::string("2 draws ") + why + " (first: row 0 at position 2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warning);
        std::vector<double> psi = c.psi;
        const int n = static_cast<int>(c.rows.size());
        int sum = 0;
        r_double::reset(std::vector<double>(n, 0.5 * DBL_MIN));
        PSI_FUN(&theta, c.rows.data(), &n, values, &c.K, psi.data(), &sum);
        if (c.warning.empty())
            EXPECT_TRUE(r_double::warnings().empty());
        else
            EXPECT_EQ(r_double::warnings(), std::vector<std::string>{c.warning});
    }
}

TEST(PsiFun, NonFiniteThetaGoesThroughTheRecursionUnchecked)
{
    const double theta = NaN;
    // The table is seeded with 1 and not with theta, so the NaNs in row 2 can come only from the
    // recursion.
    std::vector<double> psi = usual_seed(4, 1);
    const int values[] = {10, 20, 30, 40}, rows[] = {2}, K = 4, n = 1;
    int sum = 0;
    r_double::reset();
    PSI_FUN(&theta, rows, &n, values, &K, psi.data(), &sum);
    EXPECT_TRUE(std::isnan(psi[9]) && std::isnan(psi[10]));
    EXPECT_EQ(psi[8], 0);
    EXPECT_EQ(sum, 10);
    // The NaN bound makes runif return NaN without taking a number, and the scan then stays on the
    // first index, which gives the sum of 10. The script is empty, so taking a number would be
    // reported as a failure as well.
    EXPECT_EQ(r_double::taken(), 0);
    expect_brackets({NaN});
}

struct LimitCase {
    const char *message;
    int K;
    std::vector<int> rows;
    int n = -1;  // the count of draws; -1: as many as rows
};

TEST(PsiFun, OutOfLimitInputsAreErrorsBeforeAnythingIsTouched)
{
    const double theta = 2;
    const int values[] = {10, 20, 30, 40};
    // Valid rows stand before the bad ones in several cases, so the row numbers must all be
    // checked before the first draw. In the last case both the table size and the count are NA,
    // and the message shows that the count is checked first.
    const LimitCase cases[] = {
        {"row number 7 at position 3 is outside 0..3", 4, {0, 1, 7}},
        {"row number 4 at position 1 is outside 0..3", 4, {4, 0}},
        {"row number -1 at position 2 is outside 0..3", 4, {3, -1}},
        {"row number NA at position 2 is outside 0..3", 4, {2, NA}},
        {"table size 0 has no row to draw from", 0, {0}},
        {"table size -4 has no row to draw from", -4, {0}},
        {"table size NA has no row to draw from", NA, {0}},
        {"number of draws NA is not a count", 4, {0}, NA},
        {"number of draws NA is not a count", NA, {}, NA},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<double> psi = usual_seed(4, theta);
        const std::vector<double> before = psi;
        // Because -1 stands for the length of rows, a case cannot ask for a count of -1 itself.
        const int n = c.n == -1 ? static_cast<int>(c.rows.size()) : c.n;
        int sum = 5;
        r_double::reset();
        try {
            PSI_FUN(&theta, c.rows.data(), &n, values, &c.K, psi.data(), &sum);
            ADD_FAILURE() << "no error";
        } catch (const r_double::Error &e) {
            EXPECT_EQ(e.message, c.message);
        }
        // Compared with a copy taken before the call, since an error must come before the table is
        // completed in place.
        EXPECT_EQ(psi, before);
        EXPECT_EQ(sum, 5);
        EXPECT_TRUE(r_double::calls().empty());
    }
}

TEST(PsiFun, TableSizeTooLargeForDotCIsAnErrorEvenWithNoDraws)
{
    const double theta = 2;
    // 46340 * 46340 is 2147395600, within INT_MAX, while 46341 * 46341 is 2147488281 and beyond
    // it. The table is null, so the size has to be refused before an entry is touched.
    const int K = 46341, n = 0;
    int sum = 5;
    r_double::reset();
    try {
        PSI_FUN(&theta, nullptr, &n, nullptr, &K, nullptr, &sum);
        ADD_FAILURE() << "no error";
    } catch (const r_double::Error &e) {
        EXPECT_EQ(e.message, "table size 46341 is larger than 46340, the largest square table .C can pass");
    }
    EXPECT_EQ(sum, 5);
    EXPECT_TRUE(r_double::calls().empty());
}

struct SumCase {
    const char *what;
    int start;
    std::vector<int> rows;  // row 0 picks values[0], row 1 values[1]
    int v0, v1;
    int result;
    bool warned;
};

TEST(PsiFun, SumFollowsRIntegerArithmetic)
{
    const double theta = 1;
    // INT_MAX - 15 + 10 + 10 passes INT_MAX by 5 and gives NA with a warning. A sum that lands on
    // INT_MIN counts as overflow too, since that value is NA. After an overflow the later -5s do
    // not bring the sum back. An NA that was there on entry or was drawn spreads without a
    // warning, as no addition overflowed.
    const SumCase cases[] = {
        {"reaches INT_MAX", INT_MAX - 20, {0, 1}, 10, 10, INT_MAX, false},
        {"passes INT_MAX", INT_MAX - 15, {0, 1}, 10, 10, NA, true},
        {"reaches -INT_MAX", -INT_MAX + 20, {0, 1}, -10, -10, -INT_MAX, false},
        {"reaches INT_MIN, which is NA", -INT_MAX + 9, {0}, -10, 0, NA, true},
        {"stays NA once it overflows", INT_MAX, {0, 1, 1}, 1, -5, NA, true},
        {"NA on entry stays NA", NA, {0, 1}, 1, 1, NA, false},
        {"a drawn NA makes it NA", 3, {1, 0}, 1, NA, NA, false},
    };
    for (const SumCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Row 0 puts its whole weight on values[0] and row 1 on values[1], so with draws of 1.0
        // the row number alone decides what is added.
        double psi[] = {1, 0, 0, 1};
        const int values[] = {c.v0, c.v1}, K = 2, n = static_cast<int>(c.rows.size());
        int sum = c.start;
        r_double::reset(std::vector<double>(c.rows.size(), 1.0));
        PSI_FUN(&theta, c.rows.data(), &n, values, &K, psi, &sum);
        EXPECT_EQ(sum, c.result);
        // Draws go on after the sum has become NA, so the generator advances by the same amount
        // whatever the values are.
        EXPECT_EQ(r_double::taken(), n);
        if (c.warned)
            EXPECT_EQ(r_double::warnings(), std::vector<std::string>{"NAs produced by integer overflow"});
        else
            EXPECT_TRUE(r_double::warnings().empty());
    }
}

// Subnormal results and operands flushed to zero for one scope, as other
// code in the process can set the mode for a whole thread: FTZ and DAZ
// on x86, FZ on arm64.  Elsewhere the mode cannot be set, and these tests
// are not built.
#if defined(__SSE2__) || defined(__aarch64__)
class FlushingMode {
#if defined(__SSE2__)
    static unsigned get() { return _mm_getcsr(); }
    static void set(unsigned mode) { _mm_setcsr(mode); }
    static constexpr unsigned flush = 0x8040;
#else
    static uint64_t get() { uint64_t m; __asm__ volatile("mrs %0, fpcr" : "=r"(m)); return m; }
    static void set(uint64_t m) { __asm__ volatile("msr fpcr, %0" : : "r"(m)); }
    static constexpr uint64_t flush = uint64_t(1) << 24;
#endif
    decltype(get()) saved;

public:
    // saved is read before the mode is changed, and the flush bits are or-ed in so that the other
    // control bits keep their setting. The destructor also runs when an assertion returns early or
    // an error is thrown, without which the mode would leak into later tests.
    FlushingMode() : saved(get()) { set(saved | flush); }
    ~FlushingMode() { set(saved); }
};

bool flushes()
{
    // volatile makes the division happen at run time, under the mode in force, and not in the
    // compiler. Half of DBL_MIN is subnormal, so it is 0 only when results are flushed.
    volatile double least_normal = DBL_MIN;
    return least_normal / 2 == 0;
}

// Where 2a / (theta - a) flushes to 0, near theta = DBL_MAX, each block
// of the route without a table still holds a customer (it had held none,
// and the draw never ended): the draw ends, with the law's limit there,
// every customer at a table of its own
TEST(FlushingMode, TheRouteWithoutATableEndsAtTheLargestTheta)
{
    FlushingMode mode;
    ASSERT_TRUE(flushes());
    for (const double theta : {9e307, 1e308, DBL_MAX})
        for (const int m : {2, 50, 3000000}) {
            // read at run time, in the mode, not folded by the compiler
            volatile double at = theta;
            r_double::reset({}, 11);
            EXPECT_EQ(morlaven_count_free(at, m), m) << "theta " << theta << ", m " << m;
        }
}

TEST(FlushingMode, AnUnderflowedDrawPicksTheFirstRunningSumAboveZero)
{
    const int values[] = {10, 20, 30, 40};
    // The leading zeros matter: a draw that is 0, or compares as 0, would be reached by the
    // running sum 0 at index 0. {0, 0, DBL_MIN, DBL_MIN} has to go on to index 2, the first sum
    // above 0.
    const struct {
        const char *what;
        std::vector<double> weights;
        double u;
        int picked;
    } cases[] = {
        // runif(0, 4 * DBL_MIN) flushes total * U below DBL_MIN to 0; a
        // subnormal u that is not flushed compares as 0 all the same
        {"draw flushed to 0", {0, 4 * DBL_MIN}, 0, 1},
        {"subnormal draw", {0, 4 * DBL_MIN}, Tiny, 1},
        {"subnormal draw past two zeros", {0, 0, DBL_MIN, DBL_MIN}, Tiny, 2},
        {"draw of DBL_MIN", {0, DBL_MIN, 0, DBL_MIN}, DBL_MIN, 1},
    };
    FlushingMode mode;
    // Without this check the cases could pass in the ordinary mode and show nothing about
    // flushing.
    ASSERT_TRUE(flushes());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        r_double::reset({c.u});
        EXPECT_EQ(sampleC(values, c.weights.data(), static_cast<int>(c.weights.size())),
                  values[c.picked]);
        EXPECT_EQ(r_double::taken(), 1);
    }
}

TEST(FlushingMode, IsWarnedOfOncePerCallWithOrWithoutDraws)
{
    const std::string warning =
        "this R process flushes subnormal numbers to zero, so table entries and draws "
        "that would be subnormal differ from IEEE arithmetic; code loaded into R set the "
        "floating-point control register, as a library does that sets it itself, is "
        "linked with -mdaz-ftz, or was built with -Ofast or -ffast-math by GCC 12, "
        "Clang 18 or older";
    const double theta = 2;
    const int values[] = {0, 1, 2}, rows[] = {2, 2, 1}, K = 3;
    for (const int n : {0, 3}) {
        SCOPED_TRACE(testing::Message() << n << " draws");
        // The pass without flushing shows that the warning depends on the mode and is not given on
        // ordinary calls.
        for (const bool flushing : {false, true}) {
            double psi[] = {1, 0, 0, 0, theta, 0, 0, 0, 0};
            int sum = 0;
            r_double::reset(std::vector<double>(n, 1.0));
            if (flushing) {
                // The mode ends with this block, so the warnings are compared in the ordinary
                // mode.
                FlushingMode mode;
                PSI_FUN(&theta, rows, &n, values, &K, psi, &sum);
            } else {
                PSI_FUN(&theta, rows, &n, values, &K, psi, &sum);
            }
            EXPECT_EQ(r_double::warnings(),
                      flushing ? std::vector<std::string>{warning} : std::vector<std::string>{});
        }
    }
}
#endif

// The rounding direction set for one scope, as a library that calls
// fesetround and does not restore it leaves the process
class RoundingMode {
    const int saved;

public:
    // The member is initialised before the body runs, so saved holds the caller's direction and
    // not the new one.
    explicit RoundingMode(int direction) : saved(std::fegetround()) { std::fesetround(direction); }
    ~RoundingMode() { std::fesetround(saved); }
};

TEST(RoundingMode, AnyDirectionButNearestIsWarnedOfOncePerCall)
{
    const std::string warning =
        "this R process rounds floating-point results other than to nearest, so table "
        "entries and draws differ from IEEE arithmetic; the usual cause is a library "
        "that set the rounding direction (fesetround) and did not restore it";
    const struct {
        const char *what;
        int direction;
    } directions[] = {
        {"to nearest", FE_TONEAREST}, {"upward", FE_UPWARD},
        {"downward", FE_DOWNWARD}, {"toward zero", FE_TOWARDZERO},
    };
    const double theta = 2;
    const int values[] = {0, 1, 2}, rows[] = {2, 2, 1}, K = 3;
    for (const auto &d : directions) {
        // The warning is expected without draws too, since completing the table already rounds.
        // With three draws there must still be just one.
        for (const int n : {0, 3}) {
            SCOPED_TRACE(testing::Message() << d.what << ", " << n << " draws");
            // Rebuilt for each pass, because PSI_FUN completes the table in place and a second
            // pass would otherwise start from a finished one.
            double psi[] = {1, 0, 0, 0, theta, 0, 0, 0, 0};
            int sum = 0;
            r_double::reset(std::vector<double>(n, 1.0));
            {
                RoundingMode mode(d.direction);
                PSI_FUN(&theta, rows, &n, values, &K, psi, &sum);
            }
            EXPECT_EQ(r_double::warnings(), d.direction == FE_TONEAREST
                                                ? std::vector<std::string>{}
                                                : std::vector<std::string>{warning});
        }
    }
}

}  // namespace
