// Filtering of a capture buffer's channel with a designed FIR filter.
#include "board/CaptureBuffer.h"

#include "board/SampleWriter.h"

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

    CSampleWriter writer(*this);
    for (int r = 0; r < records; ++r) {
        if (!writer.Open(r, channel, 0, S))
            return false;
        // In memory the record is one span. From the file the spans overlap: the next one re-reads
        // the last N samples of this one, which the outputs after these need.
        std::uint64_t position = 0;
        while (position < S) {
            std::uint64_t n = S - position;
            std::uint8_t* samples = writer.Span(position, n, true);
            if (!samples)
                return false;
            const std::uint64_t keep = N != 0 && n > N
                                           ? filter.FilterCodes(samples, static_cast<int>(BytesPerSample), n,
                                                                static_cast<std::ptrdiff_t>(t))
                                           : 0;
            if (keep != 0) {
                if (!writer.Store(position, keep))
                    return false;
                position += keep;
                continue;
            }
            SetMidScale(samples, BytesPerSample, n, t);
            if (!writer.Store(position, n))
                return false;
            if (N != 0)
                break;
            position += n;
        }
    }
    return true;
}
