/*
 * Checks the canvas tip at two levels. The first group drives CCanvasTip directly against a
 * recording window: SetLine fills the text, Show starts a timer, and OnTimer compares the
 * hand-moved clock with the delays before it shows or hides the window. The second group goes
 * through CCanvas::ShowPointTip in a real widget and checks which text lines a point in the plot
 * produces. The mouse cursor is shared by the whole process and decides where a tip appears and
 * whether it may appear again, so tests that depend on it place it before they call Show.
 */
#include "tests/display/CanvasFixture.h"

#include "analysis/ReferenceChannel.h"
#include "core/NumberFormat.h"
#include "core/ReferenceChannelConfig.h"
#include "display/CanvasTip.h"
#include "display/ICanvasTipWindow.h"
#include "display/ui/CanvasTipWindow.h"
#include "display/ui/CanvasWidget.h"
#include "platform/Format.h"
#include "platform/Utf16TextFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <unistd.h>

using namespace canvas_test;
using korvel::test::ManualClock;

namespace {

// A window that records what the tip asks of it.
class FakeTipWindow : public ICanvasTipWindow
{
public:
    // The period is recorded even when the start is made to fail, and StopTimer sets it back to 0.
    // Nothing fires by itself here; the tests call OnTimer when they want a tick.
    bool StartTimer(std::uint32_t ms) override
    {
        timerMs = ms;
        return timerWorks;
    }
    void StopTimer() override { timerMs = 0; }
    void ShowAt(const QRect& screen) override
    {
        visible = true;
        shownAt = screen;
        // Counts the calls, which lets a test tell a tip that stayed up from one that was shown a
        // second time.
        ++shows;
    }
    void HideWindow() override { visible = false; }
    bool IsWindowVisible() const override { return visible; }
    void SetCapture(bool on) override { captured = on; }
    bool HasCapture() const override { return captured; }

    bool timerWorks = true;
    std::uint32_t timerMs = 0;
    bool visible = false;
    bool captured = false;
    int shows = 0;
    QRect shownAt;
};

// The member order matters: the tip is declared last and so destroyed first, while the window it
// was given and the clock still exist.
class CanvasTipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A size in pixels leaves out the conversion from points, which depends on the screen. The
        // tests measure their expected rectangles with this same font.
        font.setPixelSize(13);
        tip.Create(&window, font);
    }
    ManualClock clock{1000};
    QFont font;
    FakeTipWindow window;
    CCanvasTip tip;
};

TEST_F(CanvasTipTest, LinesOutsideTheTableOrWithoutTextChangeNothing)
{
    // The table has 36 lines, so 36 is the first index past its end and 35 the last valid one.
    tip.SetLine(36, "x");
    tip.SetLine(-1, "x");
    // A null text is ignored and leaves the line as it was, here empty.
    tip.SetLine(3, nullptr);
    for (int i = 0; i < CCanvasTip::kLineCount; ++i)
        EXPECT_TRUE(tip.Line(i).empty()) << i;
    tip.SetLine(35, "last");
    EXPECT_EQ(tip.Line(35), "last");
}

TEST_F(CanvasTipTest, ShownAfterItsDelayHiddenAfterFiveSecondsAndNotAgainAtTheSamePoint)
{
    // Show without a point uses the cursor's position, both for placing the window and for
    // recognising the same place later.
    QCursor::setPos(300, 200);
    tip.SetLine(32, "1 ms");
    tip.Show(nullptr);
    EXPECT_EQ(tip.GetState(), CCanvasTip::Waiting);
    EXPECT_EQ(window.timerMs, 100u);
    EXPECT_TRUE(window.captured);
    // The limit is tested on both sides: at 99 ms the tip still waits, and at exactly 100 ms it is
    // shown.
    clock.Advance(99);
    tip.OnTimer();
    EXPECT_FALSE(window.visible);
    clock.Advance(1);
    tip.OnTimer();
    ASSERT_TRUE(window.visible);
    // The window sits below the cursor by two thirds of the cursor's size, so that the pointer
    // does not cover the text.
    EXPECT_EQ(window.shownAt.topLeft(), QPoint(300, 200 + CCanvasTip::kCursorWidth * 2 / 3));
    clock.Advance(5000);
    tip.OnTimer();
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(window.captured);
    EXPECT_EQ(tip.GetState(), CCanvasTip::Hidden);
    // Hiding also empties the lines. A caller has to set them again before the next Show, as this
    // test does below.
    EXPECT_TRUE(tip.Line(32).empty());

    // The cursor has not moved: a second show does nothing, even after the timer hid it.
    tip.SetLine(32, "1 ms");
    tip.Show(nullptr);
    clock.Advance(1000);
    tip.OnTimer();
    // Had this Show been accepted, 1000 ms would have been more than enough to bring the window
    // up. The hidden state and the unchanged counter show that no wait was started.
    EXPECT_EQ(tip.GetState(), CCanvasTip::Hidden);
    EXPECT_EQ(window.shows, 1);
}

