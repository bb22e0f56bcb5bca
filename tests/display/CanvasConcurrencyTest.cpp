#include "tests/display/CanvasFixture.h"

#include "display/ICanvasView.h"
#include "tests/support/ManualClock.h"

#include <QPainter>
#include <thread>

using namespace canvas_test;

namespace {

// A view that only counts: repaint requests come from the worker, timers never fire by themselves.
class CountingView : public ICanvasView
{
public:
    void Invalidate(const QRect&) override { ++invalidations; }
    bool SetTimer(int, std::uint32_t) override { return true; }
    void KillTimer(int) override {}
    void Post(std::function<void()>) override {}
    platform::HWND ParentWindow() const override { return nullptr; }

    std::atomic<int> invalidations{0};
};

} // namespace

// The worker draws frames of two different records while the UI thread runs both timers and
// copies the front image: every copy is one whole frame, never a mix or a half-drawn one.
TEST_F(CanvasTest, NoTornFrameWhileTimersAndWorkerDraw)
{
    korvel::test::ManualClock clock(1000);
    CountingView view;
    canvas.SetView(&view);
    CConfig& config = CConfig::Instance();
    config.UseSimulator = false;
    config.GetTrace(0)->LineStyle = CDisplaySettings::StyleLines;
    host.sensors = {{kvx::power_unit_t::millidegrees_celsius, "FPGA", 30000}};
    const CCanvas::Layout L = Layout();
    const double rate = 1048576.0;
    config.SecondsPerDivision = L.division / 2.0 / rate;
    canvas.UpdateHorizontalSpan(false);
    auto low = MakeBuffer(1, 4000, 1, rate, [](int, int, std::uint32_t) -> std::uint16_t { return 20000; });
    auto high = MakeBuffer(1, 4000, 1, rate, [](int, int, std::uint32_t) -> std::uint16_t { return 45000; });
    canvas.SetHorizontalPosition(0.0);
    Draw({low.get()});
    const int rowLow = Row(L, 20000);
    const int rowHigh = Row(L, 45000);

    auto whole = [&](const QImage& image) {
        int atLow = 0;
        int atHigh = 0;
        int columns = 0;
        for (int x = L.plotLeft + 1; x < L.plotRight - 4; x += 7, ++columns) {
            const std::vector<int> rows = ColourRows(image, L, x);
            if (rows == std::vector<int>{rowLow})
                ++atLow;
            else if (rows == std::vector<int>{rowHigh})
                ++atHigh;
        }
        for (int x = L.plotLeft; x <= L.plotRight; x += L.division)
            if (image.pixel(x, L.plotBottom) != Rgb(kGraticuleColor))
                return false;
        return (atLow == columns && atHigh == 0) || (atHigh == columns && atLow == 0);
    };

    host.running = true;
    constexpr int kFrames = 150;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kFrames; ++i) {
            canvas.SetAcquireState(i % 2 ? 3 : 4);
            CCaptureBuffer* const buffers[1] = {i % 2 ? high.get() : low.get()};
            canvas.DrawFrame(buffers, 0);
        }
        done = true;
    });
    int copies = 0;
    int torn = 0;
    int reading = 30000;
    QImage painted(canvas.CopyToBitmap().size(), QImage::Format_RGB32);
    while (!done.load()) {
        clock.Advance(60);
        canvas.OnTimer(CCanvas::kTimer100ms);
        reading += 1000;
        host.sensors = {{kvx::power_unit_t::millidegrees_celsius, "FPGA", reading}};
        canvas.OnTimer(CCanvas::kTimer10s);
        torn += !whole(canvas.CopyToBitmap());
        {
            QPainter p(&painted);
            canvas.PaintFront(p, painted.rect());
        }
        torn += !whole(painted);
        copies += 2;
    }
    worker.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(copies, 4);
    EXPECT_GE(view.invalidations.load(), kFrames);
    // The engine was running: the temperature waits for the next frame instead of a redraw.
    EXPECT_EQ(host.refreshes.load(), 0);
    canvas.SetView(nullptr);
}

// The UI thread drags, scrolls, hovers and right-clicks while the worker draws frames: the hit
// tests read the front frame's copy and the shared positions are atomics (run under TSan).
TEST_F(CanvasTest, DragsAndScrollsWhileTheWorkerDraws)
{
    CConfig& config = CConfig::Instance();
    auto b = MakeBuffer(4, 8192, 1, 1e6, [](int, int, std::uint32_t) -> std::uint16_t { return 32768; });
    host.buffers = {b.get()}; // the hit tests read the samples and spectrum rows
    canvas.UpdateHorizontalSpan(true);
    Draw({b.get()});
    const CCanvas::Layout L = canvas.GetLayout();
    const QPoint marker = canvas.GetHotRegion(CCanvas::HotChannelMarker).rect.ToQRect().center();
    const QPoint plot(L.plotLeft + 10, L.plotTop + 10);

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        CCaptureBuffer* const buffers[1] = {b.get()};
        for (int i = 0; i < 400 && !stop; ++i)
            canvas.DrawFrame(buffers, 0);
    });
    for (int i = 0; i < 60; ++i) {
        if (i == 30) { // the spectrum view moves its start instead
            config.ViewMode = 1;
            canvas.PublishSettings();
        }
        canvas.OnLButtonDown(0, plot);
        canvas.OnMouseMove(0, plot + QPoint(3 + i % 5, 0));
        canvas.OnLButtonUp(0, plot);
        canvas.Scroll(i % 2 ? 32960 : 32961);
        canvas.OnLButtonDown(0, marker);
        canvas.OnMouseMove(0, marker + QPoint(0, i % 2 ? 2 : -2));
        canvas.OnLButtonUp(0, marker);
        canvas.OnMouseMove(0, QPoint(L.plotLeft + i, L.plotTop + i));
        canvas.OnContextMenu(QPoint(L.plotLeft + i, L.plotTop + 5));
    }
    stop = true;
    worker.join();
    const double P = canvas.HorzPosition();
    EXPECT_GE(P, 0.0);
    EXPECT_LE(P, 8.192e-3 - canvas.VisibleSpan() + 1e-12);
    EXPECT_GT(canvas.GetFrameCount(), 0u);
}
