#include "analysis/MathChannel.h"

#include "board/TraceTarget.h"
#include "core/DisplaySettings.h"
#include "core/MathChannelConfig.h"
#include "core/NumberFormat.h"
#include "display/ColumnPool.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"
#include "tests/analysis/MathRecords.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using korvel::test::MakeRecord;
using Samples = std::vector<std::uint16_t>;

constexpr platform::COLORREF kRed = 0x0000FF;

class MathChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = CConfig::Instance();
        m_settings = std::make_unique<CDisplaySettings>();
        CDisplaySettings& s = *m_settings;
        s.ChannelsPerBoard = 2;
        CDisplayChannelSettings& m = s.Channels[CDisplaySettings::kFirstMath];
        m.Disabled = false;
        m.InputRangeId = static_cast<std::int32_t>(kvx::input_range_t::pm_4V);
        m.Color = kRed;
        m.LineStyle = CDisplaySettings::StyleLines;
        m.VoltsPerDivision = 1.0;
        s.Math[0] = CDisplayMathSettings{};
        m_offsets.fill(0);
        m_offsets[CDisplaySettings::kFirstMath] = 100;
        m_target.Settings = &s;
        m_target.PlotWidth = 16;
        m_target.DivisionSize = 10;
        m_target.ScopeOffsets = m_offsets.data();
        CMathChannelConfig block;
        block.HistogramNumBins = 100;
        ASSERT_EQ(m_math.Init(0, &block, 100), 1);
    }
    void TearDown() override { CConfig::Instance() = m_saved; }

    // Draws on a 200 x 200 black image; the columns stay in the channel.
    QImage Draw(std::vector<CCaptureBuffer*> buffers, int first, int last, double pixelsPerSample = 1.0)
    {
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        m_target.Painter = &painter;
        m_math.Draw(m_target, buffers, 0, first, last, 0.0, pixelsPerSample);
        m_target.Painter = nullptr;
        return image;
    }

    korvel::test::TempHome m_home;
    CConfig m_saved;
    std::unique_ptr<CDisplaySettings> m_settings;
    std::array<std::int32_t, CDisplaySettings::kChannelCount> m_offsets{};
    TraceTarget m_target;
    CMathChannel m_math;
};

// The codes of the result of one sample pair by the scale of the math channel (plus or minus 4 V),
// written out independently of the channel's arithmetic.
std::uint32_t ExpectedCode(int id, std::uint32_t wx, std::uint32_t wy, int bits, int bytes,
                           double offsetX = 0.0, double offsetY = 0.0)
{
    const int shift = 8 * bytes - bits;
    const double top = std::ldexp(1.0, bits) - 1.0;
    const double M = top / 2.0;
    const double F = top + 0.5;
    auto volts = [&](std::uint32_t w) { return (static_cast<double>(w >> shift) - M) / F * 8.0; };
    const double x = volts(wx) + offsetX;
    const double y = volts(wy) + offsetY;
    double r = 0.0;
    switch (id) {
    case 0:
        r = x + y;
        break;
    case 1:
        r = x - y;
        break;
    case 2:
        r = x * y;
        break;
    default:
        // The bit of the stored word, below the code when the word is shifted; high is the top of
        // X's range.
        r = (wx >> (id - 5)) & 1u ? 4.0 + offsetX : 0.0;
        break;
    }
    r = std::clamp(r, -4.0, 4.0);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(M + F * r / 8.0)) << shift;
}

Samples Ramp(int count, std::uint32_t from, std::uint32_t step, std::uint32_t mask)
{
    Samples s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>((from + step * static_cast<std::uint32_t>(i)) & mask);
    return s;
}

struct ColumnCase
{
    const char* name;
    int id;
    int bytes;
    int bits;
    Samples x;
    Samples y;
    double offsetX = 0.0; // the operands' input range offsets
    double offsetY = 0.0;
};

} // namespace

