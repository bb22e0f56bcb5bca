/*
 * Puts the canvas into a known condition through its setters, the shared CConfig and CGlobal
 * objects and the fake host, draws a frame, and then checks the status and scale rows. A new value
 * reaches the screen only through Draw or OnTimer, so settings come first and checks last. Results
 * are read three ways: the stored item text, the item's hot region with its visibility and
 * rectangle, and the pixels of the drawn image. Where elapsed time matters, a ManualClock is
 * created before the state change and moved by hand, which makes the expected seconds exact.
 */
#include "tests/display/CanvasFixture.h"

#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualClock.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <thread>
#include <tuple>

using namespace canvas_test;
using korvel::test::ManualClock;

namespace {

// Sample source for MakeBuffer. A constant level keeps the waveform out of these tests, which look
// at texts, regions and colours and not at sample values.
std::uint16_t Flat(int, int, std::uint32_t)
{
    return 30000;
}

// Some pixel of the item's rectangle in the front image has the colour.
bool ItemHasColour(const CCanvas& canvas, int item, platform::COLORREF colour)
{
    // The front image is copied once and then searched, so the pixels compared belong to one
    // picture. The colour has to match exactly after Rgb has turned the COLORREF into Qt's pixel
    // layout; a blended edge pixel does not count.
    const QImage image = canvas.CopyToBitmap();
    const CCanvas::Rect r = canvas.GetHotRegion(item).rect;
    // The right and bottom edges are exclusive. A region of zero width or height is therefore
    // never searched and gives false, so an EXPECT_FALSE on such a region passes without having
    // looked at a pixel.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (image.pixel(x, y) == Rgb(colour))
                return true;
    return false;
}

} // namespace

TEST_F(CanvasTest, StatusLineWhenStopped)
{
    // Without a buffer the texts must come from the settings and defaults: 8192 samples, 1 MS/s,
    // and record "1 / 1" instead of a zero count. The temperature has no reading yet and shows
    // dashes.
    Draw({});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Stopped ");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), "");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextSamples), "8192 S");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTransfer), "AutoDMA");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextPlugin), "Plugin");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextApiTrace), "API Log");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextSampleRate), "1 MS/s");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextClockSource), "Int");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTimestamp), "0.000000000");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextRecordCounter), "1 / 1");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTemperature), "--°C");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextHorizontalScale), "100 µs");
    // The state sits in a cursor-coloured box; without buffers the time stamp is graticule-coloured.
    EXPECT_TRUE(ItemHasColour(canvas, CCanvas::HotAcquireState, kCursorColor));
    // The two colour checks belong together: finding the graticule colour alone would also pass if
    // part of the text were still drawn in the cursor colour.
    EXPECT_TRUE(ItemHasColour(canvas, CCanvas::HotTimestamp, kGraticuleColor));
    EXPECT_FALSE(ItemHasColour(canvas, CCanvas::HotTimestamp, kCursorColor));
    // The left-hand items follow one another.
    const CCanvas::HotRegion samples = canvas.GetHotRegion(CCanvas::HotSamples);
    const CCanvas::HotRegion transfer = canvas.GetHotRegion(CCanvas::HotTransfer);
    // The transfer item's place is derived from the right edge of the samples item plus the
    // layout's gap, so a longer sample count pushes it to the right instead of running into it.
    EXPECT_EQ(transfer.rect.left, samples.rect.right + canvas.GetLayout().textGap);
    EXPECT_LT(canvas.GetHotRegion(CCanvas::HotRecordCounter).rect.right,
              canvas.GetHotRegion(CCanvas::HotTimestamp).rect.left);
}

