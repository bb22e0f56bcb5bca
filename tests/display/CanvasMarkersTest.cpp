#include "tests/display/CanvasFixture.h"

#include "core/NumberFormat.h"
#include "display/CanvasTip.h"
#include "display/ICanvasView.h"
#include "sim/SimSynthesizer.h"

#include <QFontMetrics>
#include <QPainter>

using namespace canvas_test;

namespace {

constexpr double kRate = 1e6;
constexpr std::uint32_t kSamples = 8192;
constexpr platform::COLORREF kRed = 0x0000FF;
constexpr platform::COLORREF kMathColor = 0xFF8000;
constexpr platform::COLORREF kReferenceColor = 0x0080FF;
constexpr platform::COLORREF kMarkColor = 0x80FF40;

using Rect = CCanvas::Rect;

bool Inside(const Rect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The bounding box of the colour's pixels inside the search rectangle; empty when there are none.
Rect Pixels(const QImage& image, const Rect& search, platform::COLORREF colour)
{
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = std::max(search.top, 0); y < std::min(search.bottom, image.height()); ++y)
        for (int x = std::max(search.left, 0); x < std::min(search.right, image.width()); ++x)
            if (image.pixel(x, y) == Rgb(colour)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.left == INT32_MAX ? Rect{} : box;
}

bool Contains(const Rect& outer, const Rect& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// The text as the canvas draws it (top-left at (x, y)) matches the image's pixels of the colour
// in the text's box.
bool ShowsText(const QImage& image, const QFont& font, int x, int y, const std::string& text,
               platform::COLORREF colour)
{
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(QString::fromStdString(text));
    const int h = metrics.height();
    QImage expected(image.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter p(&expected);
        p.setFont(font);
        p.setPen(platform::ColorRefToQColor(colour));
        p.drawText(x, y + metrics.ascent(), QString::fromStdString(text));
    }
    int lit = 0;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            const bool want = expected.pixel(xx, yy) == Rgb(colour);
            lit += want;
            if (want != (image.pixel(xx, yy) == Rgb(colour)))
                return false;
        }
    return lit > 0;
}

class CanvasMarkersTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        CConfig& c = CConfig::Instance();
        c.ShowCursors = false;
        c.DetectSignalOutOfRange = true;
        c.SecondsPerDivision = 1e-4; // one millisecond of the 8.192 ms record
        canvas.UpdateHorizontalSpan(true);
    }
    std::unique_ptr<CCaptureBuffer> Record(std::uint32_t pre = 0, std::uint32_t delay = 0)
    {
        auto b = MakeBuffer(4, kSamples, 1, kRate, [](int, int, std::uint32_t s) {
            return static_cast<std::uint16_t>(30000 + (s % 100) * 50);
        });
        b->PreTriggerSamples = pre;
        b->TriggerDelaySamples = delay;
        return b;
    }
    int MarkerY(const CCanvas::Layout& L, double fraction) const
    {
        return L.plotTop + static_cast<int>(L.plotHeight * fraction);
    }
};

} // namespace

