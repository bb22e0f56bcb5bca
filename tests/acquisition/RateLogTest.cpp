/*
 * Checks the rate log: the axis ranges computed from a series of time and rate points, the chart
 * drawn from such a series, the base name of the output and the text table. WriteRateLog puts the
 * table in a .txt and the chart in a .png under one base path. The tests write into a temporary
 * home and look at the files that result.
 */
#include "acquisition/RateLog.h"

#include "core/Chart.h"
#include "core/ChartSeries.h"
#include "core/Global.h"
#include "resources/StringIds.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QImage>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

namespace korvel::test {
namespace {

CChartSeries Series(std::initializer_list<CChartPoint> points)
{
    CChartSeries s;
    s.m_points.assign(points.begin(), points.end());
    return s;
}

// The longest time picks the time unit: 7200 s become hours, 7200 / 3600 = 2.0. The rate axis gets
// a tenth of the spread on either side, so 500..900 becomes 460..940, and then goes out to whole
// units: 2..2.5 GB/s widens to 1.95..2.55 and ends at 1..3.
TEST(RateLog, AxesByTheLongestTimeAndTheHighestRate)
{
    struct Case
    {
        CChartSeries series;
        std::uint32_t xTitle;
        double xFactor, xMax, xStep;
        std::uint32_t yUnit;
        double yMin, yMax;
    };
    const Case cases[] = {
        // 90 s: minutes, m = 1.5, step 0.2, axis 0..1.6; rates 100..300 MB/s with 20 MB/s margins.
        {Series({{0.25, 100e6}, {90.0, 300e6}}), sid::RateTimeMinutes, 1.0 / 60, 1.6, 0.2,
         sid::RateUnitMegabytes, 80e6, 320e6},
        // Under 1.1 s: tenths up to the whole second.
        {Series({{0.3, 2e9}, {0.9, 2.5e9}}), sid::RateTimeSeconds, 1.0, 1.0, 0.1, sid::RateUnitGigabytes, 1e9,
         3e9},
        {Series({{5.0, 500}, {7200.0, 900}}), sid::RateTimeHours, 1.0 / 3600, 2.0, 0.2, sid::RateUnitBytes,
         460, 940},
        {Series({{30.0, 5e3}}), sid::RateTimeSeconds, 1.0, 30.0, 5.0, sid::RateUnitKilobytes, 5e3, 6e3},
    };
    for (const Case& c : cases) {
        const CRateLog::Ranges r = CRateLog::ComputeRanges(c.series);
        EXPECT_EQ(r.xTitleId, c.xTitle) << c.xMax;
        EXPECT_DOUBLE_EQ(r.xFactor, c.xFactor) << c.xMax;
        EXPECT_NEAR(r.xMax, c.xMax, 1e-9) << c.xMax;
        EXPECT_NEAR(r.xStep, c.xStep, 1e-12) << c.xMax;
        EXPECT_EQ(r.yUnitId, c.yUnit) << c.xMax;
        // Rates run from hundreds to billions, so the tolerance is scaled by the highest value.
        EXPECT_NEAR(r.yMin, c.yMin, c.yMax * 1e-12) << c.xMax;
        EXPECT_NEAR(r.yMax, c.yMax, c.yMax * 1e-12) << c.xMax;
        EXPECT_NEAR(r.yStep, (c.yMax - c.yMin) / 10, c.yMax * 1e-12) << c.xMax;
    }
}

TEST(RateLog, AFlatSeriesOnAWholeUnitStillHasAnAxisAndRenders)
{
    TempHome home;
    const CChartSeries flat = Series({{0.25, 200e6}, {0.5, 200e6}, {0.75, 200e6}});
    const CRateLog::Ranges r = CRateLog::ComputeRanges(flat);
    EXPECT_DOUBLE_EQ(r.yMin, 200e6);
    // Lowest and highest rate are equal, so there is no margin to add. The top moves up one whole
    // unit to 201 MB/s, or the step, a tenth of the range, would be 0.
    EXPECT_DOUBLE_EQ(r.yMax, 201e6);
    EXPECT_GT(r.yStep, 0);
    const auto png = home.Root() / "flat.png";
    EXPECT_TRUE(CRateLog::WriteRateChart(png, flat, 1 << 20, "KV113", false, true));
    EXPECT_FALSE(QImage(QString::fromStdString(png.string())).isNull());
}

TEST(RateLog, TheChartRefusesAStepThatWouldNeverEndItsTicks)
{
    CGlobal::Instance(); // built before the capture, it leaves the capture's hook in place
    LogCapture log;
    TempHome home;
    CChartSeries series = Series({{1, 1}});
    CChartSeries* const all[] = {&series};
    // NaN is neither below, above nor equal to 0, so a check for step <= 0 alone would let it
    // through to the ticks.
    for (const double step : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        CChart chart;
        chart.m_yMin = 5;
        chart.m_yMax = 5;
        chart.m_yStep = step;
        EXPECT_EQ(chart.RenderToPng(home.Root() / "c.png", all), 0) << step;
    }
    EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::StartsWith("[1095] Chart axes out of range")));
}