TEST_F(CanvasTest, StatusLineWhileRunning)
{
    // The clock must exist before SetAcquireState, because the elapsed read-out is measured
    // against it.
    ManualClock clock(5000);
    auto b = MakeBuffer(1, 10000, 1, 1e6, Flat);
    canvas.SetAcquireState(3);
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Trigger? ");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), ""); // the change itself shows no time yet
    // From 10000 samples on the count is shortened with a K. The 9999 at the end of this test
    // checks the other side of that limit, where the number is written out.
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextSamples), "10 KS");
    EXPECT_TRUE(ItemHasColour(canvas, CCanvas::HotTimestamp, kCursorColor));
    clock.Advance(2500);
    Draw({b.get()});
    // Whole seconds are shown and the fraction is dropped: 2500 ms in the state reads 2 seconds,
    // not 3.
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), "0:00:02");
    EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotElapsed).visible);
    EXPECT_GT(canvas.GetHotRegion(CCanvas::HotElapsed).rect.left,
              canvas.GetHotRegion(CCanvas::HotAcquireState).rect.right);

    // A single-record capture also shows the time in "display".
    canvas.SetAcquireState(7);
    Draw({b.get()});
    // Changing to state 7 started a new count, so 1200 ms reads 1 second. Had the count run on
    // from state 3, it would be 3700 ms and read 3.
    clock.Advance(1200);
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Display ");
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), "0:00:01");

    // Setting the same state again does not restart the time.
    canvas.SetAcquireState(7);
    // 1200 + 1000 = 2200 ms since state 7 was first set, which reads 2 seconds. A restart by the
    // repeated call would leave 1000 ms and read 1.
    clock.Advance(1000);
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), "0:00:02");

    // Stopped: no time.
    canvas.SetAcquireState(9);
    Draw({b.get()});
    // Two seconds pass before the second draw so that the hidden item is due to the stopped state
    // and not to a time that is still zero.
    clock.Advance(2000);
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Stopped ");
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotElapsed).visible);

    auto shorter = MakeBuffer(1, 9999, 1, 1e6, Flat);
    Draw({shorter.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextSamples), "9999 S");
}

// The 100 ms timer redraws the state into the front image without a frame.
TEST_F(CanvasTest, TimerRefreshesStateInFrontImage)
{
    // Draw and the first OnTimer run at the same tick. That makes the interval since the last
    // drawing zero for the first call and 60 ms for the second.
    ManualClock clock(1000);
    Draw({});
    // The count is taken after the first Draw and compared at the end, which shows that the
    // timer's refreshes are not counted as frames and so cannot raise the frame rate.
    const int framesBefore = static_cast<int>(canvas.GetFrameCount());
    canvas.SetAcquireState(5);
    canvas.OnTimer(CCanvas::kTimer100ms); // before the 50 ms have passed: nothing
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Stopped ");
    clock.Advance(60);
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Read ");
    EXPECT_TRUE(ItemHasColour(canvas, CCanvas::HotAcquireState, kCursorColor));
    // The timer also brings the elapsed time up to date, so the seconds keep running while no new
    // frame arrives.
    clock.Advance(1000);
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), "0:00:01");
    EXPECT_EQ(static_cast<int>(canvas.GetFrameCount()), framesBefore);
}

TEST_F(CanvasTest, PauseCountdown)
{
    // State 12 has two sources for its time: the remaining milliseconds in CGlobal when they are
    // set, otherwise the time spent in the state.
    ManualClock clock(1000);
    canvas.SetAcquireState(12);
    Draw({});
    clock.Advance(1100);
    // Must be written after the first Draw, because a draw in this state takes the value and sets
    // it back to zero.
    CGlobal::Instance().PauseRemaining_ms = 2500;
    Draw({});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Pause ");
    // The remaining time is rounded up, unlike the elapsed time: 2500 ms reads 3 seconds. The 1100
    // ms already spent in the state would have read 1, so the text proves that the remaining time
    // was used.
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), "0:00:03");
    // Reading the value consumes it. The writer has to store a new one for each draw that should
    // show a countdown.
    EXPECT_EQ(CGlobal::Instance().PauseRemaining_ms.load(), 0);
    clock.Advance(1000); // not written again: the time in the state
    Draw({});
    // The state has now lasted 1100 + 1000 = 2100 ms, which reads 2 seconds because this source is
    // rounded down.
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextElapsed), "0:00:02");
}

