/*
 * Runs sampling-rate rules through MakeClockPlan and hands the resulting end to ClockSweep, so the
 * counts, the end and the list of rates are checked against each other. All limits are in Hz; U is
 * the upper limit in the rules and E the plan's end.
 */
#include "calibration/engine/ClockPlan.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct PlanCase
{
    const char* what;
    ClockPlanRules rules;
    std::vector<double> sweepMHz; // from the lower limit
    // Counted from the 50 ohm AC limit up to U: 10, 20, 50, 100 and 200 MHz make 5 in the first
    // case.
    int count50OhmAc;
    // The last rate swept, not U: 10 MHz steps from 10 MHz under 55 MHz end at 50 MHz. It is -1
    // when nothing is swept.
    double endHz;
};

} // namespace

TEST(ClockPlan, SweepsCountsAndEnds)
{
    const PlanCase cases[] = {
        {"1:2:5 from 1 MHz up to 250 MHz",
         {1e6, 10e6, 250e6, false, 0.0},
         {1, 2, 5, 10, 20, 50, 100, 200},
         5,
         200e6},
        {"a custom step is linear", {10e6, 30e6, 55e6, true, 10e6}, {10, 20, 30, 40, 50}, 3, 50e6},
        {"a step of 0 falls back to 1:2:5", {1e6, 1e6, 12e6, true, 0.0}, {1, 2, 5, 10}, 4, 10e6},
        {"the step stays unused without its flag", {1e6, 1e6, 6e6, false, 10e6}, {1, 2, 5}, 3, 5e6},
        {"U itself is swept", {1e6, 1e6, 5e6, false, 0.0}, {1, 2, 5}, 3, 5e6},
        {"a lower limit above U gives nothing", {300e6, 1e6, 250e6, false, 0.0}, {}, 8, -1.0},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ClockPlan plan = MakeClockPlan(c.rules);
        std::vector<double> expected;
        for (double mhz : c.sweepMHz)
            expected.push_back(mhz * 1e6);
        EXPECT_EQ(ClockSweep(c.rules.lowerHz, plan.endHz, c.rules), expected);
        EXPECT_EQ(plan.count, static_cast<int>(expected.size()));
        EXPECT_EQ(plan.count50OhmAc, c.count50OhmAc);
        EXPECT_EQ(plan.endHz, c.endHz);
    }
}

// A 50 ohm AC series starts at its own limit, restarts the 1:2:5 steps there and ends at E, though
// N50 counts up to U.
TEST(ClockPlan, TheFiftyOhmAcSweepEndsWhereTheLowerLimitsSweepEnds)
{
    const ClockPlanRules rules{1e6, 2.4e6, 250e6, false, 0.0};
    const ClockPlan plan = MakeClockPlan(rules);
    EXPECT_EQ(plan.endHz, 200e6);
    EXPECT_EQ(plan.count50OhmAc, 7); // 240 MHz is not above U
    // The next step, 240 MHz, is above E = 200 MHz, so six rates stand against a count of 7.
    EXPECT_EQ(ClockSweep(rules.lower50OhmAcHz, plan.endHz, rules),
              (std::vector<double>{2.4e6, 4.8e6, 12e6, 24e6, 48e6, 120e6}));
}