TEST_F(CanvasTipTest, AShowRightAfterAHideWaitsForTheReshowDelay)
{
    QCursor::setPos(100, 100);
    const QPoint at(50, 60);
    tip.SetLine(0, "1 V");
    tip.Show(&at);
    EXPECT_TRUE(window.visible); // with a point: at once, 4 pixels off it
    EXPECT_EQ(window.shownAt.topLeft(), QPoint(54, 64));
    tip.Show(&at);
    EXPECT_EQ(window.shows, 1); // already up
    tip.Hide();
    // The cursor is moved because a tip does not come back at the point where it was last hidden;
    // without the move, the delay could not be observed.
    QCursor::setPos(120, 100);
    tip.SetLine(0, "1 V");
    tip.Show(nullptr);
    // 100 ms is enough for a first tip but not for one that follows a hide. It is up after 100 +
    // 400 = 500 ms.
    clock.Advance(100);
    tip.OnTimer();
    EXPECT_FALSE(window.visible);
    clock.Advance(400);
    tip.OnTimer();
    EXPECT_TRUE(window.visible);
    // A move off the show point hides it; one on it does not.
    tip.OnMouseMove(QPoint(120, 100));
    EXPECT_TRUE(window.visible);
    tip.OnMouseMove(QPoint(121, 100));
    EXPECT_FALSE(window.visible);
}

TEST_F(CanvasTipTest, ATimerThatCannotStartIsLoggedAndTheTipStaysHidden)
{
    korvel::test::LogCapture log;
    // Hiding the tip depends on the timer. If the timer cannot start, the tip is not shown either,
    // even with an explicit point, which would otherwise show it at once.
    window.timerWorks = false;
    const QPoint at(10, 10);
    tip.SetLine(32, "x");
    tip.Show(&at);
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(log.Has("[064] SetTimer failed -- 0"));
}

TEST_F(CanvasTipTest, TheSecondRowStartsOneTextHeightAndTwoPixelsBelowTheValues)
{
    const QFontMetrics metrics(font);
    const QPoint at(0, 0);
    // Only the time line: one row of two blanks, the line and two blanks.
    tip.SetLine(32, "1 ms");
    tip.Show(&at);
    EXPECT_EQ(tip.ShownText(), "  1 ms  ");
    EXPECT_EQ(tip.TextRect(), QRect(0, 0, metrics.horizontalAdvance("  1 ms  "), metrics.height()));
    tip.Hide();

    // A value and the time: two rows, the value opaque in its colour on the view's background.
    std::array<platform::COLORREF, CCanvasTip::kValueLines> colours{};
    colours[0] = 0x0000FF;                          // red
    const platform::COLORREF background = 0xFF0000; // blue
    tip.SetColors(colours, 0, background);
    // The same wide word in both rows gives each of them plenty of ink to find in the pixel
    // counts.
    tip.SetLine(0, "WWWW");
    tip.SetLine(32, "WWWW");
    tip.Show(&at);
    EXPECT_EQ(tip.ShownText(), "  WWWW    \n  WWWW  ");
    EXPECT_GT(tip.TextRect().height(), metrics.height());
    // The image is 4 pixels larger than the text in both directions because painting starts 2
    // pixels in from the corner. The white fill is none of the colours counted below.
    QImage image(tip.TextRect().size() + QSize(4, 4), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        tip.Paint(painter);
    }
    const int h = metrics.height();
    // Counts exact matches in the rows from top up to, but not including, bottom, over the full
    // width of the image.
    auto count = [&](QRgb colour, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    };
    // The first row covers image rows 2 to 2 + h. Background and value colour must appear there,
    // and the background must not continue below it, since the second row is drawn without one.
    EXPECT_GT(count(Rgb(background), 2, 2 + h), 0);
    EXPECT_GT(count(Rgb(colours[0]), 2, 2 + h), 0);
    EXPECT_EQ(count(Rgb(background), 2 + h, image.height()), 0);
    EXPECT_GT(count(qRgb(0, 0, 0), 2 + h, image.height()), 0); // the time in the plain colour
    EXPECT_EQ(count(qRgb(0, 0, 0), 0, 2 + h), 0);
}