// Markers: a right-pointing arrow at the plot's left edge per channel, filled with cursors shown
// or a signal state, red out of range; labels "1", "A", "R", the second of two at one place
// moved left; each marker's region covers its label up to the plot.
TEST_F(CanvasMarkersTest, ChannelMarkersArrowsLabelsAndStates)
{
    CConfig& c = CConfig::Instance();
    c.MathChannelCount = 1;
    c.ReferenceChannelCount = 1;
    c.RebuildTraceTable();
    for (const int i : {1, 64, 72}) {
        CChannelConfig& ch = *c.GetTrace(i);
        ch.Disabled = false;
        ch.VerticalPosFraction = i == 1 ? 0.5 : (i == 64 ? 0.25 : 0.75);
        ch.VoltsPerDivision = 0.5;
        ch.Color = i == 1 ? kSecondColor : (i == 64 ? kMathColor : kReferenceColor);
    }
    c.GetTrace(1)->ShowCursors = true;
    canvas.OnSize(kClientWidth - 2, kClientHeight); // the new positions
    auto b = Record();
    Draw({b.get()});
    const CCanvas::Layout L = canvas.GetLayout();
    QImage image = Frame();
    const QFont& font = canvas.GetTextFont();
    const QFontMetrics metrics(font);
    const int h = metrics.height();
    const int apexX = L.plotLeft - 2;

    struct Expect
    {
        int channel;
        double fraction;
        const char* label;
        platform::COLORREF colour;
        bool filled;
        int shift; // earlier labels at the same height
    };
    const Expect rows[] = {
        {0, 0.5, "1", kTraceColor, false, 0},
        {1, 0.5, "2", kSecondColor, true, metrics.horizontalAdvance(" 1")},
        {64, 0.25, "A", kMathColor, false, 0},
        {72, 0.75, "R", kReferenceColor, false, 0},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.label);
        const int y = MarkerY(L, e.fraction);
        if (e.channel != 0) // channel 0's arrow lies under channel 1's
            EXPECT_EQ(image.pixel(apexX, y), Rgb(e.colour));
        EXPECT_EQ(image.pixel(apexX - 3, y) == Rgb(e.colour), e.filled);
        const int left = apexX - 8 - metrics.horizontalAdvance(e.label) - e.shift;
        EXPECT_TRUE(ShowsText(image, font, left, y - h / 2, e.label, e.colour));
        const CCanvas::HotRegion r = canvas.GetHotRegion(CCanvas::HotChannelMarker + e.channel);
        EXPECT_TRUE(r.visible);
        EXPECT_EQ(r.rect, (Rect{left, y - h / 2, L.plotLeft, y - h / 2 + h}));
    }
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotChannelMarker + 2).visible);
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextWarning), "");

    // Out of range: filled and red, and the status line says so; a filtered channel alone says
    // "Filter Active", but not for a channel that is not shown.
    b->Flags |= CCaptureBuffer::FlagOverRange0 << 1;
    Draw({b.get()});
    image = Frame();
    EXPECT_EQ(image.pixel(apexX, MarkerY(L, 0.5)), Rgb(kRed));
    EXPECT_EQ(image.pixel(apexX - 3, MarkerY(L, 0.5)), Rgb(kRed));
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextWarning), " Signal out of range ");
    b->Flags = 0;
    b->FilteredChannelMask = 1u << 3; // channel 4 is off
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextWarning), "");
    c.DetectSignalOutOfRange = false;
    b->Flags |= CCaptureBuffer::FlagOverRange0;
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextWarning), "");
}

