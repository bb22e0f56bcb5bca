#include "calibration/engine/AcquisitionSetup.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"

#include <gtest/gtest.h>

TEST(AcquisitionSetup, FirstScaleNotBelow)
{
    const CArrayIdValue<double> table = {{0, 1e-6}, {1, 2e-6}, {2, 5e-6}};
    struct Case
    {
        double wanted;
        int item;
    } const cases[] = {{0.0, 0}, {1e-6, 0}, {1.5e-6, 1}, {5e-6, 2}, {5.1e-6, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(FirstScaleNotBelow(table, c.wanted), c.item) << c.wanted;
    }
    EXPECT_EQ(FirstScaleNotBelow({}, 1.0), -1);
}

TEST(AcquisitionSetup, HorizontalScaleFromTheTimeTable)
{
    CGlobal& global = CGlobal::Instance();
    global.BuildValueTables();
    CConfig& config = CConfig::Instance();
    // 16384 samples at 1 GS/s over ten divisions: 1.6384 us per division, so 2 us.
    SetHorizontalScale(16384 / (1e9 * 10));
    ASSERT_GE(config.HorzScaleListItem, 0);
    EXPECT_EQ(config.SecondsPerDivision, 2e-6);
    EXPECT_EQ(global.TimeDivTable[static_cast<std::size_t>(config.HorzScaleListItem)].m_value, 2e-6);

    const int before = config.HorzScaleListItem;
    try {
        SetHorizontalScale(global.TimeDivTable.back().m_value * 2);
        ADD_FAILURE() << "beyond the table";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "No fitting horizontal scale detected.");
    }
    EXPECT_EQ(config.HorzScaleListItem, before);
}