TEST(RateLog, BaseNameJoinsTheSystemAndEveryBoardsSerialSafely)
{
    EXPECT_EQ(CRateLog::BaseName("/home/u/Benchmark", "KV113", {"101234", "101235"}, "2026.12.27_06.30.00"),
              std::filesystem::path("/home/u/Benchmark/KV113_101234_101235_2026.12.27_06.30.00"));
    // Separators are taken out, "A/B" to "AB" and "../x" to ".x", so a serial cannot lead out of
    // the folder.
    EXPECT_EQ(CRateLog::BaseName("/b/", "A/B", {"../x"}, "t"), std::filesystem::path("/b/AB_.x_t"));
}

TEST(RateLog, TheTableHasItsHeadingsAndOneLinePerPoint)
{
    TempHome home;
    const auto base = home.Root() / "rates";
    ASSERT_TRUE(CRateLog::WriteRateLog(base, Series({{0.25, 123456789}, {12.5, 1.5e9}}), 1 << 20, "KV113",
                                       false, false));
    std::ifstream in(base.string() + ".txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Times have three decimals and are padded to 19 characters before the tab; rates have up to
    // four significant digits, so 123456789 is written as 1.235e+08.
    EXPECT_EQ(text, "Time sec           \tBytes per sec\r\n"
                    "--------           \t-------------\r\n"
                    "0.250              \t1.235e+08\r\n"
                    "12.500             \t1.5e+09\r\n"
                    "\r\n\r\n");
    EXPECT_TRUE(std::filesystem::exists(base.string() + ".png"));
}

TEST(RateLog, AnEmptySeriesWritesNothing)
{
    TempHome home;
    const auto base = home.Root() / "none";
    // Having no points is not an error: the result is true although no file appears.
    EXPECT_TRUE(CRateLog::WriteRateLog(base, CChartSeries{}, 4096, "KV113", false, false));
    EXPECT_FALSE(std::filesystem::exists(base.string() + ".txt"));
    EXPECT_FALSE(std::filesystem::exists(base.string() + ".png"));
}

TEST(RateLog, ATableThatCannotBeWrittenIsLoggedAndTheChartStillComes)
{
    TempHome home;
    LogCapture log;
    const auto base = home.Root() / "blocked";
    // A directory with the table's name makes opening the file for writing fail. The false result
    // then means that one part failed, not that nothing was written.
    std::filesystem::create_directories(base.string() + ".txt");
    EXPECT_FALSE(
        CRateLog::WriteRateLog(base, Series({{0.25, 2e6}, {0.5, 3e6}}), 4096, "KV113", false, false));
    EXPECT_THAT(log.Lines(),
                ::testing::Contains(::testing::StartsWith("[1423] Write text report failed - ")));
    EXPECT_TRUE(std::filesystem::exists(base.string() + ".png"));
}

} // namespace
} // namespace korvel::test
