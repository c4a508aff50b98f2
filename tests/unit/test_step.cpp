// The step table of sampling.h and the table-count draw from it, through
// the stand-in for R's uniform: the draw against sampleC_held on PSI_FUN's
// row reweighted by a running product, its refusals, the band's edge, and
// the route without a table against the law.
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
// a kind whose uniforms are dear, so that counts of 3 or more are picked
// from kept rows; and R's default, whose are cheap
const int LECUYER = MORLAVEN_KIND_LECUYER_CMRG, MERSENNE = MORLAVEN_KIND_MERSENNE_TWISTER;

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

struct Step {
    std::vector<double> data;
    int W, R;
};

Step make_step(double theta0, int K, int64_t room = INT64_MAX)
{
    std::vector<double> scratch(MORLAVEN_STEP_SCRATCH(K));
    int R;
    const int W = morlaven_step_width(theta0, K, room, scratch.data(), &R);
    Step s{std::vector<double>(morlaven_step_row(R, W)), W, R};
    morlaven_step_fill(s.data.data(), theta0, K, R, W);
    EXPECT_EQ(morlaven_step_damage(s.data.data(), static_cast<int64_t>(s.data.size())), nullptr);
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
    int inside, rows;
    EXPECT_EQ(morlaven_step_rows(30.0, 2000, 1999, INT64_MAX, nullptr, scratch.data(), &rows,
                                 &inside), s.W);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(rows, 2000);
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
        {8, 8, 3}, {8, 8, 599}, {8, 2.5, 300}, {8, 0.01, 599}, {8, 1e-6, 45},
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
            EXPECT_EQ(morlaven_count_held(s.data.data(), c.theta, c.m, LECUYER), want);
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
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    struct Case { double theta; int m; int want; };
    const Case cases[] = {
        {2, 0, 0}, {2, 1, 1}, {5, 1, 1}, {nan, 0, 0}, {nan, 1, 1}, {inf, 1, 1}, {-1, 1, 1},
        {0, 1, 1}, {0, 10, 1}, {0, 49, 1}, {0, 5000, 1}, {-0.0, 2, 1},
        {2, -1, NA}, {2, NA, NA}, {nan, 50, NA},
        {-1, 10, NA}, {nan, 10, NA}, {inf, 2, NA}, {-inf, 2000, NA},
    };
    for (const Case &c : cases)
        for (int kind : {MERSENNE, LECUYER}) {
            SCOPED_TRACE(testing::Message() << "theta " << c.theta << ", m " << c.m);
            r_double::reset();
            EXPECT_EQ(morlaven_count_held(step, c.theta, c.m, kind), c.want);
            EXPECT_TRUE(r_double::calls().empty());
        }
}

// Where uniforms are cheap, a small count is drawn customer by customer,
// one uniform each and no pick, as R's one-liner draws it; where they are
// dear, by one pick from its kept row.  A count past the step's rows, or at
// a theta above its theta0, is drawn all the same, by the loop or the route
// without a table, never picked.
TEST(StepDraw, EachCountTakesTheRouteItsGeneratorMakesCheapest)
{
    const Step s = make_step(16.0, 50);
    struct Case { double theta; int m, kind; char route; };
    const Case cases[] = {
        {8, 2, LECUYER, 'u'}, {8, 5, MERSENNE, 'u'}, {8, 7, MERSENNE, 'u'},
        {8, 3, LECUYER, 'U'}, {8, 20, MERSENNE, 'U'}, {8, 49, LECUYER, 'U'},
        {8, 50, LECUYER, '-'}, {8, 5000, MERSENNE, '-'}, {17, 10, LECUYER, '-'},
        {1e6, 40, MERSENNE, '-'}, {DBL_MAX, 3, LECUYER, '-'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "theta " << c.theta << ", m " << c.m << ", kind "
                                        << c.kind);
        r_double::reset({0.5});
        const int t = morlaven_count_held(s.data.data(), c.theta, c.m, c.kind);
        EXPECT_GE(t, 1);
        EXPECT_LE(t, c.m);
        const auto &calls = r_double::calls();
        const long picks = std::count_if(calls.begin(), calls.end(),
                                         [](const r_double::HostCall &x) { return x.what == 'U'; });
        if (c.route == 'U') {
            EXPECT_EQ(calls.size(), 1u);
            EXPECT_EQ(picks, 1);
        } else {
            EXPECT_EQ(picks, 0);
            EXPECT_FALSE(calls.empty());
        }
        if (c.route == 'u') {
            EXPECT_EQ(calls.size(), static_cast<size_t>(c.m - 1));
            // 1 and a table for each uniform below theta / (theta + i),
            // compared as R compares them
            std::vector<double> u(c.m - 1);
            int want = 1;
            for (int i = 1; i < c.m; i++) {
                u[i - 1] = (i % 3 + 0.5) / 3;
                want += u[i - 1] < c.theta / (c.theta + i);
            }
            r_double::reset(u);
            EXPECT_EQ(morlaven_count_held(s.data.data(), c.theta, c.m, c.kind), want);
        }
    }
}

