#include "tests/display/CanvasFixture.h"

#include "core/MathChannelConfig.h"
#include "kvx/Electrical.h"

#include <numbers>

using namespace canvas_test;

namespace {

constexpr platform::COLORREF kMathColor = 0x0000FF; // red

class CanvasMathTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        CConfig& c = CConfig::Instance();
        c.MathChannelCount = 1;
        CMathChannelConfig& m = c.MathChannels[0];
        m.Disabled = false;
        m.Color = kMathColor;
        m.LineStyle = CDisplaySettings::StyleLines;
        m.VoltsPerDivision = 0.5;
        m.VerticalPosFraction = 0.5;
        m.SpectrumViewVerticalPosFraction = 0.25;
        m.VerticalOffset_volts = 0.0;
        m.VerticalOffset_db = 0.0;
        m.DbPerDivision = 20.0;
        m.InputRangeId = static_cast<std::int32_t>(kvx::input_range_t::pm_4V);
        m.OperationId = 0; // X + Y of channels A and B
        m.Term1Id = 0;
        m.Term2Id = 1;
        ASSERT_EQ(canvas.Initialize(), 1);
    }
    void TearDown() override
    {
        canvas.Shutdown();
        CanvasTest::TearDown();
    }
};

} // namespace

// The canvas draws X + Y after the board traces, in the math channel's colour on the rows its
// codes give, one row for a constant sum with lines, three with wide lines.
TEST_F(CanvasMathTest, SumTraceInItsColourPerLineStyle)
{
    const std::uint16_t codeA = 40000;
    const std::uint16_t codeB = 36000;
    auto b = MakeBuffer(2, 8192, 1, 1e6, [&](int c, int, std::uint32_t) { return c == 0 ? codeA : codeB; });
    // The sum in volts (2 V range), stored on the math channel's 8 V range, shown back in volts.
    const double sum = (codeA - 32767.5) / 65535.5 * 2.0 + (codeB - 32767.5) / 65535.5 * 2.0;
    const auto code = static_cast<std::int64_t>(32767.5 + 65535.5 * sum / 8.0);
    const double shown = (static_cast<double>(code) - 32767.5) / 65535.5 * 8.0;
    const CCanvas::Layout L = Layout();
    const int row =
        L.plotTop + static_cast<int>(L.plotHeight * 0.5) - static_cast<int>(L.division / 0.5 * shown);
    for (const auto& [style, rows] :
         {std::pair{CDisplaySettings::StyleLines, std::vector<int>{row}},
          std::pair{CDisplaySettings::StyleWideLines, std::vector<int>{row - 1, row, row + 1}}}) {
        SCOPED_TRACE(style);
        CConfig::Instance().MathChannels[0].LineStyle = style;
        Draw({b.get()});
        const QImage image = Frame();
        for (int x = L.plotLeft + 20; x < L.plotRight - 20; x += 97)
            EXPECT_EQ(ColourRows(image, L, x, kMathColor), rows) << x;
    }
}

// In the spectrum view the canvas draws the spectrum of X + Y: both sines peak at their
// frequencies, far above the rest of the plot.
TEST_F(CanvasMathTest, SpectrumOfTheSumInTheSpectrumView)
{
    const double rate = 1e6;
    auto b = MakeBuffer(2, 4096, 1, rate, [&](int c, int, std::uint32_t s) {
        const double f = c == 0 ? 100e3 : 300e3;
        return static_cast<std::uint16_t>(32767.5 +
                                          16000.0 * std::sin(2.0 * std::numbers::pi * f * s / rate));
    });
    CConfig& c = CConfig::Instance();
    c.ViewMode = 1;
    c.HertzPerDivision = rate / 20.0;
    c.GetTrace(0)->Disabled = true;
    canvas.UpdateBackground();
    canvas.UpdateHorizontalSpan(true);
    const CCanvas::Layout L = Layout();
    Draw({b.get()});
    const QImage image = Frame();
    auto highest = [&](int x0, int x1) {
        int top = INT32_MAX;
        for (int x = x0; x <= x1; ++x) {
            const std::vector<int> rows = ColourRows(image, L, x, kMathColor);
            if (!rows.empty())
                top = std::min(top, rows.front());
        }
        return top;
    };
    const double pixelsPerHz = L.division / c.HertzPerDivision;
    const int x1 = L.plotLeft + static_cast<int>(100e3 * pixelsPerHz);
    const int x2 = L.plotLeft + static_cast<int>(300e3 * pixelsPerHz);
    const int quiet = std::min(highest(L.plotLeft + 10, x1 - 10), highest(x1 + 10, x2 - 10));
    EXPECT_LT(highest(x1 - 2, x1 + 2) + 2 * L.division, quiet);
    EXPECT_LT(highest(x2 - 2, x2 + 2) + 2 * L.division, quiet);
}

// The expansion read-out adds the text of the first histogram channel only: a second histogram
// channel leaves the read-out as it was.
TEST_F(CanvasMathTest, OneHistogramTextFollowsTheExpansionReadout)
{
    auto b = MakeBuffer(2, 8192, 1, 1e6, [](int, int, std::uint32_t s) {
        return static_cast<std::uint16_t>(s % 200 < 100 ? 10000 : 50000); // a 5 kHz square
    });
    CConfig& c = CConfig::Instance();
    c.MathChannelCount = 2;
    for (int j = 0; j < 2; ++j) {
        CMathChannelConfig& m = c.MathChannels[j];
        m.Disabled = j == 1;
        m.Color = kMathColor;
        m.VoltsPerDivision = 10.0;
        m.VerticalPosFraction = 0.5;
        m.OperationId = 4; // histogram of channel A's events
        m.Term1Id = 0;
        m.Term2Id = 1;
    }
    ASSERT_EQ(canvas.Initialize(), 1);
    auto readout = [&] {
        Draw({b.get()});
        const CCanvas::HotRegion r = canvas.GetHotRegion(CCanvas::HotExpansionReadout);
        EXPECT_TRUE(r.visible);
        return r.rect.Width();
    };
    const int alone = readout();
    ASSERT_NE(canvas.GetItemText(CCanvas::TextExpansionReadout), "");
    c.MathChannels[0].Disabled = true;
    const int none = readout();
    ASSERT_GT(alone, none) << "the histogram gives a text of its own";
    c.MathChannels[0].Disabled = false;
    c.MathChannels[1].Disabled = false;
    EXPECT_EQ(readout(), alone);
}
