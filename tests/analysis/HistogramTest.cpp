#include "analysis/Histogram.h"

#include "core/DisplaySettings.h"
#include "core/MathChannelConfig.h"
#include "tests/analysis/MathRecords.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using korvel::test::MakeRecord;

class HistogramTest : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = CConfig::Instance(); }
    void TearDown() override { CConfig::Instance() = m_saved; }

    // Builds the histogram of one 8-bit channel over a window of the whole record.
    CHistogram& Build(const std::vector<std::uint16_t>& samples, int kind, int bins = 100,
                      std::uint32_t window = 0)
    {
        MakeRecord(m_buffer, {samples}, 1, 8, window);
        CMathChannelConfig block;
        block.HistogramNumBins = bins;
        EXPECT_EQ(m_histogram.Init(&block, bins), 1);
        m_settings.HistogramNumBins = bins;
        m_settings.HistogramEventId = kind;
        const double seconds = static_cast<double>(samples.size()) / m_buffer.SamplesPerSecond;
        m_built = m_histogram.Build(&m_buffer, 0, 0, m_settings, seconds, 0.0);
        return m_histogram;
    }
    int Total() const
    {
        return std::accumulate(m_histogram.Bins(), m_histogram.Bins() + m_histogram.BinCount(), 0);
    }

    korvel::test::TempHome m_home;
    CConfig m_saved;
    CCaptureBuffer m_buffer;
    CHistogram m_histogram;
    CDisplayMathSettings m_settings;
    int m_built = 0;
};

std::vector<std::uint16_t> Square(int period, int count, int high = 200, int low = 0)
{
    std::vector<std::uint16_t> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i % period < period / 2 ? low : high);
    return s;
}

} // namespace

// Periods and high times of a square wave of period 100 over 1000 samples; memory and file-backed
// buffers (read in spans of 64 samples) give the same bins.
TEST_F(HistogramTest, SquareWavePeriodsAndHighTimes)
{
    for (std::uint32_t window : {0u, 64u}) {
        SCOPED_TRACE(window);
        const CHistogram& h = Build(Square(100, 1000), 0, 100, window);
        ASSERT_EQ(m_built, 1);
        EXPECT_EQ(h.SamplesPerBin(), 10);
        EXPECT_EQ(h.EventCount(), 9);
        EXPECT_EQ(h.Bins()[10], 9); // width 100
        EXPECT_EQ(Total(), 9);

        Build(Square(100, 1000), 2, 100, window);
        EXPECT_EQ(h.EventCount(), 9);
        EXPECT_EQ(h.Bins()[5], 9); // high for 50 samples
        EXPECT_EQ(Total(), 9);
    }
}

// Mid level 50 % of codes 100..200 is 150: 100 -> 150 rises across it, 150 -> 100 does not fall across it.
TEST_F(HistogramTest, LevelsArePercentOfTheCodeRange)
{
    std::vector<std::uint16_t> s{200};
    for (int i = 0; i < 20; ++i)
        s.push_back(i % 2 ? 150 : 100);
    Build(s, 0);
    EXPECT_EQ(m_histogram.EventCount(), 9);
    Build(s, 1);
    EXPECT_EQ(m_histogram.EventCount(), 0);
}

// An edge passing both levels between two samples measures a rise time of 0.
TEST_F(HistogramTest, RiseInOneSampleRecordsZero)
{
    const CHistogram& h = Build(Square(10, 100), 5);
    EXPECT_EQ(h.EventCount(), 10);
    EXPECT_EQ(h.Bins()[0], 10);
    Build(Square(10, 100), 6);
    EXPECT_EQ(h.EventCount(), 9);
    EXPECT_EQ(h.Bins()[0], 9);
}

// An end level crossed before any start level (the record starts between the levels) records a
// width of 0, not the samples walked so far; a later full edge measures its own time.
TEST_F(HistogramTest, EndLevelBeforeTheStartLevelRecordsZero)
{
    std::vector<std::uint16_t> rise(50, 100);
    rise.insert(rise.end(), 20, 200); // through the high level, never armed by the low one
    rise.insert(rise.end(), 20, 0);
    for (std::uint16_t v : {40, 80, 120, 160, 200}) // armed at 40, ends at 200: 4 samples
        rise.push_back(v);
    std::vector<std::uint16_t> fall;
    for (std::uint16_t v : rise)
        fall.push_back(static_cast<std::uint16_t>(200 - v));
    for (const auto& [kind, samples] : {std::pair{5, rise}, std::pair{6, fall}}) {
        SCOPED_TRACE(kind);
        const CHistogram& h = Build(samples, kind);
        ASSERT_EQ(m_built, 1);
        ASSERT_EQ(h.SamplesPerBin(), 1);
        EXPECT_EQ(h.EventCount(), 2);
        EXPECT_EQ(h.Bins()[0], 1);
        EXPECT_EQ(h.Bins()[4], 1);
        EXPECT_EQ(Total(), 2);
    }
}

// Widths 0..R of a record shorter than the span: R = 1050 over 100 bins gives 11 samples per bin,
// so a width of 1049 still counts (last considered 1099).
TEST_F(HistogramTest, ShortRecordWidensTheBins)
{
    std::vector<std::uint16_t> s(1050, 0);
    s[1] = 200;
    s[1050 - 1] = 200;
    s[2] = 0;
    const CHistogram& h = Build(s, 0);
    ASSERT_EQ(m_built, 1);
    EXPECT_EQ(h.SamplesPerBin(), 11);
    EXPECT_EQ(h.EventCount(), 1);
    EXPECT_EQ(h.Bins()[1048 / 11], 1);
}

TEST_F(HistogramTest, RefusalsAndInitialisation)
{
    CHistogram h;
    EXPECT_EQ(h.Init(nullptr, 1920), 0);
    CMathChannelConfig block;
    block.HistogramNumBins = 5;
    ASSERT_EQ(h.Init(&block, 1920), 1);
    EXPECT_EQ(block.HistogramNumBins, 1920);
    block.HistogramNumBins = 192;
    ASSERT_EQ(h.Init(&block, 1920), 1);
    EXPECT_EQ(block.HistogramNumBins, 192);

    CDisplayMathSettings settings;
    EXPECT_EQ(h.Build(nullptr, 0, 0, settings, 1.0, 0.0), 0);
    Build({100}, 0);
    EXPECT_EQ(m_built, 1);
    EXPECT_EQ(m_histogram.EventCount(), 0);
    EXPECT_EQ(m_histogram.Build(&m_buffer, 0, 1, m_settings, 1.0, 0.0), 0); // no record 1
    m_buffer.PixfoldPresent = 1;
    EXPECT_EQ(m_histogram.Build(&m_buffer, 0, 0, m_settings, 1.0, 0.0), 0);
}