// Horizontal cursors: lines inside the window with their regions, ticks on the overview bar
// and the "b - a = d" read-out whether or not they are in the window; one line and 0 when they
// coincide.
TEST_F(CanvasMarkersTest, HorizontalCursorsLinesTicksAndReadout)
{
    CConfig& c = CConfig::Instance();
    c.ShowCursors = true;
    c.CursorLineStyle = 1;
    const CCanvas::Layout L = Layout();
    auto b = Record(1024);
    const double trigger = 1024 / kRate;
    struct Case
    {
        double first, second;
        bool firstInside, secondInside;
    };
    const Case cases[] = {{5, 10, true, true},
                          {10, 5, true, true},
                          {5, 50, true, false},
                          {40, 60, false, false},
                          {10, 10, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.first);
        SCOPED_TRACE(k.second);
        c.CursorOffsetsPercent[0] = k.first;
        c.CursorOffsetsPercent[1] = k.second;
        canvas.SetHorizontalPosition(0.0);
        Draw({b.get()});
        const QImage image = Frame();
        int lines = 0;
        for (int i = 0; i < 2; ++i) {
            const double percent = i ? k.second : k.first;
            const CCanvas::HotRegion r = canvas.GetHotRegion(CCanvas::HotPlotCursor + i);
            const bool inside = i ? k.secondInside : k.firstInside;
            EXPECT_EQ(r.visible != 0, inside);
            if (inside) {
                const int x =
                    L.plotLeft + static_cast<int>(percent / 100 * kSamples / kRate * L.division / 1e-4);
                EXPECT_EQ(r.rect, (Rect{x - 4, L.plotTop, x + 4, L.plotBottom}));
                EXPECT_EQ(image.pixel(x, L.plotTop + 3), Rgb(kCursorColor));
            }
            const CCanvas::HotRegion tick = canvas.GetHotRegion(CCanvas::HotOverviewCursor + i);
            EXPECT_TRUE(tick.visible);
            const Rect extent = canvas.GetHotRegion(CCanvas::HotRecordExtent).rect;
            const int tx = extent.left + static_cast<int>(percent / 100 * extent.Width());
            EXPECT_EQ(image.pixel(tx, L.overviewBar.top), Rgb(kCursorColor));
            EXPECT_EQ(tick.rect.left, tx - 4);
        }
        for (int x = L.plotLeft + 1; x < L.plotRight; ++x)
            lines += image.pixel(x, L.plotTop + 3) == Rgb(kCursorColor);
        EXPECT_EQ(lines, (k.firstInside ? 1 : 0) + (k.secondInside && k.first != k.second ? 1 : 0));

        double lo = std::min(k.first, k.second) / 100 * kSamples / kRate - trigger;
        double hi = std::max(k.first, k.second) / 100 * kSamples / kRate - trigger;
        const std::string text = FormatSiValue(hi, "s", true) + " - " + FormatSiValue(lo, "s", true) + " = " +
                                 FormatSiValue(hi - lo, "s");
        EXPECT_EQ(canvas.GetItemText(CCanvas::TextCursorReadout), text);
        const CCanvas::HotRegion readout = canvas.GetHotRegion(CCanvas::HotCursorReadout);
        EXPECT_TRUE(readout.visible);
        EXPECT_TRUE(Contains(readout.rect,
                             Pixels(image, Rect{0, L.row4.top, L.centerX, L.row4.bottom}, kCursorColor)));
        if (k.first == k.second)
            EXPECT_NE(text.find(" = " + FormatSiValue(0.0, "s")), std::string::npos);
    }
    c.ShowCursors = false;
    Draw({b.get()});
    for (const int index :
         {int{CCanvas::HotPlotCursor}, CCanvas::HotPlotCursor + 1, int{CCanvas::HotCursorReadout}})
        EXPECT_FALSE(canvas.GetHotRegion(index).visible);
}

// Vertical cursors read volts in the scope view and dB in the spectrum view, right-aligned in
// row 4 in the channel colour.
TEST_F(CanvasMarkersTest, VerticalCursorReadoutsInVoltsAndDb)
{
    CConfig& c = CConfig::Instance();
    CChannelConfig& a = *c.GetTrace(0);
    a.ShowCursors = true;
    a.CursorOffsetsFraction[0] = 0.1;
    a.CursorOffsetsFraction[1] = -0.2;
    a.DbPerDivision = 10.0;
    a.VerticalOffset_db = 0.0;
    canvas.OnSize(kClientWidth - 2, kClientHeight);
    auto b = Record();
    Draw({b.get()});
    const CCanvas::Layout L = canvas.GetLayout();
    const int top = static_cast<int>(L.plotHeight * -0.2);
    const int bottom = static_cast<int>(L.plotHeight * 0.1);
    auto expected = [&](double perDivision, const char* unit) {
        const double k = -perDivision / L.division;
        return FormatSiValue(top * k, unit) + " - " + FormatSiValue(bottom * k, unit) + " = " +
               FormatSiValue(top * k - bottom * k, unit);
    };
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextVerticalCursorReadout), expected(0.5, "V"));
    QImage image = Frame();
    const int zero = MarkerY(L, 0.5);
    EXPECT_EQ(image.pixel(L.plotLeft + 3, zero + bottom), Rgb(kCursorColor)) << "scope cursor line";
    const CCanvas::HotRegion r = canvas.GetHotRegion(CCanvas::HotChannelCursorReadout);
    EXPECT_EQ(r.rect.right, L.plotRight);
    EXPECT_TRUE(Contains(
        r.rect, Pixels(image, Rect{L.centerX, L.row4.top, L.plotRight + 1, L.row4.bottom}, kTraceColor)));
    EXPECT_EQ(canvas.GetHotRegion(CCanvas::HotChannelCursor + 1).rect,
              (Rect{L.plotLeft, zero + top - 4, L.plotRight, zero + top + 4}));

    c.ViewMode = 1;
    canvas.UpdateBackground();
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextVerticalCursorReadout), expected(10.0, "dB"));
}

