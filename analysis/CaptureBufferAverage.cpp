// Record averaging of a capture buffer: each group of consecutive records becomes their mean.
#include "board/CaptureBuffer.h"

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
    const std::uint64_t span = S == 0 ? 0 : ((S - 1) * t + 1) * sizeof(Code);
    Sum sums[kBlock];

    if (!b.FileBacked) {
        for (int g = 0; g < G; ++g) {
            Code* out = reinterpret_cast<Code*>(b.GetSamplePointer(g, channel, 0, G));
            if (S != 0 && !b.IsInSampleMemory(reinterpret_cast<std::uint8_t*>(out), span))
                return false;
            for (std::uint64_t i = 0; i < k; ++i) {
                const int record = static_cast<int>(static_cast<std::uint64_t>(g) * k + i);
                if (S != 0 && !b.IsInSampleMemory(b.GetSamplePointer(record, channel, 0, R), span))
                    return false;
            }
            for (std::uint64_t s = 0; s < S; s += kBlock) {
                const std::uint64_t n = std::min(kBlock, S - s);
                std::fill_n(sums, n, Sum{0});
                for (std::uint64_t i = 0; i < k; ++i) {
                    const int record = static_cast<int>(static_cast<std::uint64_t>(g) * k + i);
                    const auto* in = reinterpret_cast<const Code*>(b.GetSamplePointer(record, channel, 0, R));
                    Add(sums, in + s * t, n, t);
                }
                Store(out + s * t, sums, n, t, k, inverse);
            }
        }
        return true;
    }

    // File-backed: spans through the channel's memory; a span of an interleaved record also
    // carries the other channels' samples, which go back unchanged.
    std::uint8_t* memory =
        b.Channels[(b.StreamLayout || (b.Flags & CCaptureBuffer::FlagSharedBlock)) ? 0 : channel].Samples;
    if (!b.IsInSampleMemory(memory, 0))
        return false;
    const std::uint64_t room =
        b.SampleBlockSize - static_cast<std::uint64_t>(memory - static_cast<std::uint8_t*>(b.SampleBlock));
    const std::uint64_t fit = room / (t * sizeof(Code));
    const std::uint64_t block =
        std::min<std::uint64_t>({kBlock, std::max<std::uint32_t>(b.GetAvailableSamples(), 1), fit});
    if (S != 0 && block == 0)
        return false;
    auto* codes = reinterpret_cast<Code*>(memory);
    for (int g = 0; g < G; ++g) {
        for (std::uint64_t s = 0; s < S; s += block) {
            const std::uint64_t n = std::min(block, S - s);
            const auto first = static_cast<std::uint32_t>(s);
            const std::uint64_t bytes = ((n - 1) * t + 1) * sizeof(Code);
            std::fill_n(sums, n, Sum{0});
            for (std::uint64_t i = 0; i < k; ++i) {
                const int record = static_cast<int>(static_cast<std::uint64_t>(g) * k + i);
                if (!b.ReadBackingFile(memory, bytes, b.GetSampleOffset(record, channel, first, R)))
                    return false;
                Add(sums, codes, n, t);
            }
            const std::uint64_t at = b.GetSampleOffset(g, channel, first, G);
            if (t != 1 && !b.ReadBackingFile(memory, bytes, at))
                return false;
            Store(codes, sums, n, t, k, inverse);
            if (!b.WriteBackingFile(memory, bytes, at))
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
