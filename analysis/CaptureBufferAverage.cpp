// Record averaging of a capture buffer: each group of consecutive records becomes their mean.
#include "board/CaptureBuffer.h"

#include "board/SampleReader.h"
#include "board/SampleWriter.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace {

constexpr std::uint64_t kBlock = 2048;

// Codes summed in int32 while the largest sum fits: the conversions to and from double then run
// vectorised.
template <class Sum> std::uint32_t Mean(Sum sum, std::uint64_t k, double inverse)
{
    if constexpr (std::is_same_v<Sum, std::int32_t>) {
        // The quotient is below 2^16 and the distance from sum/k to the next integer at least 1/k
        // (k < 2^31): the product is off by less than 2^-35, so the bias of 2^-33 makes the
        // truncation exact for every remainder.
        return static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<double>(sum) * inverse + 0x1p-33));
    } else {
        return static_cast<std::uint32_t>(sum / k);
    }
}

template <class Code, class Sum> void Add(Sum* sums, const Code* codes, std::uint64_t n, std::uint64_t stride)
{
    if (stride == 1) {
        for (std::uint64_t j = 0; j < n; ++j)
            sums[j] += codes[j];
    } else {
        for (std::uint64_t j = 0; j < n; ++j)
            sums[j] += codes[j * stride];
    }
}

template <class Code, class Sum>
void Store(Code* codes, const Sum* sums, std::uint64_t n, std::uint64_t stride, std::uint64_t k,
           double inverse)
{
    if (stride == 1) {
        for (std::uint64_t j = 0; j < n; ++j)
            codes[j] = static_cast<Code>(Mean(sums[j], k, inverse));
    } else {
        for (std::uint64_t j = 0; j < n; ++j)
            codes[j * stride] = static_cast<Code>(Mean(sums[j], k, inverse));
    }
}

// One channel. Groups go in increasing order and every output block is stored only after all
// its sources were summed: an output never lands on a source not yet read, in any layout (the
// records keep their order, and in the channel-major layouts a channel's new records lie below
// its old ones, whose earlier channels are done).
template <class Code, class Sum>
bool AverageChannel(CCaptureBuffer& b, int channel, std::uint64_t k, std::uint64_t groups)
{
    const std::uint64_t S = b.SamplesPerRecord;
    const std::uint64_t t = b.SampleStride ? b.SampleStride : 1;
    const auto R = static_cast<int>(b.RecordsPerCapture);
    const auto G = static_cast<int>(groups);
    const double inverse = 1.0 / static_cast<double>(k);
    Sum sums[kBlock];
    CSampleReader reader(b);
    CSampleWriter writer(b);
    for (int g = 0; g < G; ++g) {
        // The output and every source of the group must lie in the sample memory before its first
        // store. A file-backed span of an interleaved record also carries the other channels'
        // samples, which go back unchanged.
        if (!writer.Open(g, channel, 0, S, G))
            return false;
        for (std::uint64_t i = 0; i < k; ++i) {
            const int record = static_cast<int>(static_cast<std::uint64_t>(g) * k + i);
            if (!reader.Open(record, channel, 0, S, R))
                return false;
        }
        const std::uint64_t block = std::min(kBlock, writer.MaxRun());
        if (S != 0 && block == 0)
            return false;
        for (std::uint64_t s = 0; s < S; s += block) {
            const std::uint64_t n = std::min(block, S - s);
            std::fill_n(sums, n, Sum{0});
            for (std::uint64_t i = 0; i < k; ++i) {
                const int record = static_cast<int>(static_cast<std::uint64_t>(g) * k + i);
                std::uint64_t got = n;
                const std::uint8_t* in =
                    reader.Open(record, channel, s, n, R) ? reader.Forward(s, got) : nullptr;
                if (!in || got != n)
                    return false;
                Add(sums, reinterpret_cast<const Code*>(in), n, t);
            }
            std::uint64_t room = n;
            auto* out = reinterpret_cast<Code*>(writer.Span(s, room, false));
            if (!out || room != n)
                return false;
            Store(out, sums, n, t, k, inverse);
            if (!writer.Store(s, n))
                return false;
        }
    }
    return true;
}

template <class Code> bool Average(CCaptureBuffer& b, int channel, std::uint64_t k, std::uint64_t groups)
{
    constexpr std::uint64_t top = (1u << (8 * sizeof(Code))) - 1;
    if (k * top <= INT32_MAX)
        return AverageChannel<Code, std::int32_t>(b, channel, k, groups);
    return AverageChannel<Code, std::uint64_t>(b, channel, k, groups);
}

} // namespace

bool CCaptureBuffer::AverageRecords(int recordsPerGroup)
{
    const std::uint64_t R = RecordsPerCapture;
    if (recordsPerGroup <= 1 || R <= 1)
        return false;
    if ((ChannelCount > 0 && !Channels) || R > INT32_MAX || (BytesPerSample != 1 && BytesPerSample != 2))
        return false;
    const std::uint64_t k = std::min<std::uint64_t>(static_cast<std::uint64_t>(recordsPerGroup), R);
    const std::uint64_t groups = R / k;
    for (int c = 0; c < ChannelCount; ++c) {
        if (Channels[c].Disabled)
            continue;
        const bool done = BytesPerSample == 1 ? Average<std::uint8_t>(*this, c, k, groups)
                                              : Average<std::uint16_t>(*this, c, k, groups);
        if (!done)
            return false;
    }
    RecordsPerCapture = static_cast<std::uint32_t>(groups);
    return true;
}
