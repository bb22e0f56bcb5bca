/*
 * Checks the task kinds 0 to 30: their names, their bits in a 32-bit selection mask and the order
 * in which a configuration walks them. The name and mask functions take plain integers, so values
 * that are no kind are passed as well. The order tests change TaskOrder in a local CCalConfig,
 * then read it back by position or as the list of kinds that a mask selects.
 */
#include "calibration/wizard/CalTaskKind.h"

#include "calibration/wizard/CalConfig.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(CalTaskKindTest, NamesComeFromTheStringTableAndOtherValuesHaveNone)
{
    EXPECT_EQ(GetCalTaskName(CAL_TASK_VERIFY_CALIBRATION), "Verify calibration");
    EXPECT_EQ(GetCalTaskName(CAL_TASK_FREQUENCY_RESPONSE), "Measure frequency response");
    EXPECT_EQ(GetCalTaskName(CAL_TASK_IMPEDANCE), "Measure impedance");
    EXPECT_EQ(GetCalTaskName(CAL_TASK_PLL_EXT_CLOCK), "Verify PLL external clock");
    EXPECT_EQ(GetCalTaskName(CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND),
              "Measure frequency response dual edge sampling wideband");
    EXPECT_EQ(GetCalTaskName(29), "2 GS/s Acquisition Test");
    EXPECT_EQ(GetCalTaskName(30), "Measure cross-talk");
    EXPECT_EQ(GetCalTaskName(31), "");
    EXPECT_EQ(GetCalTaskName(-1), "");
    for (std::int32_t kind = 0; kind < kCalTaskCount; ++kind)
        EXPECT_FALSE(GetCalTaskName(kind).empty()) << kind;
}

TEST(CalTaskKindTest, OnlyKindsZeroToThirtyHaveABit)
{
    EXPECT_TRUE(IsCalTaskSelected(0x40000000u, 30));
    EXPECT_TRUE(IsCalTaskSelected(1u, 0));
    // With every mask bit set, a shift count that wrapped round (32 to bit 0, 40 to bit 8) would
    // wrongly report a selected task.
    for (const std::int32_t noKind : {-1, 31, 32, 40, -2147483647 - 1})
        EXPECT_FALSE(IsCalTaskSelected(0xFFFFFFFFu, noKind)) << noKind;
    EXPECT_EQ(CalTaskBit(31), 0u);
    EXPECT_EQ(CountCalTasks(0xFFFFFFFFu), 31);
    EXPECT_EQ(CountCalTasks(0x80000022u), CountCalTasks(0x00000022u));
    EXPECT_EQ(kCalTasksFilterBank, 0x1E018084u);
    EXPECT_EQ(kCalTasksPowerSensor, 0x0C000004u);
    EXPECT_EQ(kCalTasksFastClockSource | kCalTasksSlowClockSource | kCalTasksPllReferenceSource, 0x00060E00u);
}

TEST(CalTaskKindTest, TaskOrderDefaultsAndPositionsOutsideTheOrderGiveKindZero)
{
    CCalConfig c;
    const std::vector<std::int32_t> order = {0,  1,  5,  6,  2,  7,  3,  4,  8,  9,  10, 11, 12, 13, 14, 15,
                                             16, 17, 18, 20, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    EXPECT_EQ(c.TaskOrder, order);
    EXPECT_EQ(c.GetTaskOrderItem(19), 20);
    EXPECT_EQ(c.GetTaskOrderItem(20), 19);
    // Position 0 now holds 7, so the zeros expected below must come from the range check and not
    // from an index clamped to 0.
    c.TaskOrder[0] = 7;
    EXPECT_EQ(c.GetTaskOrderItem(31), 0);
    EXPECT_EQ(c.GetTaskOrderItem(-1), 0);
    c.SetDefaultTaskOrder();
    EXPECT_EQ(c.TaskOrder, order);
}

// The walk takes the kinds in task order; stored values that are no kind are never selected,
// and bit 31 changes nothing.
TEST(CalTaskKindTest, SelectedTasksFollowTheOrderAndSkipWhatIsNoKind)
{
    CCalConfig c;
    const std::uint32_t mask = CalTaskBit(19) | CalTaskBit(20) | CalTaskBit(2) | CalTaskBit(5);
    // Kinds 5, 2, 20 and 19 stand at positions 2, 4, 19 and 20 of the default order.
    EXPECT_EQ(c.GetSelectedTasks(mask), (std::vector<std::int32_t>{5, 2, 20, 19}));
    EXPECT_EQ(c.GetSelectedTasks(mask | 0x80000000u), c.GetSelectedTasks(mask));
    c.TaskOrder[0] = -1;
    c.TaskOrder[1] = 31;
    c.TaskOrder[2] = 40;
    EXPECT_EQ(c.GetSelectedTasks(0xFFFFFFFFu).size(), 28u);
    // Position 3 held kind 6, and position 4 still holds 2. Kind 5 is missing from the result
    // because 40 replaced it at position 2.
    c.TaskOrder[3] = 2; // a kind stored twice is met twice
    EXPECT_EQ(c.GetSelectedTasks(mask), (std::vector<std::int32_t>{2, 2, 20, 19}));
}

} // namespace