TEST_F(CanvasTest, RecordCounterAndArrows)
{
    auto b = MakeBuffer(1, 2000, 5, 1e6, Flat);
    // Draw takes a record index that starts at 0 while the counter on screen starts at 1, so index
    // 0 of 5 reads "1 / 5" and index 4 reads "5 / 5". An arrow is visible only where a
    // neighbouring record exists in its direction.
    Draw({b.get()}, 0);
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextRecordCounter), "1 / 5");
    EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotNextRecord).visible);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotPreviousRecord).visible);
    Draw({b.get()}, 4);
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextRecordCounter), "5 / 5");
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotNextRecord).visible);
    EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotPreviousRecord).visible);
    // Only when stopped.
    canvas.SetAcquireState(7);
    // Index 2 has neighbours on both sides, so the missing arrows can only come from the acquire
    // state.
    Draw({b.get()}, 2);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotNextRecord).visible);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotPreviousRecord).visible);

    korvel::test::LogCapture log;
    canvas.SetAcquireState(9);
    // Index 5 is the first one past the end of 5 records. The canvas logs it and falls back to
    // record 0 instead of reading beyond the buffer.
    Draw({b.get()}, 5);
    EXPECT_TRUE(log.Has("[052] Invalid record 5 max 5"));
    EXPECT_EQ(canvas.RecordIndex(), 0);

    auto single = MakeBuffer(1, 2000, 1, 1e6, Flat);
    // With a single record, index 0 is both first and last, which hides both arrows even though
    // the canvas is stopped.
    Draw({single.get()});
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotNextRecord).visible);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotPreviousRecord).visible);
}

TEST_F(CanvasTest, TransferPluginAndWarningTexts)
{
    auto b = MakeBuffer(1, 2000, 1, 1e6, Flat);
    // PixfoldPresent decides this text. It is cleared again below while PixfoldFactor stays 1, and
    // the text then follows the streaming flags.
    b->PixfoldPresent = 1;
    b->PixfoldFactor = 1;
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTransfer), "Pixfold");
    b->PixfoldPresent = 0;
    // Both streaming cases share FlagStreaming; the second flag selects between "ADMA-NPT" and
    // "ADMA-CPF". Flags is assigned and not or-ed, so the flag of one case does not leak into the
    // next.
    b->Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagChannelMajor;
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTransfer), "ADMA-NPT");
    b->Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagNoPreTriggerGap;
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTransfer), "ADMA-CPF");

    CConfig::Instance().EnablePlugins = true;
    // Held-back plugins are signalled by the colour of the plugin item alone. The warning text
    // stays empty until a channel is marked as filtered, so the two signals are independent.
    host.heldBack = true;
    Draw({b.get()});
    EXPECT_TRUE(ItemHasColour(canvas, CCanvas::HotPlugin, kCursorColor));
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextWarning), "");
    b->FilteredChannelMask = 1;
    Draw({b.get()});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextWarning), "Filter Active");
}

TEST_F(CanvasTest, BoardTemperature)
{
    CConfig::Instance().UseSimulator = false;
    // Values must be scaled by their unit before they are compared: 45500 millidegrees are 45.5°C
    // and 47000000 microdegrees are 47°C. The voltage has the largest raw number of the three and
    // would win if units were ignored.
    host.sensors = {{kvx::power_unit_t::millidegrees_celsius, "FPGA", 45500},
                    {kvx::power_unit_t::millivolts, "VCC", 99000000},
                    {kvx::power_unit_t::microdegrees_celsius, "ADC", 47000000}};
    Draw({});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTemperature), "47°C");
    EXPECT_DOUBLE_EQ(*canvas.QueryBoardTemperature(nullptr), 47.0);

    host.sensors = {{kvx::power_unit_t::millivolts, "VCC", 1200}};
    // Sensors that hold no temperature give an empty result and not zero, so a caller can tell "no
    // reading" from a board at 0°C.
    EXPECT_FALSE(canvas.QueryBoardTemperature(nullptr).has_value());
    host.features.clear();
    EXPECT_FALSE(canvas.QueryBoardTemperature(nullptr).has_value());

    korvel::test::LogCapture log;
    // An exception from the host must not leave the query: it is turned into a log entry and an
    // empty result, and the next frame shows dashes.
    host.throwOnQuery = true;
    EXPECT_FALSE(canvas.QueryBoardTemperature(nullptr).has_value());
    EXPECT_TRUE(log.Has("[359] Querying board temperature failed"));
    Draw({});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTemperature), "--°C");

    // Other threads get the last value read on the UI thread.
    std::optional<double> seen;
    // The host still throws at this point, so the 47.0 has to come from the stored value, which
    // the failed queries have not erased. The join comes before the read of seen, so the two
    // threads do not touch it at the same time.
    std::thread([&] { seen = canvas.QueryBoardTemperature(nullptr); }).join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_DOUBLE_EQ(*seen, 47.0);
}

