/*
 * Walks clock frequencies upward from a lower limit, including the upper one if it is hit, to
 * count them for a plan or list them for a sweep. Both use one walk, so equal limits and rules
 * give matching results.
 */
#include "calibration/engine/ClockPlan.h"

namespace {

// A sweep that cannot grow (a lower limit of 0 Hz and no step) has one frequency.
constexpr int kMaxFrequencies = 100000;

template <class Visit> void Walk(double startHz, double endHz, const ClockPlanRules& rules, Visit visit)
{
    double f = startHz;
    for (int index = 0; f <= endHz && index < kMaxFrequencies; ++index) {
        visit(f);
        const double next = NextClockFrequency(f, index, rules);
        // Doubling 0 Hz gives 0 again, so without this stop the same frequency would be visited up
        // to the cap.
        if (!(next > f))
            break;
        f = next;
    }
}

} // namespace

double NextClockFrequency(double f, int stepIndex, const ClockPlanRules& rules)
{
    if (rules.customStep && rules.stepHz > 0.0)
        return f + rules.stepHz;
    // From 1 Hz, index 0 gives 2, index 1 gives 5 and index 2 gives 10.
    return f * (stepIndex % 3 == 1 ? 2.5 : 2.0);
}

ClockPlan MakeClockPlan(const ClockPlanRules& rules)
{
    ClockPlan plan;
    Walk(rules.lowerHz, rules.upperHz, rules, [&](double f) {
        ++plan.count;
        plan.endHz = f;
    });
    Walk(rules.lower50OhmAcHz, rules.upperHz, rules, [&](double) { ++plan.count50OhmAc; });
    return plan;
}

std::vector<double> ClockSweep(double startHz, double endHz, const ClockPlanRules& rules)
{
    std::vector<double> sweep;
    Walk(startHz, endHz, rules, [&](double f) { sweep.push_back(f); });
    return sweep;
}
