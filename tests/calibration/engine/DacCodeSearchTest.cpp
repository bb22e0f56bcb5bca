// The calibration DAC searches on scripted readings: where each stops, the codes it asks for,
// the flags and the log lines of its failures.
#include "calibration/engine/DacCodeSearch.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace korvel::test {
namespace {

// Readings by code (a model of the DAC), or a script taken in order; the codes asked for.
template <class Reading> struct Script
{
    std::function<Reading(std::int32_t)> model;
    std::vector<Reading> readings;
    std::vector<std::int32_t> codes;

    Reading operator()(std::int32_t code)
    {
        codes.push_back(code);
        if (model)
            return model(code);
        const std::size_t i = codes.size() - 1;
        EXPECT_LT(i, readings.size()) << "more readings asked than scripted";
        return readings.at(std::min(i, readings.size() - 1));
    }
    std::function<Reading(std::int32_t)> Measure()
    {
        return [this](std::int32_t code) { return (*this)(code); };
    }
};

CodeSearchRules Stepping()
{
    CodeSearchRules rules;
    rules.interpolation = false;
    return rules;
}

const DacCodeRange k8Bits = DacCodeRangeOfBits(8, 1);
const DacCodeRange k16Bits = DacCodeRangeOfBits(16, 1);

// Null offset over a 1 V half span: readings in volts are percent / 100.
TEST(NullOffsetSearch, EndsWithinOnePercentOrAtTheSmallerErrorOfASignChange)
{
    const struct
    {
        std::vector<double> percent;
        std::int32_t code;
    } cases[] = {
        {{5.0, 0.9}, 112},        // the second reading is within 1 %: its code, at once
        {{5.0, 3.0, -1.5}, 96},   // a sign change: the current reading is the smaller
        {{5.0, 1.4, -2.0}, 112},  // ... the previous one is
        {{-5.0, -3.0, 0.5}, 160}, // below zero the code rises
        {{0.5, 0.5}, 112},        // the first reading never ends the search
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Script<double> script;
        for (const double p : c.percent)
            script.readings.push_back(p / 100.0);
        const CodeSearchResult r =
            SearchNullOffsetCode(Stepping(), k8Bits, 0, 128, 1.0, 2.0, script.Measure());
        EXPECT_TRUE(r.pass);
        EXPECT_EQ(r.code, c.code);
        EXPECT_FALSE(r.correction);
        EXPECT_EQ(script.codes.size(), c.percent.size());
    }
}

// Phase 0 steps 2^(bits/2), phase 1 2^(bits/4), each times the DAC's direction.
TEST(NullOffsetSearch, StepsByPhaseAndDirection)
{
    const struct
    {
        DacCodeRange range;
        int phase;
        std::int32_t step;
    } cases[] = {{k8Bits, 0, -16},
                 {k8Bits, 1, -4},
                 {k16Bits, 0, -256},
                 {k16Bits, 1, -16},
                 {DacCodeRangeOfBits(8, -1), 0, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Script<double> script{.model = [](std::int32_t) { return 0.05; }};
        const std::int32_t start = c.range.max / 2;
        SearchNullOffsetCode(Stepping(), c.range, c.phase, start, 1.0, 2.0, script.Measure());
        ASSERT_GE(script.codes.size(), 2u);
        EXPECT_EQ(script.codes[1] - script.codes[0], c.step);
    }
}

// A DAC that never reaches zero error leaves its codes, restarts at mid-scale, leaves them
// again: at the edge within half the tolerance, with [1178] below it, failed beyond it; the
// correction flag every time.
TEST(LevelSearches, LeavingTheCodesTwiceEndsByTheTolerance)
{
    const struct
    {
        double percent;
        bool pass;
        bool logged;
    } cases[] = {{2.0, true, false}, {3.0, true, true}, {5.0, false, true}};
    constexpr double kTolerance = 4.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        for (const bool nullOffset : {true, false}) {
            LogCapture log;
            Script<double> script{.model = [&](std::int32_t) { return c.percent / 100.0; }};
            const CodeSearchResult r =
                nullOffset
                    ? SearchNullOffsetCode(Stepping(), k8Bits, 1, 200, 1.0, kTolerance, script.Measure())
                    : SearchOffsetCode(Stepping(), k8Bits, 200, 1.0, kTolerance, script.Measure());
            EXPECT_EQ(r.pass, c.pass);
            EXPECT_EQ(r.code, c.pass ? 0 : 200);
            EXPECT_TRUE(r.correction);
            EXPECT_EQ(log.Has(nullOffset ? "[1178] Input offset calibration failed"
                                         : "[870] Offset calibration failed"),
                      c.logged);
            // Down from the start, then down from mid-scale.
            EXPECT_EQ(script.codes.front(), 200);
            EXPECT_NE(std::find(script.codes.begin(), script.codes.end(), 128), script.codes.end());
        }
    }
}

// The offset DAC steps single codes up to 8 bits, 2^(bits/4) above; it has no 1 % exit.
TEST(OffsetSearch, StepsWithoutACoarsePhase)
{
    for (const auto& [range, step] : {std::pair{k8Bits, -1}, std::pair{k16Bits, -16}}) {
        Script<double> script{.readings = {0.005, 0.004, -0.001}};
        const CodeSearchResult r = SearchOffsetCode(Stepping(), range, 100, 1.0, 2.0, script.Measure());
        ASSERT_EQ(script.codes.size(), 3u);
        EXPECT_EQ(script.codes[1] - script.codes[0], step);
        EXPECT_EQ(r.code, 100 + 2 * step);
    }
}

// A linear DAC: the interpolated jump lands on its zero; without interpolation the search
// only steps and logs no jump.
TEST(LevelSearches, InterpolationJumpsToTheZeroOnlyWhenOn)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        LogCapture log;
        CodeSearchRules rules;
        rules.interpolation = on;
        rules.trace = true;
        Script<double> script{.model = [](std::int32_t code) { return (code - 1000) * 1e-4; }};
        const CodeSearchResult r = SearchOffsetCode(rules, k16Bits, 1100, 1.0, 2.0, script.Measure());
        EXPECT_TRUE(r.pass);
        EXPECT_NEAR(r.code, 1000, 16);
        EXPECT_EQ(log.HasLineStarting("--> jump to offset = "), on);
        if (on)
            EXPECT_LT(script.codes.size(), 8u);
        else
            EXPECT_GT(script.codes.size(), 6u);
    }
}