// 64 channels with long scale texts take several pages; the page stays within the page count.
TEST_F(CanvasTest, ScaleRowPages)
{
    CConfig& config = CConfig::Instance();
    config.BoardCount = 16;
    // The table is rebuilt after the board count changes and before the loop, which uses the
    // pointers from GetTrace without a null check.
    config.RebuildTraceTable();
    for (int i = 0; i < 64; ++i) {
        CChannelConfig& c = *config.GetTrace(i);
        c.Disabled = false;
        c.VoltsPerDivision = 0.5;
        c.VerticalOffset_volts = 0.125;
        c.Color = kTraceColor;
    }
    Draw({});
    const CCanvas::Layout L = canvas.GetLayout();
    // Counts the scale regions that the latest Draw left visible. It scans 80 indices, more than
    // the 64 channels enabled here, so an entry shown beyond them would be counted too.
    auto visibleScales = [&] {
        int n = 0;
        for (int i = 0; i < 80; ++i)
            n += canvas.GetHotRegion(CCanvas::HotChannelScale + i).visible != 0;
        return n;
    };
    const int first = visibleScales();
    ASSERT_GT(first, 0);
    // Fewer than 64 on the first page is what makes this a paging test; if all of them fitted, the
    // checks below would prove nothing.
    ASSERT_LT(first, 64);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotScalePrevious).visible);
    EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotScaleNext).visible);
    EXPECT_EQ(canvas.GetHotRegion(CCanvas::HotScaleNext).rect.right, L.row3.right);
    EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotChannelScale).visible); // page 0 starts with channel 1

    // Every channel is on exactly one page.
    std::vector<int> pageOf(64, -1);
    int pages = 0;
    // Asks for one page after another until the canvas no longer keeps the requested number. With
    // 3 pages, asking for page 3 comes back as 2, and the loop ends with pages at 3. The limit of
    // 64 stops the loop if the page is never corrected.
    for (int page = 0; page < 64; ++page) {
        canvas.SetScalePage(page);
        Draw({});
        if (canvas.ScalePage() != page)
            break;
        ++pages;
        for (int i = 0; i < 64; ++i)
            if (canvas.GetHotRegion(CCanvas::HotChannelScale + i).visible) {
                // The entry must still be -1 before it is written, otherwise the channel has
                // already appeared on an earlier page. Channels that appear on no page are caught
                // after the loop.
                EXPECT_EQ(pageOf[static_cast<std::size_t>(i)], -1) << i;
                pageOf[static_cast<std::size_t>(i)] = page;
            }
        // The drawn texts stay inside the row.
        for (int i = 0; i < 64; ++i) {
            const CCanvas::HotRegion r = canvas.GetHotRegion(CCanvas::HotChannelScale + i);
            if (r.visible) {
                EXPECT_GE(r.rect.left, L.row3.left);
                EXPECT_LE(r.rect.right, L.row3.right);
            }
        }
    }
    EXPECT_GT(pages, 1);
    // The last request went one past the end, so the canvas now stands on its last page. The arrow
    // checks and the reduction to four channels below both start from there.
    EXPECT_EQ(canvas.ScalePage(), pages - 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_NE(pageOf[static_cast<std::size_t>(i)], -1) << i;
    EXPECT_TRUE(canvas.GetHotRegion(CCanvas::HotScalePrevious).visible);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotScaleNext).visible);

    // Fewer channels: the page comes back within the new count.
    for (int i = 4; i < 64; ++i)
        config.GetTrace(i)->Disabled = true;
    Draw({});
    EXPECT_EQ(canvas.ScalePage(), 0);
    // Four entries fit on one page, so neither arrow has anywhere to lead.
    EXPECT_EQ(visibleScales(), 4);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotScalePrevious).visible);
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotScaleNext).visible);
}