// The point tip of the canvas in its real window.
class CanvasPointTipTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        // The base fixture prepares the canvas first, as the widget is built on it. The events are
        // processed so that the window is really up before positions are mapped to the screen.
        CanvasTest::SetUp();
        widget = std::make_unique<CCanvasWidget>(canvas);
        widget->resize(kClientWidth, kClientHeight);
        widget->show();
        QCoreApplication::processEvents();
        // A flat signal at the middle code makes the trace one horizontal line, whose row can be
        // worked out with Row.
        buffer = MakeBuffer(4, 8192, 1, 1e6, [](int, int, std::uint32_t) { return 32768; });
        host.buffers = {buffer.get()};
    }
    void TearDown() override
    {
        // The widget refers to the canvas and has to go before the base fixture takes its part
        // down.
        widget.reset();
        CanvasTest::TearDown();
    }
    void Redraw()
    {
        // Drawing comes first because the vertical position set afterwards is derived from the
        // layout's plot height.
        Draw({buffer.get()});
        // The hit tests of board channels read the channel's row in pixels.
        CConfig::Instance().GetTrace(0)->VerticalPos = static_cast<int>(canvas.GetLayout().plotHeight * 0.5);
    }
    // The tip shown at the cursor, after its delay.
    void ShowAt(QPoint client)
    {
        // The real cursor and the client point passed to the canvas must name the same place,
        // since the tip takes its text from the one and its position from the other.
        QCursor::setPos(widget->mapToGlobal(client));
        canvas.ShowPointTip(client);
        clock.Advance(100);
        // Called by hand because the 100 ms have passed on the manual clock only.
        canvas.Tip().OnTimer();
    }

    ManualClock clock{1000};
    std::unique_ptr<CCanvasWidget> widget;
    // Owns the capture; host.buffers holds only a plain pointer to it.
    std::unique_ptr<CCaptureBuffer> buffer;
};

TEST_F(CanvasPointTipTest, AScopePointShowsTheValueTimeAndSampleNumbers)
{
    CConfig& c = CConfig::Instance();
    c.ShowTooltipInSamples = true;
    c.SecondsPerDivision = 5e-5; // less than a sample per pixel
    // The span is recalculated after the time per division has changed and before the position is
    // set and the frame drawn.
    canvas.UpdateHorizontalSpan(true);
    canvas.SetHorizontalPosition(1e-3);
    Redraw();
    const CCanvas::Layout L = canvas.GetLayout();
    const QPoint q(L.plotLeft + 200, Row(L, 32768));
    ShowAt(q);
    // Pixels become time through the division width, then the horizontal position is added and the
    // trigger offset removed. With a division of 80 pixels, for example, 200 pixels are 200 × 50
    // µs / 80 = 125 µs before these two terms.
    const double t = 200 * 5e-5 / L.division + 1e-3 - canvas.TriggerOffsetTime();
    std::string value;
    // The expected text comes from the buffer's own formatter, so the test checks that the tip
    // passes on the right channel, record, time and point, without fixing the number format here.
    ASSERT_TRUE(buffer->FormatSampleValue(0, 0, 0, t, q.x(), q.y(), L.division, value));
    EXPECT_EQ(canvas.Tip().Line(0), value);
    EXPECT_EQ(canvas.Tip().Line(32), FormatSiValue(t, "s", true));
    // At 1 MS/s a time in microseconds is also its sample number, rounded to the nearest sample.
    // The line gives it plain and then with a forced sign, so 125 would read "125 +125".
    const long long n = std::llround(1e6 * t);
    EXPECT_EQ(canvas.Tip().Line(35), platform::Format("%I64d %+I64d", n, n));

    // The window: a top-level tool window up without taking the activation, at the cursor.
    const QWidget* window = widget->TipWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->pos(), widget->mapToGlobal(q) + QPoint(0, CCanvasTip::kCursorWidth * 2 / 3));
    EXPECT_EQ(window->font(), canvas.GetTextFont());
    // A key hides it, and the key still reaches its target.
    int keys = 0;
    struct KeyCounter : QWidget
    {
        int* n;
        explicit KeyCounter(int* count) : n(count) {}
        void keyPressEvent(QKeyEvent*) override { ++*n; }
    } target(&keys);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // sendEvent delivers before it returns, so both effects can be checked straight away. The
    // target is a different widget from the canvas, which shows that the tip notices keys meant
    // for others and does not swallow them.
    QCoreApplication::sendEvent(&target, &key);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(keys, 1);
}

