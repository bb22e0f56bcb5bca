#include "calibration/engine/FrequencyGrid.h"
#include "core/Tchar_exception.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<double> Grid(double start, double end, const FrequencyGridRule& rule = {})
{
    return CFrequencyGrid::Frequencies(start, end, rule);
}

} // namespace

TEST(FrequencyGrid, StepsAndEnds)
{
    FrequencyGridRule none;
    FrequencyGridRule custom;
    custom.useCustomStep = true;
    custom.customStep = 1000.0;
    FrequencyGridRule stepZero = custom;
    stepZero.customStep = 0.0;
    FrequencyGridRule stepNegative = custom;
    stepNegative.customStep = -5.0;
    FrequencyGridRule stepUnused;
    stepUnused.customStep = 1000.0;
    struct Case
    {
        const char* what;
        double start, end;
        FrequencyGridRule rule;
        std::vector<double> expected;
    } const cases[] = {
        {"x2 x2.5 x2", 10, 1000, none, {10, 20, 50, 100, 200, 500, 1000}},
        {"end between points", 10, 450, none, {10, 20, 50, 100, 200}},
        {"start is the end", 7, 7, none, {7}},
        {"start above the end", 20, 10, none, {}},
        {"custom step", 1000, 4500, custom, {1000, 2000, 3000, 4000}},
        {"custom step 0 falls back", 10, 100, stepZero, {10, 20, 50, 100}},
        {"negative custom step falls back", 10, 100, stepNegative, {10, 20, 50, 100}},
        {"step without the flag", 10, 100, stepUnused, {10, 20, 50, 100}},
        // An empty grid is no error, whatever its start.
        {"0 Hz start above the end", 0, -1, none, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Grid(c.start, c.end, c.rule), c.expected) << c.what;
        const FrequencyGridSpan span = CFrequencyGrid::Span(c.start, c.end, c.rule);
        EXPECT_EQ(span.count, static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(span.last, c.expected.empty() ? -1.0 : c.expected.back()) << c.what;
    }
}

// 10 Hz up to 160 MHz: 22 points ending at 100 MHz; a 30 MHz bandwidth limit takes the place of
// 50 MHz and the rule goes on from it (x 2: 60 MHz).
TEST(FrequencyGrid, BandwidthLimitIsInserted)
{
    const FrequencyGridSpan plain = CFrequencyGrid::Span(10, 160e6, {});
    EXPECT_EQ(plain.count, 22);
    EXPECT_EQ(plain.last, 100e6);

    FrequencyGridRule rule;
    rule.bandwidthHigh = 30e6;
    const std::vector<double> grid = Grid(10, plain.last, rule);
    ASSERT_GE(grid.size(), 4u);
    EXPECT_EQ(std::vector<double>(grid.end() - 4, grid.end()), (std::vector<double>{10e6, 20e6, 30e6, 60e6}));
    EXPECT_EQ(CFrequencyGrid::Span(10, plain.last, rule).count, static_cast<int>(grid.size()));

    // A limit on a grid point or outside the grid changes nothing.
    for (const double high : {20e6, 1e12, -1.0, 5.0}) {
        rule.bandwidthHigh = high;
        EXPECT_EQ(Grid(10, plain.last, rule), Grid(10, plain.last)) << high;
    }
    // With a custom step the limit is inserted too.
    rule.useCustomStep = true;
    rule.customStep = 1000;
    rule.bandwidthHigh = 2500;
    EXPECT_EQ(Grid(1000, 4000, rule), (std::vector<double>{1000, 2000, 2500, 3500}));
}

// A start of 0 Hz or below never grows under x 2: refused before anything is measured. With a
// custom step the grid does grow and is walked.
TEST(FrequencyGrid, StartNotAbove0IsRefused)
{
    for (const double start : {0.0, -10.0}) {
        try {
            CFrequencyGrid grid(start, 1e6, {});
            ADD_FAILURE() << start << " accepted";
        } catch (const Tchar_exception& e) {
            EXPECT_NE(e.Message().find("not above 0 Hz"), std::string::npos) << e.Message();
        }
    }
    FrequencyGridRule custom;
    custom.useCustomStep = true;
    custom.customStep = 500;
    EXPECT_EQ(Grid(0, 1000, custom), (std::vector<double>{0, 500, 1000}));
}

// The filter bank's list: from the first band filter at or above the start, entry after entry.
TEST(FrequencyGrid, FilterListDrivesTheGrid)
{
    const CALIBRATOR_FILTER filters[] = {{1, 0, 0}, {2, 1e6, 1e6}, {2, 1e7, 1e7}};
    FrequencyGridRule rule;
    rule.filters = filters;
    rule.bandwidthHigh = 5e6; // not used by a filter grid
    CFrequencyGrid grid(100e3, 1e9, rule);
    std::vector<std::pair<double, int>> seen;
    for (; !grid.AtEnd(); grid.Next())
        seen.emplace_back(grid.Frequency(), grid.FilterPosition());
    EXPECT_EQ(seen, (std::vector<std::pair<double, int>>{{1e6, 1}, {1e7, 2}}));

    EXPECT_EQ(Grid(2e6, 1e9, rule), std::vector<double>{1e7});
    EXPECT_EQ(Grid(2e7, 1e9, rule), std::vector<double>{});
    EXPECT_EQ(Grid(100e3, 5e6, rule), std::vector<double>{1e6});
    // 0 Hz is a start like any other here.
    EXPECT_EQ(Grid(0, 1e9, rule).size(), 2u);
}

// Within 1 % of a multiple of half the rate the frequency moves below the multiple, by the
// smaller of half the last step and the offset; the first point never moves.
TEST(FrequencyGrid, NyquistGuard)
{
    struct Case
    {
        const char* what;
        double f, previous, rate, percent;
        double expected;
        bool moved;
    } const cases[] = {
        {"at Nyquist", 50e6, 20e6, 100e6, 1.0, 49.5e6, true},
        {"half the step is smaller", 50e6, 49.8e6, 100e6, 1.0, 49.9e6, true},
        {"just above Nyquist", 50.2e6, 20e6, 100e6, 1.0, 49.498e6, true},
        {"at the rate", 100e6, 50e6, 100e6, 1.0, 99e6, true},
        {"outside the offset", 48e6, 20e6, 100e6, 1.0, 48e6, false},
        {"first point", 50e6, -1, 100e6, 1.0, 50e6, false},
        {"offset 0", 50e6, 20e6, 100e6, 0.0, 50e6, false},
    };
    for (const Case& c : cases) {
        bool moved = !c.moved;
        EXPECT_DOUBLE_EQ(NyquistGuardedFrequency(c.f, c.previous, c.rate, c.percent, moved), c.expected)
            << c.what;
        EXPECT_EQ(moved, c.moved) << c.what;
    }
}
