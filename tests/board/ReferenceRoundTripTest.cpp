// A board record written by the export as a record file loads back as a reference waveform with
// the record's codes, rate, pre-trigger and range: what Save as reference relies on.
#include "analysis/ReferenceChannel.h"
#include "board/CaptureBuffer.h"
#include "board/SampleWriter.h"
#include "core/ReferenceChannelConfig.h"
#include "kvx/Electrical.h"
#include "tests/board/BoardSystemFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using korvel::test::BoardSystemTest;

// Fills a 300-sample, 12-bit record in memory through the sample writer, exports samples 10 to 209
// as binary and as text, and loads each file into the same reference channel. The loaded reference
// must keep the geometry of the whole record while holding only the exported codes.
TEST_F(BoardSystemTest, AnExportedRecordLoadsBackAsAReference)
{
    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    CConfig& c = Config();
    c.DisableMemoryMappedFiles = true;
    c.LimitAllocPerChannel = false;
    constexpr std::uint32_t kSamples = 300;
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(1, kSamples * 2, 1, 16, 0));
    b.BytesPerSample = 2;
    b.BitsPerSample = 12;
    b.CodeShift = 4;
    b.SamplesPerRecord = kSamples;
    b.RecordsPerCapture = 1;
    b.SamplesPerSecond = 2.5e8;
    b.PreTriggerSamples = 40;
    b.FullScaleCode = 4096;
    b.MidScaleCode = 2048;
    b.Channels[0].PeakToPeakInputRangeVolts = 8.0;
    b.Channels[0].OffsetVolts = 0.0;
    b.Channels[0].ProbeAttenuation = 1.0;
    // 37 is odd, so no code repeats within 4096 samples and a load shifted by even one sample
    // shows; sample 10 gives 375, and sample 111 wraps from 4112 to 16.
    auto code = [](std::uint32_t s) { return static_cast<std::uint16_t>((s * 37u + 5u) % 4096u); };
    {
        CSampleWriter writer(b);
        ASSERT_TRUE(writer.Open(0, 0, 0, kSamples));
        std::uint64_t n = kSamples;
        std::uint8_t* span = writer.Span(0, n, false);
        ASSERT_NE(span, nullptr);
        // The loop below indexes the whole record from one pointer, so the span must not come back
        // shorter than asked.
        ASSERT_EQ(n, kSamples);
        for (std::uint32_t s = 0; s < kSamples; ++s) {
            // Codes sit in the upper 12 bits of the word, matching CodeShift: 375 is stored as
            // 6000.
            const auto w = static_cast<std::uint16_t>(code(s) << 4);
            std::memcpy(span + 2 * s, &w, 2);
        }
        ASSERT_TRUE(writer.Store(0, n));
    }
    CReferenceChannel reference;
    ASSERT_TRUE(reference.Init(0));
    for (const auto& [format, extension] : {std::pair{1, ".bin"}, std::pair{0, ".txt"}}) {
        SCOPED_TRACE(extension);
        const auto path = home.Root() / "saved";
        // Samples 10 .. 209 of the record.
        ASSERT_TRUE(b.ExportRecord(0, 0, 0, 10, 209, path, format, nullptr, false, 0, 1, false, 0));
        // The export is given the path without an extension, so the file to load is that path plus
        // the format's own.
        auto file = path;
        file += extension;
        ASSERT_TRUE(reference.Load(file.string(), true));
        ASSERT_TRUE(reference.IsLoaded());
        EXPECT_EQ(reference.BitsPerSample(), 12u);
        EXPECT_EQ(reference.BytesPerSample(), 2u);
        EXPECT_EQ(reference.SamplesPerRecord(), kSamples);
        EXPECT_EQ(reference.SamplesPerSecond(), 2.5e8);
        EXPECT_EQ(reference.PreTriggerSamples(), 40u);
        // 8 V peak to peak is the ±4 V range.
        EXPECT_EQ(reference.InputRange(), static_cast<std::uint32_t>(kvx::input_range_t::pm_4V));
        EXPECT_EQ(reference.FirstSample(), 10u);
        // Both ends of the exported range count: 209 - 10 + 1 = 200.
        ASSERT_EQ(reference.SampleCount(), 200u);
        for (std::uint32_t i = 0; i < 200; ++i)
            ASSERT_EQ(reference.CodeAt(i), code(10 + i)) << i;
        EXPECT_EQ(c.ReferenceChannels[0].Path, file.string());
    }
}

} // namespace