// Overview bar: a record that fits the window fills the bar's window, hides the window, extent
// and arrow regions and puts the channel dots on its own part; a longer one shows its window
// and both arrows.
TEST_F(CanvasMarkersTest, OverviewBarForRecordsThatFitAndDoNot)
{
    CConfig& c = CConfig::Instance();
    const CCanvas::Layout L = Layout();
    const Rect& bar = L.overviewBar;
    const int middle = (bar.top + bar.bottom) / 2;
    auto b = Record();

    c.SecondsPerDivision = 1e-3; // 10 ms: the 8.192 ms record fits
    canvas.UpdateHorizontalSpan(true);
    Draw({b.get()});
    QImage image = Frame();
    for (const int index : {int{CCanvas::HotOverviewWindow}, int{CCanvas::HotOverviewLeft},
                            int{CCanvas::HotOverviewRight}, int{CCanvas::HotRecordExtent}})
        EXPECT_FALSE(canvas.GetHotRegion(index).visible) << index;
    for (int x = bar.left; x < bar.right; ++x)
        ASSERT_EQ(image.pixel(x, bar.bottom - 2), Rgb(kGraticuleColor)) << x;
    const double span = 10e-3;
    const double position = (kSamples / kRate - span) / 2;
    const int recordLeft = bar.left + static_cast<int>(-position / span * bar.Width());
    const int recordRight = recordLeft + static_cast<int>(kSamples / kRate / span * bar.Width());
    const Rect dots = Pixels(image, Rect{bar.left, middle, bar.right, middle + 1}, kTraceColor);
    EXPECT_EQ(dots.left, recordLeft);
    EXPECT_LE(dots.right, recordRight);
    EXPECT_GE(dots.right, recordRight - 1);
    EXPECT_EQ(image.pixel(bar.left - 7, middle), Rgb(0)) << "no arrow";

    c.SecondsPerDivision = 1e-4; // 1 ms of it
    canvas.UpdateHorizontalSpan(true);
    canvas.SetHorizontalPosition(2e-3);
    Draw({b.get()});
    image = Frame();
    const CCanvas::HotRegion window = canvas.GetHotRegion(CCanvas::HotOverviewWindow);
    ASSERT_TRUE(window.visible);
    const double duration = kSamples / kRate;
    EXPECT_EQ(window.rect.left, bar.left + static_cast<int>(canvas.HorzPosition() / duration * bar.Width()));
    EXPECT_NEAR(window.rect.Width(), 1e-3 / duration * bar.Width(), 1.0);
    EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotRecordExtent).visible);
    EXPECT_EQ(canvas.GetHotRegion(CCanvas::HotRecordExtent).rect.left, bar.left);
    EXPECT_EQ(image.pixel(window.rect.left + 1, bar.top + 1), Rgb(kGraticuleColor));
    EXPECT_EQ(image.pixel(window.rect.left - 2, bar.top + 1), Rgb(0));
    for (const int index : {int{CCanvas::HotOverviewLeft}, int{CCanvas::HotOverviewRight}}) {
        const CCanvas::HotRegion arrow = canvas.GetHotRegion(index);
        EXPECT_TRUE(arrow.visible);
        EXPECT_FALSE(Pixels(image, arrow.rect, kGraticuleColor) == Rect{}) << index;
    }
    // Dots span the whole bar now.
    EXPECT_EQ(Pixels(image, Rect{bar.left, middle, bar.right, middle + 1}, kTraceColor).left, bar.left);
}

