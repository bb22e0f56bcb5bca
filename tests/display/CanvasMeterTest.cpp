#include "tests/display/CanvasFixture.h"

#include "tests/support/ManualClock.h"

#include <QFontMetrics>
#include <algorithm>

using namespace canvas_test;

namespace {

constexpr double kRate = 1e6;
constexpr std::uint32_t kSamples = 1000;

// Channel c of frame f: a level that moves with the frame, with a swing that grows with it.
std::uint16_t Level(int c, int f, std::uint32_t s)
{
    const int level = 30000 + 400 * f + 1000 * c;
    const int swing = 100 + 50 * f;
    return static_cast<std::uint16_t>(s % 2 ? level + swing : level - swing);
}

struct Stats
{
    double min = 0, max = 0, avg = 0, rms = 0;
};

Stats Of(CCaptureBuffer& b, int channel, int record = 0)
{
    Stats s;
    EXPECT_TRUE(b.GetStatistics(channel, record, s.min, s.max, s.avg, s.rms));
    return s;
}

class CanvasMeterTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        CConfig& c = CConfig::Instance();
        c.ViewMode = 2;
        c.MeterType = 2; // average
        c.MeterUpdateTime_ms = 1000;
        c.MeterBackgroundColor = 0;
        c.MeterGraticuleColor = kGraticuleColor;
        for (int i = 0; i < 3; ++i) {
            CChannelConfig& ch = *c.GetTrace(i);
            ch.Disabled = i == 1;
            ch.Color = kTraceColor;
            ch.MeterViewVerticalPosFraction = 0.2 + 0.3 * i;
        }
        canvas.UpdateBackground();
        // The channels' meter positions come with the next layout.
        canvas.OnSize(kClientWidth - 2, kClientHeight);
    }
    std::unique_ptr<CCaptureBuffer> Frame(int f, int records = 1)
    {
        return MakeBuffer(4, kSamples, records, kRate,
                          [f](int c, int r, std::uint32_t s) { return Level(c, f + 7 * r, s); });
    }
};

} // namespace

// On a running acquisition the values published after 1000 ms are those of the frames drawn in
// that second: the extremes of their extremes, the mean of their averages, the RMS of their RMS.
TEST_F(CanvasMeterTest, PublishesTheFramesOfOneUpdateInterval)
{
    korvel::test::ManualClock clock(0xFFFFFE00u); // the interval crosses the tick's wrap
    canvas.SetAcquireState(4);
    auto first = Frame(0);
    Draw({first.get()}); // publishes at once: the first frame alone
    EXPECT_DOUBLE_EQ(canvas.GetMeterValues(0)[2], Of(*first, 0).avg);

    std::vector<std::unique_ptr<CCaptureBuffer>> frames;
    for (int f = 1; f <= 10; ++f) {
        clock.Advance(100);
        frames.push_back(Frame(f));
        if (f < 10) {
            Draw({frames.back().get()});
            // Not yet due: the first frame's values stay.
            ASSERT_DOUBLE_EQ(canvas.GetMeterValues(0)[2], Of(*first, 0).avg) << f;
        }
    }
    Draw({frames.back().get()});
    for (const int channel : {0, 2}) {
        SCOPED_TRACE(channel);
        Stats expected{1e9, -1e9, 0, 0};
        for (auto& b : frames) {
            const Stats s = Of(*b, channel);
            expected.min = std::min(expected.min, s.min);
            expected.max = std::max(expected.max, s.max);
            expected.avg += s.avg / 10;
            expected.rms += s.rms * s.rms / 10;
        }
        const std::array<double, 4> shown = canvas.GetMeterValues(channel);
        EXPECT_DOUBLE_EQ(shown[0], expected.min);
        EXPECT_DOUBLE_EQ(shown[1], expected.max);
        EXPECT_NEAR(shown[2], expected.avg, 1e-12);
        EXPECT_NEAR(shown[3], std::sqrt(expected.rms), 1e-12);
    }
}

// A frame missing the second board's buffer neither counts nor adds to the first board's sums;
// a publication without a complete frame shows 0 V.
TEST_F(CanvasMeterTest, IncompleteFramesNeitherCountNorSum)
{
    CConfig& c = CConfig::Instance();
    c.BoardCount = 2;
    c.ChannelCount = 8;
    c.RebuildTraceTable();
    for (int i = 0; i < 80; ++i)
        if (CChannelConfig* ch = c.GetTrace(i))
            ch->Disabled = !(i == 0 || i == 4);
    korvel::test::ManualClock clock(1000);
    canvas.SetAcquireState(4);
    auto a0 = Frame(1);
    auto a1 = Frame(2);
    Draw({a0.get(), a1.get()}); // due at once
    auto b0 = Frame(5);
    clock.Advance(10);
    Draw({a0.get(), a1.get()});
    clock.Advance(10);
    Draw({b0.get(), nullptr}); // the second board's buffer is missing
    clock.Advance(1000);
    Draw({b0.get(), nullptr}); // due: only the one complete frame counts
    EXPECT_DOUBLE_EQ(canvas.GetMeterValues(0)[2], Of(*a0, 0).avg);
    EXPECT_DOUBLE_EQ(canvas.GetMeterValues(0)[1], Of(*a0, 0).max);
    EXPECT_DOUBLE_EQ(canvas.GetMeterValues(4)[2], Of(*a1, 0).avg);

    clock.Advance(1000);
    Draw({b0.get(), nullptr}); // nothing complete since the last publication
    for (const int channel : {0, 4})
        EXPECT_EQ(canvas.GetMeterValues(channel), (std::array<double, 4>{})) << channel;
}

