/*
 * Checks ApplyFirFilter on one channel of a two-channel capture, in memory and through windows of
 * several sizes on a backing file. Fill stores known codes in channel 1, the test filters them,
 * and Read collects a record for comparison. Output j is the sum of tap k times input j + k,
 * worked around the middle of the code range, so results move towards the start of the record and
 * its last samples, as many as there are taps, become mid-scale.
 */
#include "board/CaptureBuffer.h"

#include "dsp/FirFilter.h"
#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/TempHome.h"
#include "tests/support/WorkFolderScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

class CaptureBufferFilterTest : public ::testing::Test
{
protected:
    // Records of one channel (channel 1 of two), in memory or file-backed with a window of that
    // many samples.
    static void Fill(CCaptureBuffer& b, const std::vector<std::vector<std::uint16_t>>& records,
                     std::uint32_t bytes, std::uint32_t window)
    {
        const auto S = static_cast<std::uint32_t>(records[0].size());
        const auto R = static_cast<std::uint32_t>(records.size());
        CConfig::Instance().LimitAllocPerChannel = true;
        CConfig::Instance().MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * bytes);
        ASSERT_TRUE(b.Allocate(2, std::uint64_t{S} * R * bytes, static_cast<int>(R), bytes * 8, window != 0));
        b.BytesPerSample = bytes;
        b.BitsPerSample = bytes * 8;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.FileBacked = window != 0;
        for (std::uint32_t r = 0; r < R; ++r)
            for (std::uint32_t s = 0; s < S; ++s)
                std::memcpy(b.Channels[1].Samples + (std::size_t{r} * S + s) * bytes, &records[r][s], bytes);
        if (window == 0)
            return;
        for (std::uint32_t r = 0; r < R; ++r)
            ASSERT_TRUE(b.WriteBackingFile(b.Channels[1].Samples + std::size_t{r} * S * bytes,
                                           std::size_t{S} * bytes,
                                           b.GetSampleOffset(static_cast<int>(r), 1, 0)));
    }

    // Reads sample by sample, so the file-backed path works with a window smaller than the record;
    // the word starts at zero because one-byte samples fill only its low half.
    static std::vector<std::uint16_t> Read(CCaptureBuffer& b, int record)
    {
        std::vector<std::uint16_t> out;
        for (std::uint32_t s = 0; s < b.SamplesPerRecord; ++s) {
            const std::uint8_t* p =
                b.FileBacked ? b.LoadSamples(record, 1, s, 1) : b.GetSamplePointer(record, 1, s);
            std::uint16_t w = 0;
            std::memcpy(&w, p, b.BytesPerSample);
            out.push_back(w);
        }
        return out;
    }

    // The home folder must be declared before the scope that is built from it: members are
    // constructed in this order and destroyed in reverse.
    korvel::test::TempHome m_home;
    korvel::test::WorkFolderScope m_work{m_home};
};

} // namespace