// Trigger position and delay: "T" and "D" apart, "DT" when they meet, filled arrows only with a
// delay, all in the trigger colour; regions over the arrows.
TEST_F(CanvasMarkersTest, TriggerPositionAndDelayMarks)
{
    canvas.SetTriggerColor(kMarkColor);
    CConfig::Instance().SecondsPerDivision = 1e-3; // the whole record in the window
    canvas.UpdateHorizontalSpan(true);
    const CCanvas::Layout L = Layout();
    const QFont& font = canvas.GetTextFont();
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance("T");
    const int labelY = L.plotTop - metrics.height() - 7;
    struct Case
    {
        std::uint32_t delay;
        const char* labels; // "T", "T D" or "DT"
    };
    for (const Case& k : {Case{0, "T"}, Case{1024, "T D"}, Case{4, "DT"}}) {
        SCOPED_TRACE(k.labels);
        auto b = Record(2048, k.delay);
        Draw({b.get()});
        const QImage image = Frame();
        const double position = canvas.HorzPosition();
        const double span = 10e-3;
        const int tx = L.plotLeft + static_cast<int>((2048 / kRate - position) / span * L.plotWidth);
        const int ty = L.plotTop - 1;
        EXPECT_EQ(image.pixel(tx, ty), Rgb(kMarkColor));
        EXPECT_EQ(image.pixel(tx, ty - 3) == Rgb(kMarkColor), k.delay != 0) << "filled under a delay";
        const CCanvas::HotRegion trigger = canvas.GetHotRegion(CCanvas::HotTriggerPosition);
        EXPECT_EQ(trigger.rect, (Rect{tx - 5, ty - metrics.height() - 5, tx + 5, ty + 5}));
        const Rect drawn = Pixels(image, Rect{tx - 8, ty - 8, tx + 8, ty + 1}, kMarkColor);
        // The region's right edge is one past x + 4; the arrow's base reaches x + 5.
        EXPECT_TRUE(Contains(
            Rect{trigger.rect.left, trigger.rect.top, trigger.rect.right + 1, trigger.rect.bottom}, drawn));
        EXPECT_EQ(canvas.GetHotRegion(CCanvas::HotTriggerDelay).visible != 0, k.delay != 0);
        const int triggerLabel = tx + 1 - w / 2;
        if (std::string(k.labels) == "T") {
            EXPECT_TRUE(ShowsText(image, font, triggerLabel, labelY, "T", kMarkColor));
        } else if (std::string(k.labels) == "DT") {
            EXPECT_TRUE(ShowsText(image, font, triggerLabel - w, labelY, "DT", kMarkColor));
        } else {
            const int dx =
                L.plotLeft + static_cast<int>(((2048.0 - k.delay) / kRate - position) / span * L.plotWidth);
            EXPECT_TRUE(ShowsText(image, font, triggerLabel, labelY, "T", kMarkColor));
            EXPECT_TRUE(ShowsText(image, font, dx + 1 - w / 2, labelY, "D", kMarkColor));
            EXPECT_EQ(image.pixel(dx, ty), Rgb(kMarkColor));
            EXPECT_NE(image.pixel(dx, ty - 3), Rgb(kMarkColor)) << "the delay arrow stays an outline";
        }
        // The bar's trigger mark.
        EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotTriggerPositionMark).visible);
        EXPECT_EQ(canvas.GetHotRegion(CCanvas::HotTriggerDelayMark).visible != 0, k.delay != 0);
    }
}