// Every column holds the (lo, hi) codes of its samples' results, in memory and from a backing file
// read in spans of 5 samples, with Y on the same board or on the next.
TEST_F(MathChannelTest, ColumnsHoldTheExtremeCodesOfTheResult)
{
    const int S = 64; // 16 columns of 4 samples on a 16-pixel plot
    const Samples grounded8(S, 128);
    const Samples top8(S, 255);
    const Samples bottom8(S, 0);
    const ColumnCase cases[] = {
        {"8-bit sum", 0, 1, 8, Ramp(S, 3, 37, 0xFF), Ramp(S, 250, 11, 0xFF)},
        {"8-bit difference", 1, 1, 8, Ramp(S, 3, 37, 0xFF), Ramp(S, 250, 11, 0xFF)},
        {"8-bit product", 2, 1, 8, Ramp(S, 3, 37, 0xFF), Ramp(S, 250, 11, 0xFF)},
        {"16-bit sum", 0, 2, 16, Ramp(S, 1000, 7919, 0xFFFF), Ramp(S, 60000, 3001, 0xFFFF)},
        {"16-bit difference", 1, 2, 16, Ramp(S, 1000, 7919, 0xFFFF), Ramp(S, 60000, 3001, 0xFFFF)},
        {"16-bit product", 2, 2, 16, Ramp(S, 1000, 7919, 0xFFFF), Ramp(S, 60000, 3001, 0xFFFF)},
        {"sum clips high", 0, 1, 8, top8, top8},
        {"sum clips low", 0, 1, 8, bottom8, bottom8},
        {"full scale plus ground", 0, 1, 8, top8, grounded8},
        {"identical difference", 1, 2, 16, Ramp(S, 5, 4099, 0xFFFF), Ramp(S, 5, 4099, 0xFFFF)},
        {"bit 0 of 12-bit words", 5, 2, 12, Ramp(S, 0x10, 0x11, 0xFFFF), Samples(S, 0)},
        {"bit 1 of 12-bit words", 6, 2, 12, Ramp(S, 0x10, 0x11, 0xFFFF), Samples(S, 0)},
        // The stored word's bit stays while the code's bit of the same number changes.
        {"bit 0 of the word, not of the code", 5, 2, 12, Ramp(S, 0x10, 0x10, 0xFFFF), Samples(S, 0)},
        {"bit 1 of the word, not of the code", 6, 2, 12, Ramp(S, 0x12, 0x10, 0xFFFF), Samples(S, 0)},
        // Offset input ranges: one offset for both (one scale) and two different ones.
        {"sum of one offset", 0, 2, 16, Ramp(S, 1000, 797, 0xFFFF), Ramp(S, 30000, 301, 0xFFFF), 1.0, 1.0},
        {"difference of one offset", 1, 2, 16, Ramp(S, 1000, 797, 0xFFFF), Ramp(S, 30000, 301, 0xFFFF), 1.0,
         1.0},
        {"sum of two offsets", 0, 2, 16, Ramp(S, 1000, 797, 0xFFFF), Ramp(S, 30000, 301, 0xFFFF), -1.5, 0.5},
        {"difference of two offsets", 1, 2, 16, Ramp(S, 1000, 797, 0xFFFF), Ramp(S, 30000, 301, 0xFFFF), -1.5,
         0.5},
    };
    // Also with every column free to go to another of the column threads.
    CColumnPool pool(3, 1);
    for (const ColumnCase& c : cases) {
        for (std::uint32_t window : {0u, 5u}) {
            for (bool otherBoard : {false, true}) {
                for (IColumnWorkers* workers : {static_cast<IColumnWorkers*>(nullptr), static_cast<IColumnWorkers*>(&pool)}) {
                m_target.Workers = workers;
                SCOPED_TRACE(std::string(c.name) + (window ? ", file-backed" : "") +
                             (otherBoard ? ", Y on board 2" : "") + (workers ? ", column threads" : ""));
                CCaptureBuffer a;
                CCaptureBuffer b;
                if (otherBoard) {
                    MakeRecord(a, {c.x, Samples(S, 0)}, c.bytes, c.bits, window);
                    MakeRecord(b, {c.y, Samples(S, 0)}, c.bytes, c.bits, window);
                } else {
                    MakeRecord(a, {c.x, c.y}, c.bytes, c.bits, window);
                }
                a.Channels[0].OffsetVolts = c.offsetX;
                (otherBoard ? b.Channels[0] : a.Channels[1]).OffsetVolts = c.offsetY;
                m_settings->Math[0] = CDisplayMathSettings{c.id, 0, otherBoard ? 2 : 1};
                Draw({&a, &b}, 0, S);
                const CMathChannel::Columns layout = m_math.GetColumns();
                ASSERT_EQ(layout.count, 16);
                ASSERT_EQ(layout.perColumn, 4);
                for (int j = 0; j < 16; ++j) {
                    std::uint32_t lo = 0;
                    std::uint32_t hi = 0;
                    ASSERT_TRUE(m_math.GetColumn(j, lo, hi));
                    std::uint32_t elo = 0xFFFFFFFF;
                    std::uint32_t ehi = 0;
                    for (int k = 4 * j; k < 4 * j + 4; ++k) {
                        const std::uint32_t e = ExpectedCode(c.id, c.x[static_cast<std::size_t>(k)],
                                                             c.y[static_cast<std::size_t>(k)], c.bits,
                                                             c.bytes, c.offsetX, c.offsetY);
                        elo = std::min(elo, e);
                        ehi = std::max(ehi, e);
                    }
                    ASSERT_EQ(lo, elo) << "column " << j;
                    ASSERT_EQ(hi, ehi) << "column " << j;
                }
                }
            }
        }
    }
    m_target.Workers = nullptr;
    // The named end points of the table, as the scale gives them.
    EXPECT_EQ(ExpectedCode(0, 255, 255, 8, 1), 255u);
    EXPECT_EQ(ExpectedCode(0, 0, 0, 8, 1), 0u);
    EXPECT_EQ(ExpectedCode(1, 77, 77, 16, 2), 32767u);   // 0 V
    EXPECT_EQ(ExpectedCode(5, 1, 0, 12, 2), 4095u << 4); // top of X's range
    EXPECT_EQ(ExpectedCode(5, 2, 0, 12, 2), 2047u << 4); // 0 V
}

