// Filtering of a capture buffer's channel with a designed FIR filter.
#include "board/CaptureBuffer.h"

#include <algorithm>

namespace {

// The container's mid-scale code, what the samples the filter cannot compute become.
void SetMidScale(std::uint8_t* samples, std::uint32_t bytesPerSample, std::uint64_t count,
                 std::uint64_t stride)
{
    if (bytesPerSample == 1) {
        for (std::uint64_t i = 0; i < count; ++i)
            samples[i * stride] = 127;
    } else {
        auto* words = reinterpret_cast<std::uint16_t*>(samples);
        for (std::uint64_t i = 0; i < count; ++i)
            words[i * stride] = 32767;
    }
}

// Bytes from the first to the last of count samples stride apart.
std::size_t SpanBytes(std::uint64_t count, std::uint64_t stride, std::uint32_t bytesPerSample)
{
    return count == 0 ? 0 : static_cast<std::size_t>(((count - 1) * stride + 1) * bytesPerSample);
}

} // namespace

bool CCaptureBuffer::ApplyFirFilter(int channel, const CFirFilter& filter)
{
    if (!Channels || channel < 0 || channel >= ChannelCount)
        return false;
    if (Channels[channel].Disabled)
        return true;
    if (BytesPerSample != 1 && BytesPerSample != 2)
        return false;
    const std::uint64_t S = SamplesPerRecord;
    const std::uint64_t N = filter.GetTapCount() > 0 && filter.GetTaps() ? filter.GetTapCount() : 0;
    const std::uint64_t t = SampleStride ? SampleStride : 1;
    const int records = static_cast<int>(std::min<std::uint32_t>(RecordsPerCapture, INT32_MAX));

    if (!FileBacked) {
        for (int r = 0; r < records; ++r) {
            std::uint8_t* samples = GetSamplePointer(r, channel, 0);
            if (!samples)
                return false;
            std::uint64_t done = 0;
            if (N != 0)
                done = filter.FilterCodes(samples, static_cast<int>(BytesPerSample), S,
                                          static_cast<std::ptrdiff_t>(t));
            SetMidScale(samples + done * t * BytesPerSample, BytesPerSample, S - done, t);
        }
        return true;
    }

    const std::uint64_t window = std::max<std::uint32_t>(SamplesInMemory, 1);
    for (int r = 0; r < records; ++r) {
        std::uint64_t position = 0;
        while (position < S) {
            const std::uint64_t n = std::min({window, S, S - position});
            const auto first = static_cast<std::uint32_t>(position);
            std::uint8_t* samples = LoadSamples(r, channel, first, static_cast<std::uint32_t>(n));
            if (!samples)
                return false;
            const std::uint64_t keep = N != 0 && n > N
                                           ? filter.FilterCodes(samples, static_cast<int>(BytesPerSample), n,
                                                                static_cast<std::ptrdiff_t>(t))
                                           : 0;
            if (keep != 0) {
                if (!WriteBackingFile(samples, SpanBytes(keep, t, BytesPerSample),
                                      GetSampleOffset(r, channel, first)))
                    return false;
                // The next span re-reads the last N samples, which the outputs after these need.
                position += keep;
                continue;
            }
            SetMidScale(samples, BytesPerSample, n, t);
            if (!WriteBackingFile(samples, SpanBytes(n, t, BytesPerSample),
                                  GetSampleOffset(r, channel, first)))
                return false;
            if (N != 0)
                break;
            position += n;
        }
    }
    return true;
}