constexpr double kLow = -5.0; // beyond 0.98 x a 2 V span either way
constexpr double kHigh = 5.0;

// A clipped reading moves the code 32 steps toward the range, 31 after the direction turned,
// one step less at every turn; at 0 the search fails with [1018].
TEST(PositionSearch, ClippedReadingsMoveByShrinkingCountsOfSteps)
{
    {
        Script<double> script{.readings = {kLow, kHigh, 0.01, -0.01}};
        const CodeSearchResult r =
            SearchPositionCode(Stepping(), k16Bits, 0, 32768, 0.0, 2.0, 2.0, script.Measure());
        ASSERT_EQ(script.codes.size(), 4u);
        EXPECT_EQ(script.codes[1], 32768 + 32 * 256);
        EXPECT_EQ(script.codes[2], script.codes[1] - 31 * 256);
        EXPECT_TRUE(r.pass);
    }
    LogCapture log;
    Script<double> script;
    for (int i = 0; i < 40; ++i)
        script.readings.push_back(i % 2 ? kHigh : kLow);
    const CodeSearchResult r =
        SearchPositionCode(Stepping(), k16Bits, 0, 32768, 0.0, 2.0, 2.0, script.Measure());
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(r.code, 32768);
    EXPECT_EQ(script.codes.size(), 33u); // the first move of 32 steps, 32 turns
    EXPECT_TRUE(log.Has("[1018] Position calibration failed"));
}

// A clipped reading at the end it would move past restarts at mid-scale, the second time the
// search fails with [865] and the correction flag.
TEST(PositionSearch, AClippedReadingAtTheEndRestartsThenFails)
{
    LogCapture log;
    Script<double> script{.model = [](std::int32_t) { return kLow; }};
    const CodeSearchResult r =
        SearchPositionCode(Stepping(), k8Bits, 0, 250, 0.0, 2.0, 2.0, script.Measure());
    EXPECT_FALSE(r.pass);
    EXPECT_TRUE(r.correction);
    EXPECT_TRUE(log.Has("[865] Position calibration failed"));
    EXPECT_EQ(script.codes, (std::vector<std::int32_t>{250, 255, 128, 255}));
}

