/*
 * Checks the chart control CScopeCtrl through its images and its ring of samples. AppendPoint
 * stores a value in the ring and draws a segment into the plot image, while the limit lines go to
 * a separate grid image and Composed joins the two. The ring holds one sample for every 4 pixels
 * of plot width in the sizes used here, so a resize changes how many samples fit and replays those
 * that are kept. The fixture therefore fixes the plot size first, and its helpers search for
 * colours by pixel column and row.
 */
#include "plugins/Voltwatch/ScopeCtrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel::test {
namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255);

// A chart whose plot is exactly `plotWidth` pixels wide and 100 rows high (range -16..16).
class ScopeCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The left margin is known once the chart exists, so it is created at a provisional width
        // and then resized to left margin + 400 + 10 on the right. The assert stops the test if
        // the margins no longer add up.
        chart.Create(QRect(0, 0, 300, 135), nullptr);
        const int left = chart.PlotRect().left();
        chart.resize(left + plotWidth + 10, 135);
        ASSERT_EQ(chart.PlotRect().right() - chart.PlotRect().left(), plotWidth);
    }

    // True when some pixel of the plot image in columns x0..x1 and rows y0..y1 has the colour.
    bool Has(int x0, int x1, int y0, int y1, QRgb color) const
    {
        // Both ends of each range are included and are clipped to the image, so callers may pass
        // the whole widget's size. The mask leaves alpha out of the comparison.
        const QImage& image = chart.PlotImage();
        for (int y = std::max(y0, 0); y <= std::min(y1, image.height() - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                    return true;
        return false;
    }
    bool NewestSegment() const
    {
        // At 4 pixels a sample the newest segment lies in the last few columns; any row counts, so
        // this tells that a line was drawn, not where.
        const int r = chart.PlotRect().right();
        return Has(r - 6, r - 2, 0, chart.height() - 1, kWhite);
    }
    bool GridRowHas(int y, QRgb color) const
    {
        const QImage& image = chart.GridImage();
        const QRect plot = chart.PlotRect();
        // Leaves out the plot's first and last columns, so a colour found there doesn't count as a
        // level line.
        for (int x = plot.left() + 1; x < plot.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                return true;
        return false;
    }

    static constexpr int plotWidth = 400;
    CScopeCtrl chart;
};

TEST_F(ScopeCtrlTest, FirstPointsDrawNoLineAndTheRingWrapsAtItsSize)
{
    // 400 pixels at 4 a sample. AppendPoint returns the value before the new one, or 0 when there
    // is none.
    EXPECT_EQ(chart.RingSize(), 100u);
    EXPECT_EQ(chart.AppendPoint(1.0), 0.0);
    EXPECT_FALSE(NewestSegment());
    EXPECT_EQ(chart.AppendPoint(2.0), 1.0);
    EXPECT_TRUE(NewestSegment());
    // The segment ends on the row of its value.
    const int r = chart.PlotRect().right();
    EXPECT_TRUE(Has(r - 2, r - 2, chart.RowOf(2.0), chart.RowOf(2.0), kWhite));
    EXPECT_EQ(chart.RowOf(-16.0), chart.PlotRect().bottom());
    EXPECT_EQ(chart.RowOf(16.0), chart.PlotRect().bottom() - 100);

    // The 100th value fills the last slot, and the index returns to 0 at once. Value 101 then
    // overwrites the 1 in slot 0, which leaves 2 as the oldest.
    for (int i = 3; i <= 100; ++i)
        chart.AppendPoint(i);
    EXPECT_TRUE(chart.Wrapped());
    EXPECT_EQ(chart.WriteIndex(), 0u);
    chart.AppendPoint(101.0);
    const std::vector<double> samples = chart.Samples();
    ASSERT_EQ(samples.size(), 100u);
    EXPECT_EQ(samples.front(), 2.0);
    EXPECT_EQ(samples.back(), 101.0);

    chart.Reset();
    EXPECT_TRUE(chart.Samples().empty());
    EXPECT_FALSE(Has(0, chart.width(), 0, chart.height(), kWhite));
    // After Reset a single point again has no predecessor to be joined to.
    chart.AppendPoint(1.0);
    EXPECT_FALSE(NewestSegment());
}

TEST_F(ScopeCtrlTest, ResizingKeepsTheNewestSamplesThatFit)
{
    // 60 values in a ring of 100, so it hasn't wrapped yet. Shrinking to 50 drops values 1 to 10
    // and leaves the ring exactly full, which counts as wrapped.
    for (int i = 1; i <= 60; ++i)
        chart.AppendPoint(i % 16);
    const int left = chart.PlotRect().left();
    chart.resize(left + 200 + 10, 135); // 50 samples
    EXPECT_EQ(chart.RingSize(), 50u);
    EXPECT_TRUE(chart.Wrapped());
    std::vector<double> expected;
    for (int i = 11; i <= 60; ++i)
        expected.push_back(i % 16);
    EXPECT_EQ(chart.Samples(), expected);
    // The replay drew them (the wrapped replay leaves out the oldest).
    EXPECT_TRUE(NewestSegment());

    // Growing back can't restore what was dropped: the 50 samples stay in order at the start of a
    // ring of 200.
    chart.resize(left + 800 + 10, 135);
    EXPECT_EQ(chart.RingSize(), 200u);
    EXPECT_FALSE(chart.Wrapped());
    EXPECT_EQ(chart.WriteIndex(), 50u);
    EXPECT_EQ(chart.Samples(), expected);
}

TEST_F(ScopeCtrlTest, OffScaleValuesStayInsideThePlotAndAZeroRangeIsSafe)
{
    const QRect plot = chart.PlotRect();
    // 1e300 and infinity don't fit an int, so they must be bounded before a row number is made
    // from them. The 0.0 before each value starts the segment on the scale.
    for (const double v : {100.0, -100.0, 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(v);
        chart.AppendPoint(0.0);
        chart.AppendPoint(v);
        EXPECT_TRUE(NewestSegment());
        EXPECT_FALSE(Has(0, chart.width(), 0, plot.top() - 1, kWhite));
        EXPECT_FALSE(Has(0, chart.width(), plot.bottom() + 1, chart.height(), kWhite));
        EXPECT_GE(chart.RowOf(v), 0);
        EXPECT_LT(chart.RowOf(v), chart.height());
    }
    // Low equal to high makes the span zero, so scaling would divide by it; the values lie on,
    // above and below that point.
    chart.SetRange(5.0, 5.0, 2);
    for (const double v : {5.0, 6.0, 4.0}) {
        chart.AppendPoint(v);
        EXPECT_GE(chart.RowOf(v), 0);
        EXPECT_LT(chart.RowOf(v), chart.height());
    }
}

TEST_F(ScopeCtrlTest, LevelsOnOrOutsideTheLimitsOrNotOrderedDrawNone)
{
    const QRgb yellow = qRgb(255, 255, 0), red = qRgb(255, 0, 0);
    struct Case
    {
        double low, high;
        bool lowLine, highLine;
    };
    // A line needs low below high and a level strictly inside -16..16. With -20 and 4 the pair is
    // in order, so 4 still gets its line while -20 gets none.
    const Case cases[] = {
        {-8.0, 8.0, true, true},   {-16.0, 16.0, false, false}, {-20.0, 4.0, false, true},
        {8.0, -8.0, false, false}, {3.0, 3.0, false, false},
    };
    for (const bool error : {false, true}) {
        const QRgb color = error ? red : yellow;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (error ? "error " : "warning ") << c.low << " " << c.high);
            // The pair not being tested is set to 0 and 0, which draws nothing because the two are
            // equal.
            chart.SetWarningLevels(error ? 0.0 : c.low, error ? 0.0 : c.high);
            chart.SetErrorLevels(error ? c.low : 0.0, error ? c.high : 0.0);
            EXPECT_EQ(GridRowHas(chart.RowOf(c.low), color), c.lowLine);
            EXPECT_EQ(GridRowHas(chart.RowOf(c.high), color), c.highLine);
            EXPECT_FALSE(GridRowHas(chart.RowOf(c.low), error ? yellow : red));
        }
    }
}

TEST_F(ScopeCtrlTest, SetRangeRelabelsAndReplaysOnTheNewScale)
{
    chart.SetPlotColor(kWhite);
    chart.AppendPoint(0.0);
    chart.AppendPoint(8.0);
    const int r = chart.PlotRect().right();
    const int oldRow = chart.RowOf(8.0);
    // A deep copy, so the later redraw of the grid can't change it.
    const QImage before = chart.GridImage().copy();
    chart.SetRange(-8.0, 12.0, 1);
    // On a linear scale of 100 rows, 8 moves from 24/32, or 75 rows up, to 16/20, or 80 rows up.
    // The old row must be empty, which shows that the trace was redrawn and not added to.
    const int newRow = chart.RowOf(8.0);
    EXPECT_NE(oldRow, newRow);
    EXPECT_TRUE(Has(r - 2, r - 2, newRow, newRow, kWhite));
    EXPECT_FALSE(Has(r - 2, r - 2, oldRow, oldRow, kWhite));
    EXPECT_NE(chart.GridImage(), before);
    // The painted picture is the grid with the trace ORed onto it.
    const QImage shown = chart.Composed();
    EXPECT_EQ(shown.pixel(r - 2, newRow) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shown.pixel(chart.PlotRect().left(), chart.PlotRect().top()) & 0xFFFFFF,
              chart.GridImage().pixel(chart.PlotRect().left(), chart.PlotRect().top()) & 0xFFFFFF);
}

} // namespace
} // namespace korvel::test
