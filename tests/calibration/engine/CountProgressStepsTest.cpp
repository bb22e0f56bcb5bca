// The progress steps of the channel-level tasks, against counts worked by hand, and what a
// task's progress looks like on the sheet of a real run.
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/wizard/CalTaskKind.h"

#include <gtest/gtest.h>

namespace {

// Two channels, couplings DC (2) and AC (1), 50 ohm (2) with three ranges and 1 MOhm (1) with
// two: five ranges per channel and coupling.
ProgressStepFacts Facts(bool dc, bool offsetCalibration, bool zeroLevel, bool acVerification)
{
    ProgressStepFacts f;
    f.dcCoupling = dc;
    f.offsetCalibration = offsetCalibration;
    f.zeroLevelCheck = zeroLevel;
    f.acVerification = acVerification;
    f.channelCount = 2;
    f.couplings = dc ? std::vector<std::int32_t>{2, 1} : std::vector<std::int32_t>{2, 1, 4};
    f.impedances = {2, 1};
    f.rangesAt = [](std::int32_t impedance) {
        return impedance == 2 ? std::vector<std::int32_t>{10, 12, 14} : std::vector<std::int32_t>{12, 14};
    };
    return f;
}

TEST(CountProgressSteps, HandWorkedCounts)
{
    // A: DC model with offset calibration (4 steps per calibrated range), no zero-level check,
    // no AC verification. B: DC model without offset calibration (3), zero-level check, AC
    // verification. C: no DC coupling (3 with the zero-level check), AC and ground count.
    const ProgressStepFacts A = Facts(true, true, false, false);
    const ProgressStepFacts B = Facts(true, false, true, true);
    const ProgressStepFacts C = Facts(false, false, true, false);
    struct Case
    {
        const char* what;
        const ProgressStepFacts* facts;
        std::int32_t kind;
        int expected;
    } const cases[] = {
        {"A verify: DC only, 3 a range", &A, CAL_TASK_VERIFY_CALIBRATION, 2 * 5 * 3},
        {"A calibrate: DC only, 4 + 3", &A, CAL_TASK_CALIBRATE_CHANNELS, 2 * 5 * 7},
        {"A input offset: both couplings, 1", &A, CAL_TASK_INPUT_OFFSET, 2 * 2 * 5},
        {"A null offset: both couplings, 4", &A, CAL_TASK_NULL_OFFSET_DES, 2 * 2 * 5 * 4},
        {"A unipolar: DC only, 2", &A, CAL_TASK_UNIPOLAR_POSITION, 2 * 5 * 2},
        {"A impedance: DC only, 1", &A, CAL_TASK_IMPEDANCE, 2 * 5},
        {"A frequency response: none", &A, CAL_TASK_FREQUENCY_RESPONSE, 0},
        {"B verify: DC 3, AC 1 + 1", &B, CAL_TASK_VERIFY_CALIBRATION_DES, 2 * (5 * 3 + 5 * 2)},
        {"B calibrate: DC 3 + 3, AC 3 + 2", &B, CAL_TASK_CALIBRATE_CHANNELS, 2 * (5 * 6 + 5 * 5)},
        {"B null offset: 3", &B, CAL_TASK_NULL_OFFSET, 2 * 2 * 5 * 3},
        {"C calibrate: AC 3 + 2, ground 3 + 3", &C, CAL_TASK_CALIBRATE_CHANNELS_DES, 2 * (5 * 5 + 5 * 6)},
        {"C verify: AC 1 + 1, ground 3", &C, CAL_TASK_VERIFY_CALIBRATION, 2 * (5 * 2 + 5 * 3)},
        {"C cross-talk: AC and ground, 1", &C, CAL_TASK_CROSS_TALK, 2 * 2 * 5},
    };
    for (const Case& c : cases) {
        CCalRunContext context;
        context.currentKind = c.kind;
        EXPECT_EQ(CountProgressSteps(context, *c.facts), c.expected) << c.what;
    }
}

TEST(CountProgressSteps, OnlyTheSelectionCounts)
{
    const ProgressStepFacts A = Facts(true, true, false, false);
    const ProgressStepFacts B = Facts(true, false, true, true);
    const ProgressStepFacts C = Facts(false, false, true, false);
    CCalRunContext context;
    context.currentKind = CAL_TASK_CALIBRATE_CHANNELS;
    context.allChannels = context.allImpedances = context.allInputRanges = 0;
    context.selectedChannel = 1;
    context.selectedImpedance = 1;
    context.selectedInputRange = 14;
    EXPECT_EQ(CountProgressSteps(context, A), 7);
    context.selectedInputRange = 10; // not a 1 MOhm range
    EXPECT_EQ(CountProgressSteps(context, A), 0);

    // The coupling selection: the offsets and, with AC verification, the verification honour
    // it; a model without DC counts its other couplings whatever is selected.
    CCalRunContext all;
    all.allCouplings = 0;
    all.selectedCoupling = 1;
    all.currentKind = CAL_TASK_INPUT_OFFSET;
    EXPECT_EQ(CountProgressSteps(all, B), 2 * 5);
    all.currentKind = CAL_TASK_VERIFY_CALIBRATION;
    all.selectedCoupling = 2;
    EXPECT_EQ(CountProgressSteps(all, B), 2 * 5 * 3);
    EXPECT_EQ(CountProgressSteps(all, C), 2 * (5 * 2 + 5 * 3));
}

} // namespace