TEST_F(CaptureBufferFilterTest, IdentityTapAdvancesByOneAndEndsAtMidScale)
{
    CFirFilter pass;
    // A cutoff at half the sample rate passes everything, so the three taps come down to 0, 1, 0
    // and output j is input j + 1.
    ASSERT_TRUE(pass.Create(CFirFilter::LowPass, 3, 50.0, 0.0, 100.0, CFirFilter::WindowRectangular));
    ASSERT_NEAR(pass.GetTaps()[0], 0.0, 1e-12);
    ASSERT_NEAR(pass.GetTaps()[1], 1.0, 1e-12);
    const std::vector<std::uint16_t> x{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (const std::uint32_t bytes : {1u, 2u}) {
        // The middle of the range, 127.5 or 32767.5, truncated.
        const std::uint16_t mid = bytes == 1 ? 127 : 32767;
        // With 3 taps and 10 samples, only outputs with j + 3 < 10 are computed: j = 6 takes input
        // 7, which is 17, and the last three become mid-scale.
        const std::vector<std::uint16_t> expected{11, 12, 13, 14, 15, 16, 17, mid, mid, mid};
        // Zero keeps the capture in memory, 4 leaves room for just one sample more than the taps,
        // and 64 exceeds both records together.
        for (const std::uint32_t window : {0u, 4u, 64u}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, window " << window);
            CCaptureBuffer b;
            // Two equal records show that filtering stops at a record's end: running on would
            // bring the start of record 1 into the tail of record 0.
            Fill(b, {x, x}, bytes, window);
            ASSERT_TRUE(b.ApplyFirFilter(1, pass));
            EXPECT_EQ(Read(b, 0), expected);
            EXPECT_EQ(Read(b, 1), expected);
        }
    }
}

TEST_F(CaptureBufferFilterTest, FileBackedSpansGiveTheResultOfMemory)
{
    CFirFilter lowPass;
    ASSERT_TRUE(lowPass.Create(CFirFilter::LowPass, 7, 10.0, 0.0, 100.0, CFirFilter::WindowHamming));
    std::vector<std::uint16_t> x(300);
    // A fixed pattern that jumps between 30000 and 34999: 30000, 32919, 30838 and so on.
    // Neighbouring samples differ widely, so an error where two spans meet would show.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<std::uint16_t>(30000 + (i * 7919) % 5000);
    CCaptureBuffer memory;
    Fill(memory, {x, x, x}, 2, 0);
    ASSERT_TRUE(memory.ApplyFirFilter(1, lowPass));
    CCaptureBuffer file;
    // Sixteen samples of window against 300 per record force many spans, and each needs input
    // beyond its own end for the seven taps.
    Fill(file, {x, x, x}, 2, 16);
    ASSERT_TRUE(file.ApplyFirFilter(1, lowPass));
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(Read(file, r), Read(memory, r));
    // Without this, the comparison above would also pass if neither buffer had been filtered.
    EXPECT_NE(Read(memory, 2), x);
}

TEST_F(CaptureBufferFilterTest, DisabledChannelsAndFiltersWithoutTaps)
{
    const std::vector<std::uint16_t> x(20, 1000);
    // Create is not called, so this filter has no taps.
    CFirFilter none;
    for (const std::uint32_t window : {0u, 8u}) {
        CCaptureBuffer b;
        Fill(b, {x}, 2, window);
        b.Channels[1].Disabled = 1;
        // A disabled channel is left alone and still counts as success.
        EXPECT_TRUE(b.ApplyFirFilter(1, none));
        EXPECT_EQ(Read(b, 0), x);
        b.Channels[1].Disabled = 0;
        EXPECT_TRUE(b.ApplyFirFilter(1, none));
        // With no taps to apply, an enabled channel becomes mid-scale throughout.
        EXPECT_EQ(Read(b, 0), std::vector<std::uint16_t>(20, 32767));
        // The buffer has channels 0 and 1 only, so 2 is refused.
        EXPECT_FALSE(b.ApplyFirFilter(2, none));
    }
}

// The 37 taps of the boards' filters over random codes: every output is the correlation of the
// same codes computed here directly (centred on the container's mid-scale, limited to its range),
// in memory and file-backed, for both sample sizes; the last 37 samples become mid-scale.
TEST_F(CaptureBufferFilterTest, OutputsAreTheDirectCorrelationOfTheCodes)
{
    CFirFilter lowPass;
    ASSERT_TRUE(lowPass.Create(CFirFilter::LowPass, 37, 12.0, 0.0, 100.0, CFirFilter::WindowBlackman));
    const int N = lowPass.GetTapCount();
    const double* h = lowPass.GetTaps();
    std::mt19937 gen(37);
    for (const std::uint32_t bytes : {1u, 2u}) {
        // The centre is kept with its half: it is subtracted before the taps and added back after,
        // and truncation comes last.
        const double c = bytes == 1 ? 127.5 : 32767.5;
        const double top = bytes == 1 ? 255.0 : 65535.0;
        std::uniform_int_distribution<std::uint32_t> code(0, static_cast<std::uint32_t>(top));
        std::vector<std::vector<std::uint16_t>> x(2, std::vector<std::uint16_t>(500));
        for (auto& record : x)
            for (auto& v : record)
                v = static_cast<std::uint16_t>(code(gen));
        // A full-scale run drives some outputs past the range.
        std::fill(x[1].begin() + 200, x[1].begin() + 260, static_cast<std::uint16_t>(top));
        // A window of 40 barely exceeds the 37 taps, 64 gives longer spans, and 1000 holds both
        // 500-sample records.
        for (const std::uint32_t window : {0u, 40u, 64u, 1000u}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, window " << window);
            CCaptureBuffer b;
            Fill(b, x, bytes, window);
            ASSERT_TRUE(b.ApplyFirFilter(1, lowPass));
            for (int r = 0; r < 2; ++r) {
                const std::vector<std::uint16_t> y = Read(b, r);
                const std::vector<std::uint16_t>& in = x[static_cast<std::size_t>(r)];
                for (std::size_t j = 0; j < in.size(); ++j) {
                    double expected = std::trunc(c);
                    // For 500 samples and 37 taps the last computed output is j = 462; from 463
                    // on, exactly 37 samples hold mid-scale.
                    if (j + static_cast<std::size_t>(N) < in.size()) {
                        double sum = 0;
                        for (int k = 0; k < N; ++k)
                            sum += (in[j + static_cast<std::size_t>(k)] - c) * h[k];
                        // Truncation comes before the limits, so an overshoot past the top code
                        // stays at the top instead of wrapping round.
                        expected = std::clamp(std::trunc(sum + c), 0.0, top);
                    }
                    ASSERT_EQ(y[j], expected) << "record " << r << " sample " << j;
                }
            }
        }
    }
}