// An 8-bit position DAC steps 8 codes in phase 0 and 1 in phase 1; 16 bits 256 and 16.
TEST(PositionSearch, StepsByWidthAndPhase)
{
    const struct
    {
        DacCodeRange range;
        int phase;
        std::int32_t step;
    } cases[] = {{k8Bits, 0, -8},
                 {k8Bits, 1, -1},
                 {k16Bits, 0, -256},
                 {k16Bits, 1, -16},
                 {DacCodeRangeOfBits(8, -1), 0, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Script<double> script{.model = [](std::int32_t) { return 0.5; }};
        SearchPositionCode(Stepping(), c.range, c.phase, c.range.max / 2, 0.0, 2.0, 2.0, script.Measure());
        ASSERT_GE(script.codes.size(), 2u);
        EXPECT_EQ(script.codes[1] - script.codes[0], c.step);
    }
}

// In phase 1 the first exit from the codes already ends the search; a passed search near an
// end of its codes raises the code warning.
TEST(PositionSearch, TheFinePhaseEndsAtTheFirstExitAndCodesNearAnEndWarn)
{
    {
        LogCapture log;
        Script<double> script{.model = [](std::int32_t) { return 0.03; }}; // +1.5 % of 2 V
        const CodeSearchResult r =
            SearchPositionCode(Stepping(), k8Bits, 1, 3, 0.0, 2.0, 2.0, script.Measure());
        EXPECT_EQ(script.codes, (std::vector<std::int32_t>{3, 2, 1, 0}));
        EXPECT_TRUE(r.pass);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.correction);
        EXPECT_TRUE(log.Has("[866] Position calibration failed"));
    }
    CodeSearchRules rules = Stepping();
    rules.warningPercent = 5.0;
    for (const auto& [zero, warns] : {std::pair{10, true}, std::pair{128, false}, std::pair{250, true}}) {
        SCOPED_TRACE(zero);
        Script<double> script{
            .model = [zero = zero](std::int32_t code) { return (code - zero - 0.5) * 0.001; }};
        const CodeSearchResult r =
            SearchPositionCode(rules, k8Bits, 1, zero + 3, 0.0, 2.0, 2.0, script.Measure());
        EXPECT_TRUE(r.pass);
        EXPECT_EQ(r.codeWarning, warns);
    }
}

// The gain search on square-wave spans: the span read is the level times the DAC's factor.
GainReading SquareSpan(std::int32_t code, std::int32_t bits, double factor, double level)
{
    const double full = std::ldexp(1.0, bits);
    const double gain = (1.0 + (code - full / 2) * -1.0 / full) * factor;
    return {0.0, level * gain, 0.0, true};
}

// 8 bits in single steps; 16 bits in steps of 256, then 16 from the coarse phase's end.
TEST(GainSearch, StepsSingleCodesOrCoarseThenFine)
{
    const GainSearchSetup setup{.mode = 2, .level = 0.75, .span = 2.0};
    for (const std::int32_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const DacCodeRange range = DacCodeRangeOfBits(bits, -1);
        Script<GainReading> script{.model = [&](std::int32_t c) { return SquareSpan(c, bits, 1.015, 0.75); }};
        const std::int32_t mid = range.max / 2 + 1;
        const CodeSearchResult r = SearchGainCode(Stepping(), range, setup, mid, script.Measure());
        EXPECT_TRUE(r.pass);
        // (1 + (g - 2^b/2) x -1 / 2^b) x 1.015 = 1
        const double truth = mid + (1.0 - 1.0 / 1.015) * std::ldexp(1.0, bits);
        EXPECT_NEAR(r.code, truth, bits == 8 ? 1.0 : 16.0);
        std::vector<std::int32_t> steps;
        for (std::size_t i = 1; i < script.codes.size(); ++i) {
            // The fine phase measures its start again, a new first reading.
            const std::int32_t step = std::abs(script.codes[i] - script.codes[i - 1]);
            if (step != 0 && (steps.empty() || step != steps.back()))
                steps.push_back(step);
        }
        const std::vector<std::int32_t> expected =
            bits == 8 ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{256, 16};
        EXPECT_EQ(steps, expected);
    }
}