// Y stored differently from X (other sample width, shorter record) computes nothing.
TEST_F(MathChannelTest, OperandsOfDifferentFormsComputeNothing)
{
    CCaptureBuffer a;
    CCaptureBuffer b;
    MakeRecord(a, {Samples(64, 10), Samples(64, 10)}, 1, 8);
    MakeRecord(b, {Samples(32, 10), Samples(32, 10)}, 1, 8);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 2};
    Draw({&a, &b}, 0, 64);
    EXPECT_EQ(m_math.GetColumns().count, 0);
    CCaptureBuffer c;
    MakeRecord(c, {Samples(64, 10), Samples(64, 10)}, 2, 16);
    Draw({&a, &c}, 0, 64);
    EXPECT_EQ(m_math.GetColumns().count, 0);
}

// A backing file that fails to read stops the computation: the columns keep what they held.
TEST_F(MathChannelTest, FailingSpanStopsTheComputation)
{
    CCaptureBuffer a;
    MakeRecord(a, {Ramp(64, 0, 3, 0xFF), Samples(64, 128)}, 1, 8, 5);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    Draw({&a}, 0, 64);
    std::array<std::uint32_t, 16> before{};
    for (int j = 0; j < 16; ++j) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        ASSERT_TRUE(m_math.GetColumn(j, lo, hi));
        before[static_cast<std::size_t>(j)] = lo | hi << 8;
    }
    a.WorkFile.Close();
    a.BackingFile = 1 << 20; // no such descriptor
    m_settings->Math[0].OperationId = 1;
    Draw({&a}, 0, 64);
    for (int j = 0; j < 16; ++j) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        ASSERT_TRUE(m_math.GetColumn(j, lo, hi));
        EXPECT_EQ(lo | hi << 8, before[static_cast<std::size_t>(j)]);
    }
}

// A constant X + Y is one row in the channel's colour across the drawn columns; wide lines cover
// the rows beside it, points only the column pixels.
TEST_F(MathChannelTest, ColumnTraceInItsColourPerLineStyle)
{
    CCaptureBuffer a;
    // 1 V + 1 V: codes of 1 V are trunc(127.5 + 255.5 / 8) = 159 -> 0.9980 V; their sum stored as 191.
    MakeRecord(a, {Samples(64, 159), Samples(64, 159)}, 1, 8);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    const double sum = (ExpectedCode(0, 159, 159, 8, 1) - 127.5) / 255.5 * 8.0;
    const int row = 100 - static_cast<int>(10.0 * sum);
    const QRgb red = qRgb(255, 0, 0);
    struct Style
    {
        int style;
        int rowsAbove;
        bool everyPixel;
    };
    for (const Style st :
         {Style{CDisplaySettings::StyleLines, 0, true}, Style{CDisplaySettings::StyleWideLines, 1, true},
          Style{CDisplaySettings::StylePoints, 0, false}}) {
        SCOPED_TRACE(st.style);
        m_settings->Channels[CDisplaySettings::kFirstMath].LineStyle = st.style;
        const QImage image = Draw({&a}, 0, 64, 2.0); // columns 8 pixels apart
        for (int x = 0; x < 120; ++x) {
            const bool column = x % 8 == 0;
            EXPECT_EQ(image.pixel(x, row) == red, st.everyPixel || column) << x;
            EXPECT_NE(image.pixel(x, row - st.rowsAbove - 1), red) << x;
            if (st.rowsAbove)
                EXPECT_EQ(image.pixel(x, row - 1), red) << x;
        }
        EXPECT_NE(image.pixel(130, row), red);
    }
}

