#include "tests/display/CanvasFixture.h"

#include "core/Global.h"

using namespace canvas_test;

TEST(CanvasLayout, DivisionFitsHeightAndWidth)
{
    // 1100 x 900 with 16-pixel text: e = 3, division = 5 x (min((900 - 114 - 10) / 8, 100) / 5) = 95.
    const CCanvas::Layout L = CCanvas::ComputeLayout(1100, 900, 16, 0, false);
    EXPECT_EQ(L.textSpacing, 3);
    EXPECT_EQ(L.division, 95);
    EXPECT_EQ(L.plotWidth, 950);
    EXPECT_EQ(L.plotLeft, 75);
    EXPECT_EQ(L.plotRight, 1025);
    EXPECT_EQ(L.centerX, 75 + 5 * 95);
    const int m = (900 - 8 * 95 - 114 - 10) / 2;
    EXPECT_EQ(L.textRow.top, m);
    EXPECT_EQ(L.plotTop, m + 32 + 10);
    EXPECT_EQ(L.plotBottom, L.plotTop + 760);
    EXPECT_EQ(L.minorTick, 19);
    EXPECT_EQ(L.row3.top, L.plotBottom + 2 * 16 + 9 + 5);
    EXPECT_EQ(L.overviewWidth, 760);
    // Width-bound: 11 divisions across.
    EXPECT_EQ(CCanvas::ComputeLayout(600, 2000, 16, 0, false).division, 5 * ((600 / 11) / 5));
    // Full screen sizes by the screen's height.
    EXPECT_EQ(CCanvas::ComputeLayout(1100, 500, 16, 900, true).division, 95);
    // Too small for a division: the smallest one.
    EXPECT_EQ(CCanvas::ComputeLayout(20, 20, 16, 0, false).division, 5);
}

TEST_F(CanvasTest, LayoutIsPublishedForTheBoards)
{
    const CCanvas::Layout L = Layout();
    const CGlobal& global = CGlobal::Instance();
    EXPECT_EQ(global.m_plotRect.left.load(), L.plotLeft);
    EXPECT_EQ(global.m_plotRect.right.load(), L.plotRight);
    EXPECT_EQ(global.m_plotScale.load(), L.division);
    EXPECT_EQ(L.clientWidth, kClientWidth);
    // A resize lays out again on the next frame.
    canvas.OnSize(1200, 900);
    Draw({});
    EXPECT_EQ(canvas.GetLayout().clientWidth, 1200);
    EXPECT_EQ(canvas.GetLayout().division,
              CCanvas::ComputeLayout(1200, 900, L.textHeight, 0, false).division);
}