// A gain that leaves its codes twice: at the edge within half the tolerance, [1372] beyond
// it (passing below the tolerance), the correction flag every time.
TEST(GainSearch, LeavingTheCodesTwiceEndsByTheTolerance)
{
    const struct
    {
        double percent;
        bool pass;
        bool logged;
    } cases[] = {{0.5, true, false}, {1.5, true, true}, {3.0, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        LogCapture log;
        const GainSearchSetup setup{.mode = 1, .level = 0.75, .span = 2.0};
        // A span that stays above the level by percent of 2 V whatever the code.
        Script<GainReading> script{.model = [&](std::int32_t) {
            return GainReading{0.0, 0.75 + c.percent * 0.02, 0.0, true};
        }};
        const CodeSearchResult r =
            SearchGainCode(Stepping(), DacCodeRangeOfBits(8, 1), setup, 200, script.Measure());
        EXPECT_EQ(r.pass, c.pass);
        EXPECT_EQ(r.code, c.pass ? 0 : 200);
        EXPECT_TRUE(r.correction);
        EXPECT_EQ(log.Has("[1372] Gain calibration failed"), c.logged);
    }
}

// Readings out of bounds move the gain 32 steps (up when only the low bound broke), restart at
// mid-scale from an end and fail with [868] the second time.
TEST(GainSearch, OutOfBoundsReadingsMoveThenRestartThenFail)
{
    const GainSearchSetup setup{.mode = 1, .level = 0.75, .span = 2.0};
    {
        Script<GainReading> script{
            .readings = {{-3.0, 0.0, 0, true}, {0.0, 3.0, 0, true}, {0, 0.75, 0, true}, {0, 0.7, 0, true}}};
        SearchGainCode(Stepping(), DacCodeRangeOfBits(8, 1), setup, 100, script.Measure());
        ASSERT_GE(script.codes.size(), 3u);
        EXPECT_EQ(script.codes[1], 132);
        EXPECT_EQ(script.codes[2], 100);
    }
    LogCapture log;
    Script<GainReading> script{.model = [](std::int32_t) { return GainReading{-3.0, 3.0, 0, true}; }};
    const CodeSearchResult r =
        SearchGainCode(Stepping(), DacCodeRangeOfBits(8, 1), setup, 100, script.Measure());
    EXPECT_FALSE(r.pass);
    EXPECT_TRUE(r.correction);
    EXPECT_EQ(script.codes, (std::vector<std::int32_t>{100, 128}));
    EXPECT_TRUE(log.Has("[868] Gain calibration failed"));
}

// The sine mode judges the RMS against level / sqrt 2; an invalid reading ends the search.
TEST(GainSearch, TheSineModeJudgesTheRms)
{
    const GainSearchSetup setup{.mode = 0, .level = 0.75, .span = 2.0};
    Script<GainReading> script{.model = [](std::int32_t code) {
        const double rms = SquareSpan(code, 8, 1.015, 0.75).high / std::sqrt(2.0);
        return GainReading{-rms * std::sqrt(2.0), rms * std::sqrt(2.0), rms, true};
    }};
    const CodeSearchResult r =
        SearchGainCode(Stepping(), DacCodeRangeOfBits(8, -1), setup, 128, script.Measure());
    EXPECT_TRUE(r.pass);
    EXPECT_NEAR(r.code, 128 + (1.0 - 1.0 / 1.015) * 256, 1.0);

    Script<GainReading> invalid{.readings = {{0, 0, 0, false}}};
    EXPECT_FALSE(SearchGainCode(Stepping(), DacCodeRangeOfBits(8, -1), setup, 128, invalid.Measure()).pass);
}

TEST(DacCodeRange, ByBitsOrByTheDatabaseMaximum)
{
    const DacCodeRange bits = DacCodeRangeOfBits(12, -1);
    EXPECT_EQ(bits.max, 4095);
    EXPECT_EQ(bits.direction, -1);
    const DacCodeRange database = DacCodeRangeOfMaximum(1000);
    EXPECT_EQ(database.bits, 10);
    EXPECT_EQ(database.max, 1000);
    EXPECT_EQ(database.direction, 1);
}

} // namespace
} // namespace korvel::test
