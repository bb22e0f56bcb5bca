// The varicap's search for the code of the lowest median figure, and the figure itself.
#include "calibration/engine/MinMedianSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace korvel::test {
namespace {

// Runs the search to its end on figures by code; the codes measured, in order.
std::int32_t RunSearch(MinMedianSearchState& state, const std::function<double(std::int32_t)>& figure,
                       std::vector<std::int32_t>& measured)
{
    for (int guard = 0; guard < 5000; ++guard) {
        const MinMedianStep step = SearchMinMedianCode(state);
        if (step.done)
            return step.code;
        measured.push_back(step.code);
        state.figures[step.code].push_back(figure(step.code));
    }
    ADD_FAILURE() << "the search did not end";
    return -1;
}

// 11 codes in steps of 100, the 20 of a 200-code window in steps of 10, then at most the 20
// single codes of the last window (those measured before are not measured again).
TEST(MinMedianSearch, FindsTheMinimumInThreePasses)
{
    MinMedianSearchState state;
    std::vector<std::int32_t> measured;
    const std::int32_t found = RunSearch(
        state, [](std::int32_t c) { return std::fabs(c - 437.0); }, measured);
    EXPECT_EQ(found, 437);
    // Each window's codes that earlier passes measured are not measured again.
    std::vector<std::int32_t> expected;
    for (std::int32_t c = 0; c <= 1000; c += 100)
        expected.push_back(c);
    for (std::int32_t c = 300; c < 500; c += 10)
        if (c % 100 != 0)
            expected.push_back(c);
    for (std::int32_t c = 430; c < 450; ++c)
        if (c % 10 != 0)
            expected.push_back(c);
    EXPECT_EQ(measured, expected);
}

// Equal medians keep the lowest code; the median is the element at n / 2 of the sorted
// figures; a window at the top of the codes moves down by a step.
TEST(MinMedianSearch, TiesKeepTheLowestCodeAndTheMedianIsTheMiddleFigure)
{
    {
        MinMedianSearchState state;
        std::vector<std::int32_t> measured;
        EXPECT_EQ(RunSearch(
                      state, [](std::int32_t c) { return c == 437 || c == 438 ? 0.0 : 5.0; }, measured),
                  0); // every figure of the first pass ties: code 0, and its windows from there
        MinMedianSearchState flat;
        measured.clear();
        EXPECT_EQ(RunSearch(
                      flat,
                      [](std::int32_t c) { return c >= 437 && c <= 441 ? 1.0 : 2.0 + std::fabs(c - 439.0); },
                      measured),
                  437);
    }
    MinMedianSearchState state;
    state.figuresNeeded = 3;
    state.figures[0] = {9.0, 1.0, 5.0}; // median 5
    state.figures[100] = {4.0, 100.0};  // fewer figures than needed
    EXPECT_EQ(ScanMinMedianCode(state, 0, 200, 100, 3).done, 0);
    EXPECT_EQ(ScanMinMedianCode(state, 0, 200, 100, 3).code, 100);
    state.figures[100].push_back(6.0); // median 6
    const MinMedianStep pass = ScanMinMedianCode(state, 0, 200, 100, 3);
    EXPECT_EQ(pass.done, 1);
    EXPECT_EQ(pass.code, 0);

    MinMedianSearchState top;
    std::vector<std::int32_t> measured;
    // After the best 1000 of the first pass the window 900..1099 would pass 1023: 800..999, and
    // the windows stay below the end.
    EXPECT_EQ(RunSearch(
                  top, [](std::int32_t c) { return std::fabs(c - 1020.0); }, measured),
              999);
    EXPECT_EQ(measured.at(11), 810); // 800 was measured by the first pass
}

TEST(CountOutsideLevels, CountsWhatLiesAwayFromTheTwoCommonestCodes)
{
    const auto repeat = [](std::vector<std::uint16_t>& s, std::uint16_t code, int n) {
        s.insert(s.end(), static_cast<std::size_t>(n), code);
    };
    const struct
    {
        const char* name;
        std::function<void(std::vector<std::uint16_t>&)> fill;
        std::int32_t width;
        std::uint32_t outside;
    } cases[] = {
        {"two clean levels",
         [&](auto& s) {
             repeat(s, 1000, 50);
             repeat(s, 60000, 50);
         },
         100, 0},
        {"edges between",
         [&](auto& s) {
             repeat(s, 1000, 50);
             repeat(s, 60000, 50);
             repeat(s, 30000, 7);
         },
         100, 7},
        {"ringing within the width",
         [&](auto& s) {
             repeat(s, 1000, 50);
             repeat(s, 1090, 9);
             repeat(s, 60000, 40);
         },
         100, 0},
        {"ringing beyond it",
         [&](auto& s) {
             repeat(s, 1000, 50);
             repeat(s, 1101, 9);
             repeat(s, 60000, 40);
         },
         100, 9},
        {"ties take the lower code",
         [&](auto& s) {
             repeat(s, 10, 5);
             repeat(s, 500, 5);
             repeat(s, 900, 5);
         },
         100, 5},
        {"code 0 below a level stays",
         [&](auto& s) {
             repeat(s, 50, 20);
             repeat(s, 0, 3);
             repeat(s, 9000, 20);
         },
         100, 3},
        {"the top code",
         [&](auto& s) {
             repeat(s, 0xFFFF, 20);
             repeat(s, 0xFFF0, 3);
             repeat(s, 0, 20);
         },
         100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> samples;
        c.fill(samples);
        EXPECT_EQ(CountOutsideLevels(samples, c.width), c.outside);
    }
}

} // namespace
} // namespace korvel::test
