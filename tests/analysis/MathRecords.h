/*
 * Builds a one-record capture buffer by hand from lists of sample words. The storage choices go
 * into the shared CConfig before Allocate is called, then the format fields are set, and a raw
 * image is filled at the positions the buffer itself reports. That image lands in memory or in the
 * backing file. The configuration is left changed on return.
 */
#pragma once

#include "board/CaptureBuffer.h"
#include "core/Config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace korvel::test {

// One-record capture buffers of known samples for the math channel tests: each channel on the
// plus or minus 4 V range, in memory or backed by a file with `window` samples held in memory.
inline void MakeRecord(CCaptureBuffer& b, const std::vector<std::vector<std::uint16_t>>& channels, int bytes,
                       int bits, std::uint32_t window = 0, double rate = 1000.0)
{
    const auto C = static_cast<int>(channels.size());
    const auto S = static_cast<std::uint32_t>(channels[0].size());
    CConfig& config = CConfig::Instance();
    config.TempFolder.clear();
    config.DisableMemoryMappedFiles = true;
    config.LimitAllocPerChannel = window != 0;
    // A window of 100 samples at 2 bytes gives a limit of 200 bytes; window 0 switches the limit
    // off.
    config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * bytes);
    const std::uint64_t perChannel = std::uint64_t{S} * bytes;
    ASSERT_TRUE(b.Allocate(C, perChannel, 1, bits, window != 0));
    b.BytesPerSample = static_cast<std::uint32_t>(bytes);
    b.BitsPerSample = static_cast<std::uint32_t>(bits);
    // Words are copied unshifted below, so 12-bit codes in 2 bytes must arrive already moved up by
    // 16 - 12 = 4 bits.
    b.CodeShift = static_cast<std::uint32_t>(8 * bytes - bits);
    b.SamplesPerRecord = S;
    b.RecordsPerCapture = 1;
    b.SamplesPerSecond = rate;
    b.EnabledChannelCount = C;
    b.EnabledChannelMask = (1u << C) - 1;
    b.SampleStride = 1;
    b.FileBacked = window != 0;
    const double top = static_cast<double>((1u << bits) - 1);
    b.MidScaleCode = top / 2.0;
    // For 8 bits top is 255, so mid-scale is 127.5 and full scale 255.5.
    b.FullScaleCode = top + 0.5;
    std::vector<std::uint8_t> image(perChannel * static_cast<std::uint64_t>(C));
    for (int c = 0; c < C; ++c) {
        b.Channels[c].Disabled = 0;
        b.Channels[c].PeakToPeakInputRangeVolts = 8.0;
        b.Channels[c].OffsetVolts = 0.0;
        b.Channels[c].ProbeAttenuation = 1.0;
        for (std::uint32_t s = 0; s < S; ++s) {
            const std::uint64_t at =
                b.FileBacked ? b.GetSampleOffset(0, c, s)
                             : static_cast<std::uint64_t>(b.GetSamplePointer(0, c, s) -
                                                          static_cast<std::uint8_t*>(b.SampleBlock));
            ASSERT_LE(at + bytes, image.size());
            std::memcpy(image.data() + at, &channels[static_cast<std::size_t>(c)][s],
                        static_cast<std::size_t>(bytes));
        }
    }
    if (b.FileBacked)
        ASSERT_TRUE(b.WriteBackingFile(image.data(), image.size(), 0));
    else
        std::memcpy(b.SampleBlock, image.data(), image.size());
}

} // namespace korvel::test