TEST_F(CanvasTest, FrameRateReadout)
{
    ManualClock clock(100);
    // Starts the measurement at the clock's current tick, after the clock has been replaced and
    // before the first counted frame.
    canvas.ResetFrameRate(true);
    CConfig::Instance().ShowFPS = true;
    for (int i = 0; i < 10; ++i) {
        clock.Advance(100);
        Draw({});
    }
    // Ten frames at 100 ms apart span 1000 ms, which gives 10 frames per second.
    EXPECT_FLOAT_EQ(canvas.GetFps(), 10.0f);
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextFps), " 10.00 FPS");
    canvas.ResetFrameRate(true);
    EXPECT_FLOAT_EQ(canvas.GetFps(), 0.0f);
    // Off: no read-out, the frames still count.
    CConfig::Instance().ShowFPS = false;
    Draw({});
    Draw({});
    // The reset also cleared the frame count. Without that, the ten earlier frames would still be
    // in it.
    EXPECT_EQ(canvas.GetFrameCount(), 2u);
}

// Every glyph of the canvas texts shows: the decimal point of a time stamp lights pixels between
// its digits.
TEST_F(CanvasTest, TimeStampDecimalPointShows)
{
    // Uses the canvas's own font, since the question is whether its settings keep a glyph as small
    // as the point visible.
    const QFont& font = canvas.GetTextFont();
    const QFontMetrics metrics(font);
    QImage image(200, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::white);
        // drawText takes the baseline, not the top edge, hence the ascent added to the 2 pixel
        // margin.
        p.drawText(2, 2 + metrics.ascent(), QStringLiteral("0.026000000"));
    }
    // The advance of "0" is where the point's cell begins and the advance of "0." is where it
    // ends. Only the columns between them are searched, so ink from the digits cannot stand in for
    // the point.
    const int from = 2 + metrics.horizontalAdvance(QStringLiteral("0"));
    const int to = 2 + metrics.horizontalAdvance(QStringLiteral("0."));
    int lit = 0;
    for (int x = from; x < to; ++x)
        for (int y = 0; y < image.height(); ++y)
            lit += image.pixel(x, y) == qRgb(255, 255, 255);
    // One lit pixel is enough, as the size of the point depends on the font.
    EXPECT_GT(lit, 0);
    // The colours stay exact: no blended edge pixels.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            ASSERT_TRUE(image.pixel(x, y) == qRgb(0, 0, 0) || image.pixel(x, y) == qRgb(255, 255, 255));
}