// The histogram of a record shorter than the screen starts |p| x pixels per second right of the
// left edge; bar heights are the share of events at the percent scale; cursor and scale texts.
TEST_F(MathChannelTest, HistogramBarsAndTexts)
{
    CDisplaySettings& s = *m_settings;
    std::string horizontal;
    std::string vertical;
    s.Math[0] = CDisplayMathSettings{4, 0, 1, 100, 0};
    s.Channels[CDisplaySettings::kFirstMath].VoltsPerDivision = 0.5;
    EXPECT_TRUE(m_math.GetScaleTexts(s, horizontal, vertical));
    EXPECT_EQ(horizontal, "");
    EXPECT_EQ(vertical, "5 %");
    EXPECT_EQ(m_math.GetHorizontalCursorText(s), "");
    // Cursors 20 pixels above and 10 below the base at 0.5 per 10 pixels: 10 % and -5 %.
    EXPECT_EQ(m_math.GetVerticalCursorText(s, 10, -20, 10), "10.0 % - -5.0 % = 15.0 %");

    s.Channels[CDisplaySettings::kFirstMath].VoltsPerDivision = 1.0;
    Samples square(1000);
    for (int i = 0; i < 1000; ++i)
        square[static_cast<std::size_t>(i)] = i % 100 < 50 ? 0 : 200;
    CCaptureBuffer a;
    MakeRecord(a, {square, square}, 1, 8); // 1 s at 1 kHz
    s.SecondsPerDivision = 0.2;            // a 2 s screen: 50 pixels per second
    m_target.HorizontalPosition = -0.1;
    m_offsets[CDisplaySettings::kFirstMath] = 150;
    const QImage image = Draw({&a}, 0, 1000);
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_NE(image.pixel(4, 150), red);
    EXPECT_EQ(image.pixel(5, 150), red); // empty bins: a line on the base
    // Bin 10 (width 100, all 9 events) at x = 5 + 10 x 0.5: 10 / 1 / (9 x 10 / 100) x 9 = 100 rows.
    EXPECT_EQ(image.pixel(10, 50), red);
    EXPECT_NE(image.pixel(10, 49), red);
    EXPECT_EQ(image.pixel(11, 150), red);

    s.CursorOffsetsPercent[0] = 0.1;
    s.CursorOffsetsPercent[1] = 0.2;
    EXPECT_EQ(m_math.GetHorizontalCursorText(s), "2 ms - 1 ms = 1 ms");
    EXPECT_TRUE(m_math.GetScaleTexts(s, horizontal, vertical));
    EXPECT_EQ(horizontal, "200 ms");
    EXPECT_EQ(vertical, "10 %");
    s.Math[0].OperationId = 0;
    EXPECT_FALSE(m_math.GetScaleTexts(s, horizontal, vertical));
    EXPECT_EQ(m_math.GetVerticalCursorText(s, 10, -20, 10), "");
}

// The tooltip of a computed column: 4 pixels above its top gives the top value, 5 nothing.
TEST_F(MathChannelTest, PointTextNearAColumn)
{
    CCaptureBuffer a;
    MakeRecord(a, {Samples(64, 159), Samples(64, 128)}, 1, 8);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    Draw({&a}, 0, 64);
    const double v = (ExpectedCode(0, 159, 128, 8, 1) - 127.5) / 255.5 * 8.0;
    const int top = 100 - static_cast<int>(10.0 * v);
    std::string horizontal = "x";
    std::string value;
    EXPECT_TRUE(m_math.GetPointText(*m_settings, 100, 10, 0.010, 0, top - 4, horizontal, value));
    EXPECT_EQ(horizontal, "");
    EXPECT_EQ(value, FormatSiValue(v, "V"));
    EXPECT_FALSE(m_math.GetPointText(*m_settings, 100, 10, 0.010, 0, top - 5, horizontal, value));
    EXPECT_FALSE(
        m_math.GetPointText(*m_settings, 100, 10, 1.0, 0, top, horizontal, value)); // past the record
}

