#pragma once

#include <cstdint>
#include <vector>

// The clock frequencies a clock verification sweeps: from a lower limit, either linearly by a
// custom step or in 1:2:5 steps (1, 2, 5, 10, 20, 50 ...).
struct ClockPlanRules
{
    double lowerHz = 0.0;
    double lower50OhmAcHz = 0.0; // where a 50 ohm AC input starts instead
    double upperHz = 0.0;        // U: none above it
    bool customStep = false;
    double stepHz = 0.0; // the custom step; 0 or less: 1:2:5 all the same
};

// The frequency after f, the stepIndex-th of its sweep (from 0; skipped ones count too).
double NextClockFrequency(double f, int stepIndex, const ClockPlanRules& rules);

struct ClockPlan
{
    std::int32_t count = 0;        // N: frequencies from the lower limit up to U
    std::int32_t count50OhmAc = 0; // N50: from the 50 ohm AC limit up to U
    double endHz = -1.0;           // E: the last from the lower limit not above U; -1 when none
};
ClockPlan MakeClockPlan(const ClockPlanRules& rules);

// The sweep from start while not above end, as the task walks it.
std::vector<double> ClockSweep(double startHz, double endHz, const ClockPlanRules& rules);
