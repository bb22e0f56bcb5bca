/*
 * Checks how calibration results are stored and owned. A series keeps copies of the points added
 * to it, a point's status word alone decides whether it counts as skipped or failed, and the slots
 * hold one array of series for each task kind. An array must be allocated before series are added,
 * and its kind cannot be allocated again until the slots are freed.
 */
#include "calibration/engine/CalDataSeries.h"
#include "calibration/engine/CalSeriesSlots.h"
#include "core/Tchar_exception.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Counts its deletions, so a test sees every series freed exactly once.
class CountedSeries : public CCalDataSeries
{
public:
    explicit CountedSeries(int& deleted) : m_deleted(deleted) {}
    // Series are deleted through their base class, so the count rises only because that destructor
    // is virtual.
    ~CountedSeries() override { ++m_deleted; }

private:
    // A reference to the test's counter, which must therefore outlive every series.
    int& m_deleted;
};

// A result of "(none)" means that the allocation succeeded, so the call also occupies the slot.
std::string MessageOf(CCalSeriesSlots& slots, std::int32_t kind)
{
    try {
        slots.AllocCalDataSeriesArray(kind);
    } catch (const Tchar_exception& e) {
        return e.Message();
    }
    return "(none)";
}

} // namespace

TEST(CalDataSeries, NewSeriesIsEmptyAndAddCopiesThePoint)
{
    CCalDataSeries series;
    EXPECT_TRUE(series.m_points.empty());
    EXPECT_EQ(series.m_channel, 0);
    // The OR is zero only if all four fields are zero.
    EXPECT_EQ(series.m_acMethod | series.m_taskWordA | series.m_taskWordB | series.m_taskWordC, 0);

    CCalDataPoint point;
    point.frequency = 1e6;
    point.values[10] = 42.0;
    point.taskIntegerB = -7;
    point.status = CCalDataPoint::kPass | CCalDataPoint::kMarkReadingOutOfRange;
    // Add returns the index of the new point. The point is then changed and added again, which
    // must not alter the stored first one.
    EXPECT_EQ(series.Add(point), 0);
    point.frequency = 2e6;
    EXPECT_EQ(series.Add(point), 1);
    ASSERT_EQ(series.m_points.size(), 2u);
    // The stored element is a byte copy of the record.
    point.frequency = 1e6;
    EXPECT_EQ(std::memcmp(&series.m_points[0], &point, sizeof point), 0);
    EXPECT_EQ(series.m_points[1].frequency, 2e6);
}

TEST(CalDataSeries, ResultCodeIsTheLowHalfOfTheStatus)
{
    struct Case
    {
        // Only the low 16 bits hold the result: 0x40003 has 3 there and is skipped, while 0x80000
        // has 0 there and fails although a mark is set.
        std::uint32_t status;
        bool skipped, failed;
    } const cases[] = {
        {0x00000, false, true},
        {0x00001, false, false},
        {0x00002, false, false}, // a warning still passes
        {CCalDataPoint::kSkippedStatus, true, false},
        {0x00003 | (1u << 18), true, false}, // out of bandwidth: skipped, not passed
        {0x80000, false, true},              // marks alone leave a FAIL
    };
    for (const Case& c : cases) {
        CCalDataPoint p;
        p.status = c.status;
        p.measured = 1e300; // values have no say in the verdict
        EXPECT_EQ(p.IsSkipped(), c.skipped) << std::hex << c.status;
        EXPECT_EQ(p.IsFailed(), c.failed) << std::hex << c.status;
    }
    EXPECT_EQ(CCalDataPoint::kSkippedStatus, 0x10003u);
}

TEST(CalSeriesSlots, EachKindIsAllocatedOnce)
{
    CCalSeriesSlots slots;
    EXPECT_EQ(slots.Slot(7), nullptr);
    CCalDataSeriesArray& array = slots.AllocCalDataSeriesArray(7);
    EXPECT_EQ(slots.Slot(7), &array);
    EXPECT_TRUE(array.empty());
    EXPECT_EQ(MessageOf(slots, 7), "Data series already in use.");
    // The refused second allocation must leave the first array in place, at the same address.
    EXPECT_EQ(slots.Slot(7), &array);
    // Kinds 0 and 30 are the ends of the valid range. Outside it, allocating throws, while Slot
    // merely returns null.
    EXPECT_EQ(MessageOf(slots, 0), "(none)");
    EXPECT_EQ(MessageOf(slots, 30), "(none)");
    EXPECT_EQ(MessageOf(slots, 31), "Unexpected mode");
    EXPECT_EQ(MessageOf(slots, -1), "Unexpected mode");
    EXPECT_EQ(slots.Slot(31), nullptr);
    EXPECT_EQ(slots.Slot(-1), nullptr);
}

TEST(CalSeriesSlots, PartlyFilledArraysFreeEverySeriesOnce)
{
    // Declared outside the block because the series still write to it while the slots are being
    // destroyed.
    int deleted = 0;
    {
        CCalSeriesSlots slots;
        CCalDataSeriesArray& a = slots.AllocCalDataSeriesArray(1);
        a.Add(std::make_unique<CountedSeries>(deleted));
        a.Add(std::make_unique<CountedSeries>(deleted));
        slots.AllocCalDataSeriesArray(5); // allocated, nothing stored yet
        CCalDataSeriesArray& b = slots.AllocCalDataSeriesArray(30);
        EXPECT_EQ(b.Add(std::make_unique<CountedSeries>(deleted)), 0);
        ASSERT_EQ(a.Items().size(), 2u);
        // Items gives pointers to the very objects that indexing returns by reference.
        EXPECT_EQ(&a[1], a.Items()[1]);

        // Ends the life of the arrays, so a and b must not be used after this; the test asks Slot
        // instead. Two series from kind 1 and one from kind 30 make three deletions, and the empty
        // array adds none.
        slots.FreeAll();
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(slots.Slot(1), nullptr);
        // A freed slot takes a new array, and the owner's end frees it too.
        slots.AllocCalDataSeriesArray(1).Add(std::make_unique<CountedSeries>(deleted));
    }
    // The fourth deletion comes from the destructor of the slots at the end of the block.
    EXPECT_EQ(deleted, 4);
}