// An operand beyond the system's boards skips the channel with one log line, not one per frame.
TEST_F(MathChannelTest, OperandBeyondTheSystemIsLoggedOnce)
{
    CCaptureBuffer a;
    MakeRecord(a, {Samples(64, 10), Samples(64, 10)}, 1, 8);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 5};
    korvel::test::LogCapture log;
    Draw({&a}, 0, 64);
    Draw({&a}, 0, 64);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(m_math.GetColumns().count, 0);
    m_settings->Math[0].OperationId = 5; // Y unused: drawn
    Draw({&a}, 0, 64);
    EXPECT_EQ(m_math.GetColumns().count, 16);
}

// Tooltips read the columns while the worker draws them: each read sees one whole frame.
TEST_F(MathChannelTest, PointTextDuringDrawing)
{
    CCaptureBuffer a;
    MakeRecord(a, {Ramp(64, 0, 3, 0xFF), Samples(64, 128)}, 1, 8);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread worker([&] {
        CCaptureBuffer* buffers[] = {&a};
        while (!stop || frames < 100) {
            m_math.Draw(m_target, buffers, 0, 0, 64, 0.0, 1.0);
            ++frames;
        }
    });
    std::string horizontal;
    std::string value;
    for (int i = 0; i < 2000; ++i)
        m_math.GetPointText(*m_settings, 100, 10, 0.001 * (i % 64), 0, 100 - i % 40, horizontal, value);
    stop = true;
    worker.join();
    EXPECT_EQ(m_math.GetColumns().count, 16);
}

namespace {

Samples Sines(int count, double rate, double f1, double f2, double volts)
{
    Samples s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        double v = volts * std::sin(2.0 * M_PI * f1 * i / rate);
        if (f2 > 0.0)
            v += volts * std::sin(2.0 * M_PI * f2 * i / rate);
        s[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(32767.5 + v / 8.0 * 65535.5);
    }
    return s;
}

} // namespace