TEST_F(CanvasPointTipTest, SpectrumPointsReadHertzAndTheTrackItsTime)
{
    CConfig& c = CConfig::Instance();
    c.ViewMode = 1;
    c.HertzPerDivision = 5e4;
    canvas.UpdateHorizontalSpan(true);
    Redraw();
    const CCanvas::Layout L = canvas.GetLayout();
    const QPoint q(L.plotLeft + 100, L.plotTop + 10);
    ShowAt(q);
    // A spectrum start below zero is treated as 0 Hz. The pixel distance is taken from the trace's
    // origin, which need not be the plot's left edge.
    const double start = std::max(canvas.SpectrumStart(), 0.0);
    EXPECT_EQ(canvas.Tip().Line(32),
              FormatSiValue((q.x() - canvas.TraceOriginX()) * 5e4 / L.division + start, "Hz"));
    // After a hide the next tip needs 500 ms. The 400 ms added here and the 100 ms inside ShowAt
    // make up exactly that.
    canvas.Tip().Hide();
    clock.Advance(400); // past the re-show delay

    c.ViewMode = 0;
    Redraw();
    const CCanvas::Rect track = canvas.GetHotRegion(CCanvas::HotRecordExtent).rect;
    ASSERT_GT(track.Width(), 0);
    const QPoint t(track.left + track.Width() / 4, (track.top + track.bottom) / 2);
    ShowAt(t);
    // The fraction is calculated again from the whole pixel, because Width() / 4 drops its
    // remainder: at a width of 402 the point is pixel 100, which is not exactly a quarter.
    const double a = static_cast<double>(t.x() - track.left) / track.Width();
    // The track spans the whole record: 8192 samples at 1 MS/s are 8.192 ms, so a point near the
    // quarter reads about 2.048 ms.
    EXPECT_EQ(canvas.Tip().Line(32), FormatSiValue(a * 8.192e-3, "s", true));
    EXPECT_TRUE(widget->TipWindow()->isVisible());
}

TEST_F(CanvasPointTipTest, BoardChannelsPastTheSixteenthStayOutOfTheMathAndReferenceLines)
{
    CConfig& c = CConfig::Instance();
    c.BoardCount = 5;
    c.ChannelCount = 20;
    c.RebuildTraceTable();
    // Leaves index 16 as the only enabled channel, which with four channels to a board is the
    // first channel of board 4. The null check covers indices for which the table has no entry.
    for (int i = 0; i < 80; ++i)
        if (CChannelConfig* ch = c.GetTrace(i))
            ch->Disabled = i != 16;
    CChannelConfig& q = *c.GetTrace(16);
    q.VoltsPerDivision = 0.5;
    q.VerticalPosFraction = 0.5;
    q.Color = kTraceColor;
    // The first vector owns the buffers and the second lends plain pointers to the host and to
    // Draw. Their order is the board number, so index 4 must be the fifth buffer.
    std::vector<std::unique_ptr<CCaptureBuffer>> boards;
    std::vector<CCaptureBuffer*> raw;
    for (int b = 0; b < 5; ++b) {
        boards.push_back(MakeBuffer(4, 8192, 1, 1e6, [](int, int, std::uint32_t) { return 32768; }));
        raw.push_back(boards.back().get());
    }
    host.buffers = raw;
    Draw(raw);
    const CCanvas::Layout L = canvas.GetLayout();
    q.VerticalPos = static_cast<int>(L.plotHeight * 0.5);
    const QPoint at(L.plotLeft + 200, Row(L, 32768));
    std::string value;
    const double t = 200 * 1e-4 / L.division + canvas.HorzPosition() - canvas.TriggerOffsetTime();
    // Asserted first to show that the point does hit this channel's trace. Empty value lines would
    // otherwise also fit a point that simply missed it.
    ASSERT_TRUE(raw[4]->FormatSampleValue(4, 0, 0, t, at.x(), at.y(), L.division, value));
    ShowAt(at);
    for (int line = 0; line < CCanvasTip::kValueLines; ++line)
        EXPECT_TRUE(canvas.Tip().Line(line).empty()) << line;
    // The time line is still filled, so the tip did handle this point and left out just the value.
    EXPECT_FALSE(canvas.Tip().Line(32).empty());
}

} // namespace