// Trigger-level markers: "J" and "K" with their slope glyphs at the right edge, two at one level
// 20 pixels apart, an arrow above the plot for a level above the visible range.
TEST_F(CanvasMarkersTest, TriggerLevelMarkers)
{
    const CCanvas::Layout L = Layout();
    const QFont& font = canvas.GetTextFont();
    const QFontMetrics metrics(font);
    canvas.SetTriggerLevelMarker(0, 0, 200, 75, 0.5, 0); // J, rising
    canvas.SetTriggerLevelMarker(1, 0, 200, 75, 0.5, 1); // K, falling, same level
    auto b = Record();
    Draw({b.get()});
    QImage image = Frame();
    const int y = MarkerY(L, 0.5) - static_cast<int>(L.division * 0.5 / 0.5);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const int x = L.plotRight + 2 + 20 * i;
        EXPECT_EQ(image.pixel(x, y), Rgb(kTraceColor));
        EXPECT_EQ(canvas.GetTriggerMarkerRect(i), (Rect{x - 4, y - 4, x + 34, y + 4}));
        const char* label = i ? "K" : "J";
        EXPECT_TRUE(ShowsText(image, font, x + 10, y - metrics.height() / 2, label, kTraceColor));
        const int g = x + metrics.horizontalAdvance(label) + 15;
        EXPECT_EQ(image.pixel(g, y - 3), Rgb(kTraceColor));
        EXPECT_EQ(image.pixel(g, y + 5), Rgb(kTraceColor));
        if (i == 0)
            EXPECT_EQ(image.pixel(g - 2, y - 1), Rgb(kTraceColor)) << "head at the top";
        else
            EXPECT_EQ(image.pixel(g - 2, y + 2), Rgb(kTraceColor)) << "head at the bottom";
    }

    canvas.ClearTriggerLevelMarker(1);
    canvas.SetTriggerLevelMarker(0, 0, 255, 100, 5.0, 0); // above the 2 V shown
    Draw({b.get()});
    image = Frame();
    EXPECT_EQ(image.pixel(L.plotRight + 12, L.plotTop - 5), Rgb(kTraceColor));
    EXPECT_EQ(image.pixel(L.plotRight + 12, L.plotTop), Rgb(kTraceColor)) << "up arrow's base";
    EXPECT_EQ(canvas.GetTriggerMarkerRect(1), Rect{});
}

// A marked sample: lines through it, and the tip's lines and position posted to the UI thread.
TEST_F(CanvasMarkersTest, MarkedSampleReadoutGoesToTheTip)
{
    class QueueView : public ICanvasView
    {
    public:
        void Invalidate(const QRect&) override {}
        bool SetTimer(int, std::uint32_t) override { return true; }
        void KillTimer(int) override {}
        void Post(std::function<void()> fn) override { queued.push_back(std::move(fn)); }
        QPoint MapToScreen(const QPoint& client) const override { return client + QPoint(1000, 2000); }
        platform::HWND ParentWindow() const override { return nullptr; }
        std::vector<std::function<void()>> queued;
    } view;
    canvas.SetView(&view);
    const CCanvas::Layout L = Layout();
    auto b = Record(100);
    canvas.MarkSample(0, 0, 150);
    Draw({b.get()});
    const QImage image = Frame();
    for (auto& fn : view.queued)
        fn();
    const double volts = (30000 + 50 * 50) * 2.0 / 65535.5 - 1.0;
    EXPECT_EQ(canvas.Tip().Line(0), FormatSiValue(volts, "V"));
    EXPECT_EQ(canvas.Tip().Line(32), FormatSiValue(50 / kRate, "s", true));
    EXPECT_TRUE(canvas.Tip().IsShown());
    const int x = L.centerX;
    const int y = MarkerY(L, 0.5) - static_cast<int>(volts * L.division / 0.5);
    EXPECT_EQ(canvas.Tip().Position(), QPoint(x + 1000, y + 2000));
    EXPECT_EQ(image.pixel(x, L.plotTop + 2), Rgb(kTraceColor));
    EXPECT_EQ(image.pixel(L.plotLeft + 2, y), Rgb(kTraceColor));

    // With extended tooltips the value carries its code, the time the sample index and its
    // distance from the trigger sample.
    canvas.Tip().Hide();
    view.queued.clear();
    CConfig::Instance().ShowTooltipInSamples = true;
    canvas.MarkSample(0, 0, 150);
    Draw({b.get()});
    for (auto& fn : view.queued)
        fn();
    EXPECT_EQ(canvas.Tip().Line(0), FormatSiValue(volts, "V") + "  7EF4");
    EXPECT_EQ(canvas.Tip().Line(32), FormatSiValue(50 / kRate, "s", true) + "  150  +50");
    canvas.Tip().Hide();
    view.queued.clear();
    canvas.MarkSample(0, 0, 40);
    Draw({b.get()});
    for (auto& fn : view.queued)
        fn();
    EXPECT_EQ(canvas.Tip().Line(32), FormatSiValue(-60 / kRate, "s", true) + "  40  -60");
    CConfig::Instance().ShowTooltipInSamples = false;
    canvas.SetView(nullptr);
}