// The spectrum of X + Y of two sines peaks in the columns of their frequencies; on a plot wider
// than the output words the bins per column grow until the columns fit them.
TEST_F(MathChannelTest, SpectrumOfASumPeaksInTheColumnsOfItsSines)
{
    const int S = 8192;
    const double rate = 8192.0;
    CCaptureBuffer a;
    MakeRecord(a, {Sines(S, rate, 1000.0, 0.0, 1.0), Sines(S, rate, 3000.0, 0.0, 1.0)}, 2, 16, 0, rate);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    m_offsets[CDisplaySettings::kFirstMath] = 50;
    m_target.SpectrumOffsets = m_offsets.data();
    m_target.PlotWidth = 1920;
    m_settings->ViewMode = 1;
    EXPECT_LT(m_math.GetSpectrumGeometry().pixelsPerColumn, 0.0); // before the first spectrum

    QImage image(1920, 400, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    m_target.Painter = &painter;
    const double pixelsPerHz = 1920.0 / 4096.0;
    CCaptureBuffer* buffers[] = {&a};
    m_math.DrawSpectrum(m_target, buffers, 0, 0.0, 4096.0, 0.0, pixelsPerHz);
    painter.end();

    // The Part's column layout: bins B over w = 1920 pixels, c bins per column, at most 1024 columns.
    const int N = CFFT::TransformLength(S, m_math.Fft().GetLengthLimit());
    const double binWidth = rate / N;
    const long long B = std::min<long long>(static_cast<long long>(4096.0 / binWidth), N / 2);
    long long c = B / 1920 + (B % 1920 != 0 ? 1 : 0);
    while (B / c > 1024)
        ++c;
    const CMathChannel::SpectrumGeometry g = m_math.GetSpectrumGeometry();
    ASSERT_EQ(g.columns, B / c);
    ASSERT_LE(g.columns, CMathChannel::kCapacity);
    EXPECT_DOUBLE_EQ(g.pixelsPerColumn, 1920.0 * c / B);
    EXPECT_DOUBLE_EQ(g.hertzPerPixel, c * binWidth / g.pixelsPerColumn);

    auto top = [&](int j) {
        int y1 = 0;
        int y2 = 0;
        EXPECT_TRUE(m_math.GetSpectrumRows(j, y1, y2));
        return std::min(y1, y2);
    };
    const int p1 = static_cast<int>(1000.0 / binWidth / c);
    const int p2 = static_cast<int>(3000.0 / binWidth / c);
    int quietest = INT32_MAX;
    for (int j = 0; j < g.columns; ++j)
        if (std::abs(j - p1) > 3 && std::abs(j - p2) > 3)
            quietest = std::min(quietest, top(j));
    EXPECT_LT(top(p1) + 40, quietest); // 4 divisions of 10 dB above everything else
    EXPECT_LT(top(p2) + 40, quietest);
    const int x1 = static_cast<int>(p1 * g.pixelsPerColumn);
    EXPECT_EQ(image.pixel(x1, top(p1)), qRgb(255, 0, 0));

    // The point text at the peak: its frequency, and its level in dB from the 0 dB line.
    std::string horizontal;
    std::string value;
    const int zero = 50;
    ASSERT_TRUE(m_math.GetPointText(*m_settings, zero, 10, 0.0, x1, top(p1), horizontal, value));
    EXPECT_EQ(horizontal, FormatSiValue(x1 * g.hertzPerPixel, "Hz"));
    EXPECT_EQ(value, platform::Format("%g dB", (zero - top(p1)) * 10.0 / 10));
    EXPECT_FALSE(m_math.GetPointText(*m_settings, zero, 10, 0.0, x1, top(p1) - 4, horizontal, value));
    EXPECT_FALSE(m_math.GetPointText(*m_settings, zero, 10, 0.0, 1919, top(p1), horizontal, value));
}

// The histogram and digital-bit functions, Pixfold pairs and a record of one sample have no spectrum.
TEST_F(MathChannelTest, SpectrumOnlyOfTwoOperandResultsOfSamples)
{
    CCaptureBuffer a;
    MakeRecord(a, {Sines(256, 256.0, 10.0, 0.0, 1.0), Sines(256, 256.0, 20.0, 0.0, 1.0)}, 2, 16, 0, 256.0);
    m_target.SpectrumOffsets = m_offsets.data();
    m_target.PlotWidth = 100;
    CCaptureBuffer* buffers[] = {&a};
    for (const int id : {4, 5, 6}) {
        m_settings->Math[0] = CDisplayMathSettings{id, 0, 1};
        m_math.DrawSpectrum(m_target, buffers, 0, 0.0, 128.0, 0.0, 100.0 / 128.0);
        EXPECT_LT(m_math.GetSpectrumGeometry().pixelsPerColumn, 0.0) << id;
    }
    m_settings->Math[0] = CDisplayMathSettings{1, 0, 1};
    a.PixfoldPresent = 1;
    m_math.DrawSpectrum(m_target, buffers, 0, 0.0, 128.0, 0.0, 100.0 / 128.0);
    EXPECT_LT(m_math.GetSpectrumGeometry().pixelsPerColumn, 0.0);
    a.PixfoldPresent = 0;
    m_math.DrawSpectrum(m_target, buffers, 0, 0.0, 128.0, 0.0, 100.0 / 128.0);
    EXPECT_GT(m_math.GetSpectrumGeometry().pixelsPerColumn, 0.0);
    EXPECT_LE(m_math.GetSpectrumGeometry().columns, 100);
    int y1 = 0;
    int y2 = 0;
    EXPECT_TRUE(m_math.GetSpectrumRows(0, y1, y2));

    // A record too short for a transform: nothing, and no log line frame after frame.
    CCaptureBuffer b;
    MakeRecord(b, {Samples(8, 100), Samples(8, 100)}, 2, 16, 0, 256.0);
    CCaptureBuffer* shortRecord[] = {&b};
    korvel::test::LogCapture log;
    m_math.DrawSpectrum(m_target, shortRecord, 0, 0.0, 128.0, 0.0, 100.0 / 128.0);
    EXPECT_FALSE(m_math.GetSpectrumRows(0, y1, y2));
    EXPECT_TRUE(log.Lines().empty());
}

// Pixfold data: ids 0-2 combine the board's pairs value by value in the board's layout; the
// histogram draws nothing.
TEST_F(MathChannelTest, PixfoldPairsForTwoOperandFunctions)
{
    const Samples x = Ramp(64, 3, 37, 0xFF);
    const Samples y = Ramp(64, 250, 11, 0xFF);
    CCaptureBuffer a;
    MakeRecord(a, {x, y}, 1, 8);
    a.PixfoldPresent = 1;
    a.PixfoldStartSample = 8;
    a.PixfoldFactor = 100;
    a.PixfoldPoints = 12;
    for (const int id : {0, 1, 2}) {
        SCOPED_TRACE(id);
        m_settings->Math[0] = CDisplayMathSettings{id, 0, 1};
        Draw({&a}, 0, 2000, 0.1);
        const CMathChannel::Columns layout = m_math.GetColumns();
        ASSERT_EQ(layout.start, 8);
        ASSERT_EQ(layout.perColumn, 100);
        ASSERT_EQ(layout.count, 12);
        for (int j = 0; j < 12; ++j) {
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            ASSERT_TRUE(m_math.GetColumn(j, lo, hi));
            const std::uint32_t e0 = ExpectedCode(id, x[2 * j], y[2 * j], 8, 1);
            const std::uint32_t e1 = ExpectedCode(id, x[2 * j + 1], y[2 * j + 1], 8, 1);
            EXPECT_EQ(lo, std::min(e0, e1)) << j;
            EXPECT_EQ(hi, std::max(e0, e1)) << j;
        }
    }
    m_settings->Math[0] = CDisplayMathSettings{4, 0, 1, 100, 0};
    m_settings->SecondsPerDivision = 0.01;
    const QImage image = Draw({&a}, 0, 64);
    for (int px = 0; px < 200; ++px)
        for (int py = 0; py < 200; ++py)
            ASSERT_NE(image.pixel(px, py), qRgb(255, 0, 0));
}

// Both operands interpolated: the trace joins X + Y point by point, and the read-out gives the
// sum at the nearest acquired sample, nothing halfway between samples more than 8 pixels apart.
TEST_F(MathChannelTest, InterpolatedSumAndItsPointText)
{
    CCaptureBuffer a;
    MakeRecord(a, {Samples(64, 128), Samples(64, 128)}, 1, 8);
    const int n = 120;
    for (int c = 0; c < 2; ++c) {
        DoubleArray& d = a.InterpolationBuffers[c];
        ASSERT_TRUE(d.Allocate(n + 10));
        d.ValidCount = c == 0 ? n : n + 5; // Y holds more: only the common points count
        d.UpsamplingFactor = 4;
        d.PixelsPerValue = 1.0;
        d.OriginX = 10.0;
        d.FirstPosition = 2.0;
        for (int i = 0; i < n + 5; ++i)
            d.Values[i] = c == 0 ? 0.5 : 0.01 * i;
    }
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    m_settings->SecondsPerDivision = 0.001; // 10 pixels per acquired sample at 1 kHz
    const QImage image = Draw({&a}, 0, 64, 4.0);
    const QRgb red = qRgb(255, 0, 0);
    for (int i = 0; i < n - 1; i += 7) // a polyline leaves its last end point out
        EXPECT_EQ(image.pixel(10 + i, 100 - static_cast<int>(10.0 * (0.5 + 0.01 * i))), red) << i;
    EXPECT_NE(image.pixel(10 + n + 2, 100 - static_cast<int>(10.0 * (0.5 + 0.01 * (n + 2)))), red);

    std::string horizontal = "x";
    std::string value;
    // Sample 5 is value 4 x (5 - 2) = 12: 0.5 + 0.12 V at row 100 - 6.
    EXPECT_TRUE(m_math.GetPointText(*m_settings, 100, 10, 0.005, 0, 94, horizontal, value));
    EXPECT_EQ(horizontal, "");
    EXPECT_EQ(value, FormatSiValue(0.62, "V"));
    EXPECT_TRUE(m_math.GetPointText(*m_settings, 100, 10, 0.0053, 0, 98, horizontal, value));
    EXPECT_FALSE(m_math.GetPointText(*m_settings, 100, 10, 0.005, 0, 89, horizontal, value));
    EXPECT_FALSE(m_math.GetPointText(*m_settings, 100, 10, 0.0055, 0, 94, horizontal, value)); // halfway
    EXPECT_FALSE(m_math.GetPointText(*m_settings, 100, 10, 0.001, 0, 94, horizontal, value));  // before it
}

// A frame that starts inside the record computes its columns from its first sample on, in memory
// and from a backing file.
TEST_F(MathChannelTest, ColumnsOfAWindowInsideTheRecord)
{
    const Samples x = Ramp(64, 3, 37, 0xFF);
    const Samples y = Ramp(64, 250, 11, 0xFF);
    for (std::uint32_t window : {0u, 5u}) {
        SCOPED_TRACE(window);
        CCaptureBuffer a;
        MakeRecord(a, {x, y}, 1, 8, window);
        m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
        Draw({&a}, 20, 52); // 16 columns of 2 samples
        const CMathChannel::Columns layout = m_math.GetColumns();
        ASSERT_EQ(layout.start, 20);
        ASSERT_EQ(layout.count, 16);
        for (int j = 0; j < 16; ++j) {
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            ASSERT_TRUE(m_math.GetColumn(j, lo, hi));
            const int k = 20 + 2 * j;
            const std::uint32_t e0 = ExpectedCode(0, x[k], y[k], 8, 1);
            const std::uint32_t e1 = ExpectedCode(0, x[k + 1], y[k + 1], 8, 1);
            EXPECT_EQ(lo, std::min(e0, e1)) << j;
            EXPECT_EQ(hi, std::max(e0, e1)) << j;
        }
    }
}

// A vertical offset moves the trace, not the values its point text reads; a digital-bit channel
// gives no point text and no vertical cursor text, and logs nothing.
TEST_F(MathChannelTest, PointTextUnderAnOffsetAndForDigitalBits)
{
    CCaptureBuffer a;
    MakeRecord(a, {Samples(64, 159), Samples(64, 128)}, 1, 8);
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    Draw({&a}, 0, 64);
    const double v = (ExpectedCode(0, 159, 128, 8, 1) - 127.5) / 255.5 * 8.0;
    std::string horizontal;
    std::string plain;
    std::string shifted;
    ASSERT_TRUE(m_math.GetPointText(*m_settings, 100, 10, 0.010, 0, 100 - static_cast<int>(10.0 * v),
                                    horizontal, plain));
    m_settings->Channels[CDisplaySettings::kFirstMath].VerticalOffset_volts = 1.0;
    ASSERT_TRUE(m_math.GetPointText(*m_settings, 100, 10, 0.010, 0, 100 - static_cast<int>(10.0 * (v + 1.0)),
                                    horizontal, shifted));
    EXPECT_EQ(shifted, plain);

    korvel::test::LogCapture log;
    m_settings->Math[0].OperationId = 5;
    Draw({&a}, 0, 64);
    EXPECT_FALSE(m_math.GetPointText(*m_settings, 100, 10, 0.010, 0, 100, horizontal, plain));
    EXPECT_EQ(m_math.GetVerticalCursorText(*m_settings, 10, -20, 10), "");
    EXPECT_TRUE(log.Lines().empty());
}

// Tooltips of the spectrum view read the rows while the worker draws new ones, and the scope
// view's interpolated values while the worker switches between interpolated and column frames.
TEST_F(MathChannelTest, SpectrumAndInterpolatedPointTextsDuringDrawing)
{
    CCaptureBuffer a;
    MakeRecord(a, {Sines(256, 256.0, 10.0, 0.0, 1.0), Sines(256, 256.0, 30.0, 0.0, 1.0)}, 2, 16, 0, 256.0);
    for (int c = 0; c < 2; ++c) {
        DoubleArray& d = a.InterpolationBuffers[c];
        ASSERT_TRUE(d.Allocate(64));
        d.UpsamplingFactor = 4;
        d.PixelsPerValue = 1.0;
        d.FirstPosition = 0.0;
        for (int i = 0; i < 64; ++i)
            d.Values[i] = 0.01 * i;
    }
    m_settings->Math[0] = CDisplayMathSettings{0, 0, 1};
    m_settings->SecondsPerDivision = 0.01;
    m_target.SpectrumOffsets = m_offsets.data();
    m_target.PlotWidth = 100;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread worker([&] {
        CCaptureBuffer* buffers[] = {&a};
        while (!stop || frames < 100) {
            ++a.SequenceNumber;
            m_math.DrawSpectrum(m_target, buffers, 0, 0.0, 128.0, 0.0, 100.0 / 128.0);
            a.InterpolationBuffers[0].ValidCount = a.InterpolationBuffers[1].ValidCount = frames % 2 ? 64 : 0;
            m_math.Draw(m_target, buffers, 0, 0, 16, 0.0, 4.0);
            ++frames;
        }
    });
    CDisplaySettings spectrum = *m_settings;
    spectrum.ViewMode = 1;
    std::string horizontal;
    std::string value;
    for (int i = 0; i < 2000; ++i) {
        m_math.GetPointText(spectrum, 100, 10, 0.0, i % 100, i % 200, horizontal, value);
        m_math.GetPointText(*m_settings, 100, 10, 0.004 * (i % 16), 0, 100 - i % 10, horizontal, value);
    }
    stop = true;
    worker.join();
    EXPECT_GE(frames.load(), 100);
}
