// The step table of sampling.h and the table-count draw from it, through
// the stand-in for R's uniform: the draw against sampleC_held on PSI_FUN's
// row reweighted by a running product, its refusals, and the band's edge.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "r_double.h"
#include "sampling.h"

namespace {

const int NA = INT_MIN;

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

struct Step {
    std::vector<double> data;
    int W;
};

Step make_step(double theta0, int K)
{
    std::vector<double> scratch(MORLAVEN_STEP_SCRATCH(K));
    const int W = morlaven_step_width(theta0, K, scratch.data());
    EXPECT_GE(W, 0) << "theta0 " << theta0 << ", K " << K;
    Step s{std::vector<double>(W < 0 ? 0 : morlaven_step_row(K, W)), W};
    if (W >= 0)
        morlaven_step_fill(s.data.data(), theta0, K, W);
    return s;
}

// PSI_FUN's K x K table for the usual seed at theta, by rows
std::vector<double> psi_table(double theta, int K)
{
    std::vector<double> psi(static_cast<size_t>(K) * K, 0.0);
    psi[0] = 1;
    if (K > 1)
        psi[K + 1] = theta;
    const int none = 0;
    int sum = 0;
    PSI_FUN(&theta, nullptr, &none, nullptr, &K, psi.data(), &sum);
    return psi;
}

// Row m of the table at theta0, entry j times (theta / theta0)^j as a
// running product: what the draw must match
std::vector<double> reweighted(const std::vector<double> &psi, int K, int m, double theta0,
                               double theta)
{
    std::vector<double> w(psi.begin() + static_cast<ptrdiff_t>(m) * K,
                          psi.begin() + static_cast<ptrdiff_t>(m) * K + m + 1);
    double p = 1;
    for (int j = 1; j <= m; j++)
        w[j] *= (p *= theta / theta0);
    return w;
}

TEST(StepTable, KeepsPsiFunsEntriesBitForBitAndEndsEachRowAtTheBand)
{
    for (double theta0 : {0.25, 3.0, 40.0}) {
        SCOPED_TRACE(theta0);
        const int K = 400;
        const Step s = make_step(theta0, K);
        const std::vector<double> psi = psi_table(theta0, K);
        ASSERT_GT(s.W, 0);
        ASSERT_LT(s.W, K - 1);
        int widest = 0;
        for (int m = 1; m < K; m++) {
            const double *row = s.data.data() + morlaven_step_row(m, s.W) - 1;
            for (int j = 1; j <= std::min(m, s.W); j++)
                ASSERT_TRUE(same_bits(row[j], psi[static_cast<size_t>(m) * K + j]))
                    << "row " << m << ", column " << j;
            // past the band every entry is below 2^-56 of the row's largest
            const double *full = psi.data() + static_cast<size_t>(m) * K;
            const double top = *std::max_element(full, full + m + 1);
            int need = m;
            while (need > 1 && full[need] < top * (DBL_EPSILON / 16))
                need--;
            widest = std::max(widest, need);
        }
        // the width is what the widest row needs, give or take the cut's
        // column past the mode
        EXPECT_LE(s.W, widest);
        EXPECT_GE(s.W, widest - 1);
        EXPECT_EQ(morlaven_step_problem(s.data.data(), static_cast<int64_t>(s.data.size())),
                  nullptr);
    }
}

TEST(StepTable, AWiderTrialChangesNoColumnAndTheWidthIsTheSame)
{
    // the width search's first trial is 64 columns; a step whose rows need
    // more takes a second, and must come out as if made at once
    const Step s = make_step(30.0, 2000);
    ASSERT_GT(s.W, 64);
    std::vector<double> scratch(2 * 2000);
    int inside;
    EXPECT_EQ(morlaven_step_rows(30.0, 2000, 1999, nullptr, scratch.data(), &inside), s.W);
    EXPECT_EQ(inside, 1);
}

struct PickCase {
    double theta0, theta;
    int m;
};

// The same bound for the one runif, the same pick, as sampleC_held on the
// reweighted row, at draws from just above 0 to the total
TEST(StepDraw, PicksAsSampleCHeldOnTheReweightedRow)
{
    const int K = 600;
    const PickCase cases[] = {
        {8, 8, 2}, {8, 8, 599}, {8, 2.5, 300}, {8, 0.01, 599}, {8, 1e-6, 45},
        {0.5, 0.5, 599}, {0.5, 1e-3, 17}, {60, 60, 500}, {60, 7, 599}, {60, 0.2, 256},
    };
    std::vector<int> index(K);
    for (int j = 0; j < K; j++)
        index[j] = j;
    for (const PickCase &c : cases) {
        const Step s = make_step(c.theta0, K);
        const std::vector<double> psi = psi_table(c.theta0, K);
        const std::vector<double> w = reweighted(psi, K, c.m, c.theta0, c.theta);
        double total = 0.0;
        for (double x : w)
            total += x;
        for (double f : {DBL_EPSILON, 0.1, 0.5, 0.9, 1.0}) {
            SCOPED_TRACE(testing::Message() << "theta0 " << c.theta0 << ", theta " << c.theta
                                            << ", m " << c.m << ", u = total * " << f);
            r_double::reset({total * f});
            const int want = sampleC_held(index.data(), w.data(), c.m + 1);
            const double bound = r_double::calls().at(0).b;
            r_double::reset({total * f});
            EXPECT_EQ(morlaven_count_held(s.data.data(), c.theta, c.m), want);
            ASSERT_EQ(r_double::calls().size(), 1u);
            EXPECT_EQ(r_double::calls()[0].what, 'U');
            EXPECT_TRUE(same_bits(r_double::calls()[0].b, bound));
            EXPECT_GE(want, 1);
        }
    }
}

TEST(StepDraw, CountsZeroAndOneAndRefusalsTakeNoNumber)
{
    const Step s = make_step(5.0, 50);
    const double *step = s.data.data();
    struct Case { double theta; int m; int want; };
    const Case cases[] = {
        {2, 0, 0}, {2, 1, 1}, {5, 1, 1},
        {2, -1, NA}, {2, 50, NA}, {2, NA, NA},
        {5.000001, 10, NA}, {0, 10, NA}, {-1, 10, NA},
        {std::numeric_limits<double>::quiet_NaN(), 10, NA},
        {std::numeric_limits<double>::infinity(), 10, NA},
        {5 * DBL_MIN / 2, 10, NA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "theta " << c.theta << ", m " << c.m);
        r_double::reset();
        EXPECT_EQ(morlaven_count_held(step, c.theta, c.m), c.want);
        EXPECT_TRUE(r_double::calls().empty());
    }
}

// At theta0 itself the widest row's weights run to the band's last column:
// a draw at the total picks within it, and so does a generator that broke
// u <= total
TEST(StepDraw, TheBandsEdgeIsNeverPassed)
{
    const int K = 3000;
    const Step s = make_step(4.0, K);
    const double *row = s.data.data() + morlaven_step_row(K - 1, s.W) - 1;
    double total = 0.0;
    for (int j = 1; j <= s.W; j++)
        total += row[j];
    for (double u : {total, 2 * total, std::numeric_limits<double>::infinity()}) {
        r_double::reset({u});
        const int t = morlaven_count_held(s.data.data(), 4.0, K - 1);
        EXPECT_GE(t, 1);
        EXPECT_LE(t, s.W);
        EXPECT_TRUE(same_bits(r_double::calls().at(0).b, total));
    }
}

// Counts whose reweighted rows sum to no total a draw can resolve: above
// DBL_MAX, or below 2^-960 (0 where a product underflows).  The law puts
// nearly all of its mass on few tables; sampleC_held on those rows would
// pick 0 tables, a count no row of m >= 1 customers has.
TEST(StepDraw, TotalsThatOverflowOrUnderflowDrawTheLawNotZero)
{
    const Step big = make_step(188.6, 3001);
    const Step tiny = make_step(std::ldexp(1.0, -60), 100);
    struct Case { const double *step; double theta; int m; int lo, hi; };
    const Case cases[] = {
        {big.data.data(), 188.6, 3000, 400, 700},
        {big.data.data(), 188.6, 2999, 400, 700},
        {tiny.data.data(), std::ldexp(1.0, -1074), 99, 1, 1},
        {tiny.data.data(), std::ldexp(1.0, -1074), 2, 1, 1},
    };
    for (const Case &c : cases)
        for (double f : {1e-9, 0.5, 1.0}) {
            SCOPED_TRACE(testing::Message() << "theta " << c.theta << ", m " << c.m << ", " << f);
            r_double::reset({0});
            morlaven_count_held(c.step, c.theta, c.m);
            ASSERT_EQ(r_double::calls().size(), 1u);
            const double total = r_double::calls()[0].b;
            EXPECT_TRUE(total >= std::ldexp(1.0, -960) && total <= DBL_MAX) << total;
            r_double::reset({total * f});
            const int t = morlaven_count_held(c.step, c.theta, c.m);
            EXPECT_GE(t, c.lo);
            EXPECT_LE(t, c.hi);
        }
}

TEST(StepCounts, DrawsEachCountInOrderAndLetsInterruptsIn)
{
    const Step s = make_step(3.0, 40);
    const int groups = 700, dishes = 3;
    std::vector<int> counts(groups * dishes), tables(counts.size(), -1);
    for (size_t i = 0; i < counts.size(); i++)
        counts[i] = static_cast<int>(i % 40);
    const double theta[] = {3.0, 1.0, 0.1};
    // every count of 2 or more draws once; u at half its total
    const int draws = static_cast<int>(std::count_if(counts.begin(), counts.end(),
                                                     [](int n) { return n >= 2; }));
    r_double::reset(std::vector<double>(draws, 0.0));
    EXPECT_EQ(morlaven_counts_held(s.data.data(), counts.data(), groups, dishes, theta,
                                   tables.data()), 0);
    EXPECT_EQ(r_double::taken(), draws);
    EXPECT_EQ(r_double::interrupt_checks(), draws / MORLAVEN_DRAWS_PER_CHECK);
    for (size_t i = 0; i < counts.size(); i++) {
        r_double::reset({0.0});
        ASSERT_EQ(tables[i], morlaven_count_held(s.data.data(), theta[i / groups], counts[i]))
            << "count " << i;
    }
    // a count it refuses stops the loop there, and says where
    std::vector<double> garbled = s.data;
    const int m = 17;
    garbled[morlaven_step_row(m, s.W)] = std::numeric_limits<double>::quiet_NaN();
    counts.assign(6, 5);
    counts[3] = m;
    r_double::reset(std::vector<double>(6, 0.0));
    EXPECT_EQ(morlaven_counts_held(garbled.data(), counts.data(), 6, 1, theta, tables.data()), 4);
    EXPECT_EQ(r_double::taken(), 3);
}

TEST(StepTable, AVectorThatIsNoWholeStepIsNamed)
{
    const Step s = make_step(2.0, 30);
    const int64_t n = static_cast<int64_t>(s.data.size());
    struct Case { const char *what; int at; double value; int64_t length; const char *starts; };
    const Case cases[] = {
        {"cut", -1, 0, n - 1, "'step' holds more or fewer"},
        {"shorter than its header", -1, 0, 5, "'step' is not a step table"},
        {"another tag", 0, 1, n, "'step' is not a step table"},
        {"another layout", 1, 2, n, "'step' was made by a release"},
        {"theta0 changed", 2, 2.5, n, "'step' is damaged: its header"},
        {"K changed", 3, 31, n, "'step' is damaged: its header"},
        {"W beyond K", 4, 40, n, "'step' is damaged: its header"},
        {"length changed", 5, static_cast<double>(n + 1), n, "'step' is damaged: its header"},
        {"seal changed", 6, 1, n, "'step' is damaged: its header"},
        {"row 1 changed", MORLAVEN_STEP_HEAD, 3, n, "'step' is damaged: its row 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> v = s.data;
        if (c.at >= 0)
            v[c.at] = c.value;
        const char *why = morlaven_step_problem(v.data(), c.length);
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(std::strncmp(why, c.starts, std::strlen(c.starts)), 0) << why;
    }
}

TEST(StepTable, RefusesWhatItCannotHoldAndSaysWhy)
{
    std::vector<double> scratch(MORLAVEN_STEP_SCRATCH(5000));
    char why[200];
    for (double theta0 : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), std::ldexp(1.0, -961)}) {
        const int code = morlaven_step_width(theta0, 10, scratch.data());
        EXPECT_EQ(code, -1) << theta0;
    }
    const int code = morlaven_step_width(1000, 5000, scratch.data());
    ASSERT_LT(code, -1);
    morlaven_step_why(code, 1000, 5000, why, sizeof why);
    const int largest = -code - 1;
    EXPECT_NE(std::strstr(why, "counts up to"), nullptr) << why;
    EXPECT_GE(morlaven_step_width(1000, largest + 1, scratch.data()), 0);
    EXPECT_EQ(morlaven_step_width(1000, largest + 2, scratch.data()), code);
}

}  // namespace