// Graticule lines at the division positions, drawn in each of the four styles.
TEST_F(CanvasTest, GraticuleStyles)
{
    const CCanvas::Layout L = Layout();
    const int d = L.division;
    const int minor = L.minorTick;
    ASSERT_GT(minor, 3);
    const QRgb grid = Rgb(kGraticuleColor);
    const QRgb background = Rgb(0);
    struct Probe
    {
        int x, y;
        bool grid;
    };
    const int l = L.plotLeft;
    const int t = L.plotTop;
    struct Case
    {
        int style;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {0, // full: frame, dotted grid with solid centre lines, ticks along the edges and the centre
         {{l, t + 3, true},
          {L.plotRight, t + d + 3, true},
          {l + d, t + minor, true},
          {l + d, t + 3, false},
          {L.centerX, t + 3, true},
          {l + 3, L.centerY, true},
          {L.centerX - 1, t + minor, true},
          {L.centerX - 1, t + minor + 1, false},
          {l + 2, t + d, true},
          {l + 2, t + d + minor, false},
          {l + d + 3, t + d + 3, false}}},
        {1, // grid solid
         {{l + d, t + 3, true},
          {l + 3, t + d, true},
          {l + d + 3, t + d + 3, false},
          {L.plotRight, t + 1, true}}},
        {2, // grid dotted
         {{l + d, t + minor, true},
          {l + d, t + minor + 1, false},
          {l + minor, t + d, true},
          {l + minor + 1, t + d, false},
          {l + 2 * d, t, true}}},
        {3, // cross hairs: arms of two pixels around each intersection
         {{l + d, t + d, true},
          {l + d + 2, t + d, true},
          {l + d - 2, t + d, true},
          {l + d + 3, t + d, false},
          {l + d, t + d - 3, false},
          {l + d, t + minor, false},
          {l - 1, t, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CConfig::Instance().ScopeGraticuleStyle = c.style;
        Draw({});
        const QImage image = Frame();
        for (const Probe& p : c.probes)
            EXPECT_EQ(image.pixel(p.x, p.y), p.grid ? grid : background) << p.x - l << ", " << p.y - t;
        // Every division intersection is on the graticule.
        for (int x = l; x <= L.plotRight; x += d)
            for (int y = t; y <= L.plotBottom; y += d)
                ASSERT_EQ(image.pixel(x, y), grid) << (x - l) / d << ", " << (y - t) / d;
    }
}

// Accumulate keeps earlier traces until the persistence restarts.
TEST_F(CanvasTest, PersistenceKeepsEarlierTraces)
{
    const CCanvas::Layout L = Layout();
    CConfig& config = CConfig::Instance();
    config.DisplayStyle = 1;
    config.PersistForever = true;
    config.GetTrace(0)->LineStyle = CDisplaySettings::StyleLines;
    const double rate = 1048576.0;
    config.SecondsPerDivision = L.division / 2.0 / rate;
    canvas.UpdateHorizontalSpan(false);
    auto low = MakeBuffer(1, 4000, 1, rate, [](int, int, std::uint32_t) -> std::uint16_t { return 20000; });
    auto high = MakeBuffer(1, 4000, 1, rate, [](int, int, std::uint32_t) -> std::uint16_t { return 45000; });
    Draw({low.get()});
    Draw({high.get()});
    const int x = L.plotLeft + 20;
    EXPECT_EQ(ColourRows(Frame(), L, x), (std::vector<int>{Row(L, 45000), Row(L, 20000)}));
    // An empty display starts over.
    Draw({});
    Draw({high.get()});
    EXPECT_EQ(ColourRows(Frame(), L, x), (std::vector<int>{Row(L, 45000)}));
}

// Zooming keeps the expansion point where it is; the position stays inside the record.
TEST_F(CanvasTest, ZoomAboutTheExpansionPoint)
{
    const CCanvas::Layout L = Layout();
    CConfig& config = CConfig::Instance();
    config.ScopeExpansionPosFraction = 0.25;
    const double rate = 1e6;
    auto b = MakeBuffer(1, 100000, 1, rate, [](int, int, std::uint32_t) -> std::uint16_t { return 30000; });
    config.SecondsPerDivision = 1e-3; // 10 ms of the 100 ms record
    canvas.UpdateHorizontalSpan(false);
    canvas.SetHorizontalPosition(0.04);
    Draw({b.get()});
    EXPECT_DOUBLE_EQ(canvas.HorzPosition(), 0.04);
    const double point = 0.04 + 0.25 * 0.01; // the expansion point in the record
    config.SecondsPerDivision = 1e-4;
    canvas.UpdateHorizontalSpan(false);
    Draw({b.get()});
    EXPECT_NEAR(canvas.HorzPosition() + 0.25 * 1e-3, point, 1e-12);
    // Zooming out past the record's end keeps the window inside it.
    canvas.SetHorizontalPosition(0.095);
    Draw({b.get()});
    EXPECT_DOUBLE_EQ(canvas.HorzPosition(), 0.095);
    config.SecondsPerDivision = 2e-3;
    canvas.UpdateHorizontalSpan(false);
    Draw({b.get()});
    EXPECT_NEAR(canvas.HorzPosition(), 0.1 - 0.02, 1e-12);
    EXPECT_GT(host.pixfoldComputations.load(), 0);
    (void)L;
}

TEST_F(CanvasTest, SpectrumZoomKeepsTheExpansionFrequency)
{
    CConfig& config = CConfig::Instance();
    config.ViewMode = 1;
    config.SpectrumExpansionPosFraction = 0.5;
    config.HertzPerDivision = 1e6; // 10 MHz of 500 MHz
    canvas.UpdateHorizontalSpan(true);
    auto b = MakeBuffer(1, 1000, 1, 1e9, [](int, int, std::uint32_t) -> std::uint16_t { return 30000; });
    Draw({b.get()});
    EXPECT_DOUBLE_EQ(canvas.SpectrumExpansionFreq(), 5e6);
    EXPECT_DOUBLE_EQ(canvas.SpectrumStart(), 0.0);
    config.HertzPerDivision = 1e5;
    canvas.UpdateHorizontalSpan(false);
    Draw({b.get()});
    EXPECT_DOUBLE_EQ(canvas.SpectrumStart(), 5e6 - 0.5e6);
    // Wider than half the sample rate: from 0, the point limited to the full span.
    config.HertzPerDivision = 1e8;
    canvas.UpdateHorizontalSpan(false);
    Draw({b.get()});
    EXPECT_DOUBLE_EQ(canvas.SpectrumStart(), 0.0);
    EXPECT_DOUBLE_EQ(canvas.SpectrumExpansionFreq(), 5e6);
}