// A count of millions drawn customer by customer lets R's interrupts in
// between runs of MORLAVEN_ENTRIES_PER_CHECK customers, never inside one
TEST(StepDraw, TheLoopLetsInterruptsInAsItGoes)
{
    const int m = 2 * MORLAVEN_ENTRIES_PER_CHECK + 3;
    r_double::reset();
    const int t = morlaven_count_loop(5.0, m);
    EXPECT_EQ(r_double::taken(), m - 1);
    EXPECT_EQ(r_double::interrupt_checks(), 2);
    EXPECT_GE(t, 1);
    EXPECT_LE(t, 200);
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
        const int t = morlaven_count_held(s.data.data(), 4.0, K - 1, LECUYER);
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
    ASSERT_EQ(big.R, 3001);
    struct Case { const double *step; double theta; int m; int lo, hi; };
    const Case cases[] = {
        {big.data.data(), 188.6, 3000, 400, 700},
        {big.data.data(), 188.6, 2999, 400, 700},
    };
    for (const Case &c : cases)
        for (double f : {1e-9, 0.5, 1.0}) {
            SCOPED_TRACE(testing::Message() << "theta " << c.theta << ", m " << c.m << ", " << f);
            r_double::reset({0});
            morlaven_count_held(c.step, c.theta, c.m, LECUYER);
            ASSERT_EQ(r_double::calls().size(), 1u);
            const double total = r_double::calls()[0].b;
            EXPECT_TRUE(total >= std::ldexp(1.0, -960) && total <= DBL_MAX) << total;
            r_double::reset({total * f});
            const int t = morlaven_count_held(c.step, c.theta, c.m, LECUYER);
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
    // where uniforms are dear every count of 2 or more takes one number
    const int draws = static_cast<int>(std::count_if(counts.begin(), counts.end(),
                                                     [](int n) { return n >= 2; }));
    r_double::reset(std::vector<double>(draws, 0.0));
    EXPECT_EQ(morlaven_counts_held(s.data.data(), counts.data(), groups, dishes, theta, LECUYER,
                                   tables.data()), 0);
    EXPECT_EQ(r_double::taken(), draws);
    EXPECT_EQ(r_double::interrupt_checks(), draws / MORLAVEN_DRAWS_PER_CHECK);
    for (size_t i = 0; i < counts.size(); i++) {
        r_double::reset({0.0});
        ASSERT_EQ(tables[i], morlaven_count_held(s.data.data(), theta[i / groups], counts[i],
                                                 LECUYER))
            << "count " << i;
    }
    // and every count as the one-count draw makes it, on one stream, by
    // whichever route each takes where uniforms are cheap
    std::vector<double> u(40000);
    for (size_t j = 0; j < u.size(); j++)
        u[j] = (j % 97 + 0.5) / 97;
    r_double::reset(u);
    ASSERT_EQ(morlaven_counts_held(s.data.data(), counts.data(), groups, dishes, theta, MERSENNE,
                                   tables.data()), 0);
    const int taken = r_double::taken();
    r_double::reset(u);
    for (size_t i = 0; i < counts.size(); i++)
        ASSERT_EQ(tables[i], morlaven_count_held(s.data.data(), theta[i / groups], counts[i],
                                                 MERSENNE))
            << "count " << i;
    EXPECT_EQ(r_double::taken(), taken);
    EXPECT_LT(taken, 40000);
    // a count it refuses stops the loop there, and says where: a second
    // dish whose theta is NaN draws its counts 0 and 1, not its 5
    const double invalid[] = {3.0, std::numeric_limits<double>::quiet_NaN()};
    counts.assign(6, 5);
    counts[3] = 0;
    counts[4] = 1;
    r_double::reset(std::vector<double>(6, 0.0));
    EXPECT_EQ(morlaven_counts_held(s.data.data(), counts.data(), 3, 2, invalid, LECUYER,
                                   tables.data()), 6);
    EXPECT_EQ(r_double::taken(), 3);
    EXPECT_EQ(tables[3], 0);
    EXPECT_EQ(tables[4], 1);
    // and a host that draws before it checks says which count it was
    char why[200];
    EXPECT_STREQ(morlaven_counts_refusal(counts.data(), 3, invalid, 6, why, sizeof why),
                 "count 5 of 'counts' (at position 6) has no draw at theta nan");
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
        {"another layout", 1, 1, n, "'step' was made by a release"},
        {"theta0 changed", 2, 2.5, n, "'step' is damaged: its header"},
        {"K changed", 3, 31, n, "'step' is damaged: its header"},
        {"W beyond K", 4, 40, n, "'step' is damaged: its header"},
        {"length changed", 5, static_cast<double>(n + 1), n, "'step' is damaged: its header"},
        {"seal changed", 6, 1, n, "'step' is damaged: its header"},
        {"R beyond K", 7, 31, n, "'step' is damaged: its header"},
        {"rows' seal changed", 8, 1, n, "'step' is damaged: its header"},
        {"forgone in a step with rows", 9, 1, n, "'step' is damaged: its header"},
        {"forgone NaN", 9, std::numeric_limits<double>::quiet_NaN(), n, "'step' is damaged: its header"},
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

// Rows past a double's range or the budget are not kept, and the draws
// there, at any theta0, go without a table; the rows kept are as ever
TEST(StepTable, KeepsTheRowsThatFitAndDrawsTheRestWithoutATable)
{
    const Step wide = make_step(1000, 5000);
    EXPECT_GT(wide.R, 900);
    EXPECT_LT(wide.R, 1100);
    const Step all = make_step(1000, wide.R);
    EXPECT_EQ(all.R, wide.R);
    EXPECT_TRUE(std::equal(all.data.begin() + MORLAVEN_STEP_HEAD, all.data.end(),
                           wide.data.begin() + MORLAVEN_STEP_HEAD));
    const Step budget = make_step(10, 5000, 20000);
    EXPECT_LE(budget.data.size(), 20000u);
    EXPECT_GT(budget.data.size(), 15000u);
    const Step small = make_step(std::ldexp(1.0, -1000), 100);
    EXPECT_EQ(small.R, 2);
    for (const Step *s : {&wide, &budget, &small}) {
        const int m = s->R + 10;
        r_double::reset();
        const int t = morlaven_count_held(s->data.data(), s->data[2], m, LECUYER);
        EXPECT_GE(t, 1);
        EXPECT_LE(t, m);
        EXPECT_GT(r_double::taken(), 0);
        for (const auto &call : r_double::calls())
            EXPECT_NE(call.what, 'U');
    }
}

// The route without a table, against the law: row m of PSI_FUN's table at
// theta, normalised, by a chi-squared test on 200000 draws for each theta
// (cells of at least 5 expected, the tail pooled), at a level that a sound
// route fails once in 10^6 runs; its stream alone, exp_rand and unif_rand
TEST(StepDraw, TheRouteWithoutATableDrawsTheLaw)
{
    const int m = 60, n = 200000;
    for (double theta : {0.05, 1.0, 7.5, 40.0, 1e4}) {
        SCOPED_TRACE(testing::Message() << "theta " << theta);
        const std::vector<double> psi = psi_table(theta, m + 1);
        std::vector<double> p(psi.begin() + static_cast<ptrdiff_t>(m) * (m + 1),
                              psi.begin() + static_cast<ptrdiff_t>(m + 1) * (m + 1));
        double total = 0;
        for (double x : p)
            total += x;
        std::vector<int> seen(m + 1, 0);
        r_double::reset({}, static_cast<unsigned>(theta * 1000) + 7);
        for (int i = 0; i < n; i++) {
            const int t = morlaven_count_free(theta, m);
            ASSERT_GE(t, 1);
            ASSERT_LE(t, m);
            seen[t]++;
        }
        for (const auto &call : r_double::calls())
            ASSERT_TRUE(call.what == 'u' || call.what == 'E');
        double chi2 = 0, pooled_e = 0, pooled_o = 0;
        int cells = 0;
        for (int j = 0; j <= m; j++) {
            const double e = n * p[j] / total;
            pooled_e += e;
            pooled_o += seen[j];
            if (pooled_e >= 5) {
                chi2 += (pooled_o - pooled_e) * (pooled_o - pooled_e) / pooled_e;
                pooled_e = pooled_o = 0;
                cells++;
            }
        }
        chi2 += pooled_e > 0 ? (pooled_o - pooled_e) * (pooled_o - pooled_e) / pooled_e : 0;
        // the 1 - 1e-6 quantile of chi-squared with df degrees is below
        // df + 7 sqrt(2 df) + 25 for df up to 60
        const int df = std::max(cells - 1, 1);
        EXPECT_LT(chi2, df + 7 * std::sqrt(2.0 * df) + 25) << "df " << df;
    }
}

// A step whose rows' bits changed anywhere is found by the full check,
// not by the cheap one
TEST(StepTable, TheFullCheckFindsAChangedRow)
{
    const Step s = make_step(6.0, 400);
    const int64_t n = static_cast<int64_t>(s.data.size());
    for (int64_t at : {static_cast<int64_t>(MORLAVEN_STEP_HEAD + 1), n / 2, n - 1}) {
        std::vector<double> v = s.data;
        v[at] = std::nextafter(v[at], 0.0);
        EXPECT_EQ(morlaven_step_problem(v.data(), n), nullptr);
        const char *why = morlaven_step_damage(v.data(), n);
        ASSERT_NE(why, nullptr);
        EXPECT_STREQ(why, "'step' is damaged: its rows are not those it was made with");
    }
}

}  // namespace
