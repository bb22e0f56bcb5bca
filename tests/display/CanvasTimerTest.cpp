#include "tests/display/CanvasFixture.h"

#include "display/ui/CanvasWidget.h"
#include "tests/support/ManualClock.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>

using namespace canvas_test;
using korvel::test::ManualClock;

namespace {

void PumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

TEST_F(CanvasTest, MarkedSampleTimesOut)
{
    ManualClock clock(1000);
    CConfig::Instance().ViewMode = 1;
    canvas.MarkSample(2, 0, 100);
    EXPECT_EQ(CConfig::Instance().ViewMode, 0); // back to the scope view
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(host.refreshes.load(), 0);
    clock.Advance(2000);
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(host.refreshes.load(), 1);
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(host.refreshes.load(), 1);
}

TEST_F(CanvasTest, ScaleChangeHighlightTimesOut)
{
    ManualClock clock(1000);
    CConfig& config = CConfig::Instance();
    config.ScaleChangeMask = 1u << 3;
    config.ScaleChangeTick[3] = clock.Tick();
    clock.Advance(1500);
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(config.ScaleChangeMask, 1u << 3);
    EXPECT_EQ(host.refreshes.load(), 0);
    clock.Advance(600);
    canvas.OnTimer(CCanvas::kTimer100ms);
    EXPECT_EQ(config.ScaleChangeMask, 0u);
    EXPECT_EQ(host.refreshes.load(), 1);
}

// The 10 s timer reads the temperature and leaves the drawing to the worker: an idle engine is
// asked for a frame when the read-out would change, a running one draws it with its next frame.
TEST_F(CanvasTest, TemperatureTimerHandsItsValueToTheWorker)
{
    CConfig::Instance().UseSimulator = false;
    host.sensors = {{kvx::power_unit_t::millidegrees_celsius, "FPGA", 30000}};
    Draw({});
    ASSERT_EQ(canvas.GetItemText(CCanvas::TextTemperature), "30°C");
    const int back = canvas.GetBackIndex();
    const QImage before = Frame();

    host.sensors = {{kvx::power_unit_t::millidegrees_celsius, "FPGA", 52000}};
    host.running = true;
    canvas.OnTimer(CCanvas::kTimer10s);
    EXPECT_EQ(host.refreshes.load(), 0);
    // Nothing was drawn or swapped by the timer.
    EXPECT_EQ(canvas.GetBackIndex(), back);
    EXPECT_EQ(Frame(), before);
    host.running = false;
    canvas.OnTimer(CCanvas::kTimer10s);
    EXPECT_EQ(host.refreshes.load(), 1);
    Draw({});
    EXPECT_EQ(canvas.GetItemText(CCanvas::TextTemperature), "52°C");
    canvas.OnTimer(CCanvas::kTimer10s); // unchanged: no frame asked for
    EXPECT_EQ(host.refreshes.load(), 1);
}

// The widget shows the front image, runs the canvas timers and takes the stop from any thread.
TEST(CanvasWidget, ShowsFrontImageAndRunsTimers)
{
    auto saved = std::make_unique<CConfig>(CConfig::Instance());
    FakeHost host;
    CCanvas canvas(&host);
    {
        CCanvasWidget widget(canvas);
        widget.resize(800, 600);
        widget.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(canvas.Initialize(), 1);
        canvas.PublishSettings();
        canvas.DrawFrame({}, 0);
        EXPECT_EQ(canvas.GetLayout().clientWidth, 800);
        const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage front = canvas.CopyToBitmap();
        const CCanvas::Rect state = canvas.GetHotRegion(CCanvas::HotAcquireState).rect;
        ASSERT_GT(state.Width(), 0);
        for (int x = state.left; x < state.right; x += 3)
            EXPECT_EQ(shown.pixel(x, state.top), front.pixel(x, state.top));

        // The 100 ms timer refreshes the state in the front image by itself.
        canvas.SetAcquireState(4);
        korvel::test::WaitUntil([&] { return canvas.GetItemText(CCanvas::TextAcquireState) == " Busy "; });
        EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Busy ");

        // Stopped from the worker: the timer goes on the UI thread (the queued stop is handled at
        // the first pump; the 300 ms would see a running 100 ms timer fire).
        std::thread([&] { canvas.StopTimers(); }).join();
        PumpFor(50);
        canvas.SetAcquireState(5);
        PumpFor(300);
        EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Busy ");
        EXPECT_TRUE(canvas.StartTimers());
        korvel::test::WaitUntil([&] { return canvas.GetItemText(CCanvas::TextAcquireState) == " Read "; });
        EXPECT_EQ(canvas.GetItemText(CCanvas::TextAcquireState), " Read ");
        canvas.Shutdown();
    }
    CConfig::Instance() = *saved;
}