// A simulated channel driven past full scale makes the status line warn; a calm one does not.
TEST_F(CanvasMarkersTest, SimulatedClippingWarnsInTheStatusLine)
{
    std::vector<double> cache[4];
    std::array<double*, CSimSynthesizer::kMaxChannels> caches{};
    for (int c = 0; c < 4; ++c) {
        cache[c].assign(CSimSynthesizer::kAmplitudeCacheEntries + 1, 0.0);
        caches[static_cast<std::size_t>(c)] = cache[c].data();
    }
    CSimSynthesizer::Board board;
    board.ChannelCount = 4;
    board.AmplitudeCache = &caches;
    for (const double amplitude : {0.5, 20.0}) {
        SCOPED_TRACE(amplitude);
        SimSignalSnapshot snapshot;
        snapshot.EdgeWidth = 0.02;
        for (int c = 0; c < 4; ++c) {
            auto& s = snapshot.Channels[static_cast<std::size_t>(c)];
            s.Function = 0; // sine
            s.AmplitudeVolts = c == 0 ? amplitude : 0.5;
            s.FrequencyHz = 1000.0;
            s.PeriodSeconds = 1e-3;
        }
        auto b = Record();
        CSimSynthesizer synth(board, snapshot);
        ASSERT_TRUE(synth.Write(CSimSynthesizer::Writer::RecordMemory, *b));
        Draw({b.get()});
        EXPECT_EQ(canvas.GetItemText(CCanvas::TextWarning), amplitude > 1.0 ? " Signal out of range " : "");
    }
}

// The expansion point: an arrow under the plot at the expansion fraction with its region, and its
// read-out in row 1 (the window's time there, or the frequency in the spectrum view); a span past
// the record hides all three.
TEST_F(CanvasMarkersTest, ExpansionPointAndReadout)
{
    CConfig& c = CConfig::Instance();
    c.ScopeExpansionPosFraction = 0.25;
    const CCanvas::Layout L = Layout();
    auto b = Record();
    canvas.SetHorizontalPosition(2e-3);
    Draw({b.get()});
    const QImage image = Frame();
    const int x = L.plotLeft + static_cast<int>(L.plotWidth * 0.25);
    EXPECT_EQ(image.pixel(x, L.plotBottom + 1), Rgb(kCursorColor));
    EXPECT_EQ(canvas.GetHotRegion(CCanvas::HotExpansionMark).rect,
              (Rect{x - 5, L.plotBottom + 1, x + 5, L.plotBottom + 7}));
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextExpansionReadout),
              FormatSiValue(canvas.HorzPosition() + 10 * 1e-4 * 0.25, "s", true));
    const CCanvas::HotRegion readout = canvas.GetHotRegion(CCanvas::HotExpansionReadout);
    EXPECT_TRUE(readout.visible);
    EXPECT_TRUE(Contains(readout.rect, Pixels(image, L.row1, kCursorColor)));

    c.SecondsPerDivision = 1e-3; // the whole record and more
    canvas.UpdateHorizontalSpan(true);
    Draw({b.get()});
    for (const int index : {int{CCanvas::HotExpansionMark}, int{CCanvas::HotExpansionReadout},
                            int{CCanvas::HotOverviewExpansion}})
        EXPECT_FALSE(canvas.GetHotRegion(index).visible) << index;

    // Spectrum view: the frequency at the fraction; a span past half the rate shows the whole
    // range on the bar (no window, no arrows).
    c.ViewMode = 1;
    c.SpectrumExpansionPosFraction = 0.5;
    c.HertzPerDivision = kRate / 10; // 10 divisions: twice half the rate
    canvas.UpdateBackground();
    canvas.UpdateHorizontalSpan(true);
    Draw({b.get()});
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotOverviewWindow).visible);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotOverviewLeft).visible);
    const std::string text = canvas.GetItemText(CCanvas::TextExpansionReadout);
    EXPECT_EQ(text, FormatSiValue(canvas.SpectrumExpansionFreq(), "Hz"));
}