// The status items never overlap, with the longest texts, at the window's smallest canvas and at
// a wide one.
TEST_F(CanvasTest, StatusItemsDoNotOverlap)
{
    ManualClock clock(5000);
    CConfig& config = CConfig::Instance();
    // From here to the time stamp the values are chosen to make the texts long: a high sample
    // rate, a nine-digit sample count, a three-digit record count and a time stamp with its bits
    // set.
    config.ClockSourceId = 14; // "Ext-AD"
    auto b = MakeBuffer(1, 2000, 100, 2.5e9, Flat);
    b->SamplesPerRecord = 123456789; // only the header is read for the status texts
    b->FileBacked = 0;
    // Index 99 is the last of the 100 records and the one drawn below, so its time stamp is the
    // one that is shown.
    b->RecordTimestamps[99] = CaptureTimestamp{0xFFFFFFFFu, 0xFF};
    b->SamplesPerTimestampTick = 1;
    // View 0 is the scope and view 2 the meter, each at the smallest, the fixture's own and a wide
    // canvas size.
    for (const auto& [view, width, height] :
         {std::tuple{0, 640, 420}, std::tuple{0, kClientWidth, kClientHeight}, std::tuple{0, 1600, 1000},
          std::tuple{2, 640, 420}, std::tuple{2, kClientWidth, kClientHeight}, std::tuple{2, 1600, 1000}}) {
        SCOPED_TRACE(std::to_string(width) + (view ? " meter" : " scope"));
        config.ViewMode = view;
        // The meter view takes its text colour from its own setting. Making it equal to the
        // scope's colour lets the pixel count below use one colour for both views.
        config.MeterCursorColor = kCursorColor;
        canvas.UpdateBackground();
        canvas.OnSize(width, height);
        // Setting a state that is already set does not restart its time. Going through state 9
        // first makes state 3 a real change in each pass of the loop.
        canvas.SetAcquireState(9);
        canvas.SetAcquireState(3); // " Trigger? "
        // More than an hour passes before the first draw and another second before the next, so
        // the elapsed item has a time to show when its region is measured.
        clock.Advance(3600 * 1000 + 2000);
        Draw({b.get()}, 99);
        clock.Advance(1000);
        Draw({b.get()}, 99);
        const int items[] = {CCanvas::HotSamples,     CCanvas::HotTransfer,      CCanvas::HotPlugin,
                             CCanvas::HotApiTrace,    CCanvas::HotTemperature,   CCanvas::HotAcquireState,
                             CCanvas::HotElapsed,     CCanvas::HotRecordCounter, CCanvas::HotTimestamp,
                             CCanvas::HotClockSource, CCanvas::HotSampleRate};
        const CCanvas::Layout L = canvas.GetLayout();
        for (const int a : items) {
            const CCanvas::HotRegion ra = canvas.GetHotRegion(a);
            if (!ra.visible)
                continue;
            EXPECT_GE(ra.rect.left, 0) << a;
            EXPECT_LE(ra.rect.right, L.clientWidth) << a;
            for (const int c : items) {
                const CCanvas::HotRegion rc = canvas.GetHotRegion(c);
                // Compares the identifiers and not the positions in the array, so a pair is tested
                // once and an item is not tested against itself, whatever the order of the list.
                if (c <= a || !rc.visible)
                    continue;
                EXPECT_FALSE(ra.rect.ToQRect().intersects(rc.rect.ToQRect()))
                    << a << " [" << ra.rect.left << "," << ra.rect.right << ") and " << c << " ["
                    << rc.rect.left << "," << rc.rect.right << ")";
            }
        }
        // The right-hand texts are drawn whole: as many pixels of their colour inside their rectangle
        // as the text has drawn alone, none cut by the canvas's edge (in the frames the fixture's
        // screen holds).
        const QImage frame = Frame();
        const std::vector<std::pair<int, CCanvas::TextItem>> rightItems = {
            std::pair{CCanvas::HotSampleRate, CCanvas::TextSampleRate},
            std::pair{CCanvas::HotClockSource, CCanvas::TextClockSource}};
        for (const auto& [region, item] : rightItems) {
            // The condition does not depend on the item, so the wide canvas leaves this loop at
            // once. Its overlap checks above have already run.
            if (width > kClientWidth)
                break;
            const QString text = QString::fromStdString(canvas.GetItemText(item));
            SCOPED_TRACE(text.toStdString());
            const QFontMetrics metrics(canvas.GetTextFont());
            // Ten spare pixels on either side hold ink that reaches beyond the text's advance
            // width, so the reference count is not itself cut off.
            QImage alone(metrics.horizontalAdvance(text) + 20, metrics.height(), QImage::Format_RGB32);
            alone.fill(Qt::black);
            {
                QPainter p(&alone);
                p.setFont(canvas.GetTextFont());
                p.setPen(QColor(Rgb(kCursorColor)));
                p.drawText(10, metrics.ascent(), text);
            }
            int expected = 0;
            int rightInk = 0;
            for (int y = 0; y < alone.height(); ++y)
                for (int x = 0; x < alone.width(); ++x)
                    if (alone.pixel(x, y) == Rgb(kCursorColor)) {
                        ++expected;
                        // Distance from the text's origin at x = 10 to its rightmost lit column.
                        // Added to the region's left edge below, it gives the place where the ink
                        // ends on the canvas.
                        rightInk = std::max(rightInk, x - 10);
                    }
            const CCanvas::Rect r = canvas.GetHotRegion(region).rect;
            // Its ink ends inside the canvas, clear of its edge.
            EXPECT_LT(r.left + rightInk, width - 3);
            int drawn = 0;
            // The search goes two pixels beyond the rectangle on both sides to include overhanging
            // ink, and is clamped because reading a pixel outside the image is invalid.
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = std::max(r.left - 2, 0); x < std::min(r.right + 2, width); ++x)
                    drawn += frame.pixel(x, y) == Rgb(kCursorColor);
            // Too few pixels mean that a glyph was cut or covered; too many mean that something
            // else of this colour reaches into the item's place.
            EXPECT_EQ(drawn, expected);
        }
        EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Trigger? ");
        // The wide canvas has room for the time in the state; the smallest may leave it out.
        if (width > 640)
            EXPECT_FALSE(canvas.GetItemText(CCanvas::TextElapsed).empty());
    }
}