TEST_F(CanvasPointTipTest, AReferenceTraceGivesItsValueOnItsLine)
{
    CConfig& c = CConfig::Instance();
    c.DisableMemoryMappedFiles = true;
    c.LimitAllocPerChannel = false;
    c.ReferenceChannelCount = 1;
    CReferenceChannelConfig& block = c.ReferenceChannels[0];
    // Resets the shared settings block first, so nothing set earlier affects the values that
    // matter here.
    block = CReferenceChannelConfig{};
    block.Disabled = false;
    // At 1 V per division, a level of about +2 V lies roughly two divisions above the middle,
    // which the last position check relies on.
    block.VoltsPerDivision = 1.0;
    block.VoltsPerDivListItem = 8;
    // 8192 samples of code 191 (about +2 V on the +/-4 V range) at 1 MS/s.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("korvel_tip_reference_" + std::to_string(::getpid()) + ".bin");
    {
        platform::Utf16TextFile f;
        ASSERT_TRUE(f.Open(file, platform::Utf16TextFile::Mode::Write));
        // The header has to agree with the data that follows: one byte per sample, 8192 samples,
        // and an input range of 8 V for the span from -4 V to +4 V.
        f.WriteString("[KorvelData]\nFile Version, 1\nCreator, KorvelDSO\nCreator Version, 1\n"
                      "Creation Date, 2026/01/01\nCreation Time, 00:00:00.000\n\n[Acquisition Settings]\n"
                      "Bits Per Sample, 8\nBytes Per Sample, 1\nSamples Per Record, 8192\n"
                      "Samples Per Second, 1e+06\nRecords Per Capture, 1\nTrigger Delay In Samples, 0\n"
                      "Pre-Trigger Samples, 0\n\n[Channel 0 Settings]\nDisabled, 0\nInput Range (volts), 8\n"
                      "Offset (volts), 0\nProbe Attenuation, 1\n\n[Record 0 Timestamp]\nTimestamp High, 0\n"
                      "Timestamp Low, 0\nTimestamp (sec), 0\n\n[Acquisition Data]\nFirst Sample, 0\n"
                      "Sample Count, 8192\n\n[Binary 8192 sample bytes followed by CR+LF]\n");
        // Parentheses are needed: with braces the two values would be taken as a list of two
        // characters. The cast may give a negative char, but the byte written is still 191.
        const std::string codes(8192, static_cast<char>(191));
        f.WriteBytes(codes.data(), codes.size());
        f.WriteString("\n");
        // The file is closed before it is loaded, so what was written is complete when the
        // reference channel reads it.
        ASSERT_TRUE(f.Close());
    }
    CReferenceChannel reference;
    ASSERT_TRUE(reference.Init(0));
    ASSERT_TRUE(reference.Load(file.string(), false));
    host.reference = &reference;
    Redraw();
    const CCanvas::Layout L = canvas.GetLayout();
    int first = -1;
    int last = -1;
    // Tries each row of the plot at one column and notes the first and last that give a reference
    // value. Hiding first keeps text from the previous row from being taken for this one; just the
    // line's text is read, not whether the window is up.
    for (int y = L.plotTop; y <= L.plotBottom; ++y) {
        canvas.Tip().Hide();
        ShowAt(QPoint(L.plotLeft + 100, y));
        if (!canvas.Tip().Line(24).empty()) {
            if (first < 0)
                first = y;
            last = y;
            EXPECT_NE(canvas.Tip().Line(24).find("V"), std::string::npos) << canvas.Tip().Line(24);
        }
    }
    // A flat trace answers within 4 rows of its row, above the middle of the plot.
    EXPECT_GE(first, L.plotTop);
    // Four rows on either side of the trace make nine rows, so the first and last differ by 8: a
    // trace at row 100 would answer from 96 to 104. If no row had answered, both would still be -1
    // and the difference 0.
    EXPECT_EQ(last - first, 8);
    EXPECT_LT(last, L.plotTop + L.plotHeight / 2);
    // The host holds a plain pointer to a local object, so it is cleared before that object is
    // freed and goes out of scope.
    host.reference = nullptr;
    reference.Free();
    std::filesystem::remove(file);
}