// Each enabled channel's bar and read-out lie at its own meter position; a disabled channel
// keeps its place empty and its region hidden.
TEST_F(CanvasMeterTest, DisabledChannelLeavesItsPlaceEmpty)
{
    auto b = Frame(3);
    Draw({b.get()});
    const CCanvas::Layout L = canvas.GetLayout();
    const QImage image = canvas.CopyToBitmap();
    EXPECT_FALSE(canvas.GetHotRegion(CCanvas::HotMeterReadout + 1).visible);
    for (const int channel : {0, 2}) {
        SCOPED_TRACE(channel);
        const CCanvas::HotRegion r = canvas.GetHotRegion(CCanvas::HotMeterReadout + channel);
        ASSERT_TRUE(r.visible);
        const int centre = L.plotTop + static_cast<int>(L.plotHeight * (0.2 + 0.3 * channel));
        EXPECT_NEAR((r.rect.top + r.rect.bottom) / 2, centre, 1);
        EXPECT_EQ(r.rect.left, L.plotLeft);
        EXPECT_EQ(r.rect.right, L.plotRight);
        // The bar in the graticule colour, the big value in the channel colour on it.
        EXPECT_EQ(image.pixel(L.plotLeft + 1, centre), Rgb(kGraticuleColor));
        int lit = 0;
        for (int x = L.plotLeft; x < L.plotRight; ++x)
            for (int y = r.rect.top; y < r.rect.bottom; ++y)
                lit += image.pixel(x, y) == Rgb(kTraceColor);
        EXPECT_GT(lit, 100);
    }
    // Channel 1's place holds nothing but the background.
    const int middle = L.plotTop + static_cast<int>(L.plotHeight * 0.5);
    for (int x = L.plotLeft; x < L.plotRight; ++x)
        ASSERT_EQ(image.pixel(x, middle), Rgb(0)) << x;
}

// Stopped, every frame publishes at once: each browsed record shows its own values.
TEST_F(CanvasMeterTest, StoppedBrowsingShowsEachRecordsValues)
{
    korvel::test::ManualClock clock(5000);
    auto b = Frame(0, 3);
    for (const int record : {0, 2, 1}) {
        Draw({b.get()}, record);
        EXPECT_DOUBLE_EQ(canvas.GetMeterValues(0)[0], Of(*b, 0, record).min) << record;
        EXPECT_DOUBLE_EQ(canvas.GetMeterValues(2)[2], Of(*b, 2, record).avg) << record;
    }
}

// The big value, the small rows and the highlighted label never overlap nor leave the plot, at the
// window's smallest canvas and at full screen, for every highlighted value; what is drawn in the
// channel's colour lies inside the texts' rectangles; full screen keeps the big font's full size.
TEST_F(CanvasMeterTest, TextsFitWithoutOverlap)
{
    CConfig& c = CConfig::Instance();
    c.GetTrace(2)->MeterViewVerticalPosFraction = 0.75;
    auto b = MakeBuffer(4, kSamples, 1, kRate, [](int ch, int, std::uint32_t s) {
        return static_cast<std::uint16_t>(s % 3 ? 1234 + 7 * ch : 64321 - 11 * ch); // long value texts
    });
    for (const auto& [width, height] : {std::pair{640, 420}, std::pair{1600, 1000}}) {
        for (int type = 0; type < 4; ++type) {
            SCOPED_TRACE(std::to_string(width) + " type " + std::to_string(type));
            c.MeterType = type;
            canvas.OnSize(width, height);
            Draw({b.get()});
            const CCanvas::Layout L = canvas.GetLayout();
            const QImage image = canvas.CopyToBitmap();
            std::vector<QRect> all;
            for (const int channel : {0, 2}) {
                const auto rects = canvas.GetMeterTextRects(channel);
                for (const CCanvas::Rect& r : rects) {
                    ASSERT_GT(r.Width(), 0);
                    EXPECT_GE(r.left, L.plotLeft);
                    EXPECT_LE(r.right, L.plotRight);
                    EXPECT_GE(r.top, 0);
                    EXPECT_LE(r.bottom, height);
                    for (const QRect& other : all)
                        EXPECT_FALSE(r.ToQRect().intersects(other))
                            << "[" << r.left << "," << r.right << ") x [" << r.top << "," << r.bottom << ")";
                    all.push_back(r.ToQRect());
                }
                const CCanvas::Rect bar = canvas.GetHotRegion(CCanvas::HotMeterReadout + channel).rect;
                if (width == 1600) {
                    QFont full = canvas.GetTextFont();
                    full.setPixelSize(54);
                    full.setBold(true);
                    EXPECT_GE(bar.Height(), QFontMetrics(full).height() - 2);
                }
            }
            // In the plot the channel colour lies only inside the texts (a glyph may reach a pixel past its
            // advance); the channel markers lie left of it.
            for (int y = 0; y < image.height() && y < height; ++y)
                for (int x = 0; x < image.width() && x < width; ++x) {
                    if (image.pixel(x, y) != Rgb(kTraceColor) || y < L.plotTop || y > L.plotBottom ||
                        x < L.plotLeft || x >= L.plotRight)
                        continue;
                    const bool inside = std::any_of(all.begin(), all.end(), [&](const QRect& r) {
                        return r.adjusted(-2, -2, 2, 2).contains(x, y);
                    });
                    ASSERT_TRUE(inside) << x << "," << y;
                }
        }
    }
}
