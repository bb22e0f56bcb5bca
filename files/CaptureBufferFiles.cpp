// The capture buffer's file side: its backing file and the unpacking of packed samples.
#include "board/CaptureBuffer.h"

#include "core/Config.h"
#include "core/LogFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kDebugKeepPacked = 0x80000; // "Display pac&ked buffers"

// Expansion in place from the end towards the start, a block at a time: the block's packed
// bytes are copied aside first, and the words written lie behind every packed byte still unread.
constexpr std::uint64_t kUnpackBlock = 4096;

// The words go to memory with streaming stores where the target is aligned: they are not read
// again soon, and a plain store would first read every target line from memory, a third more
// traffic than the expansion itself.
void WidenHighBytes(const std::uint8_t* __restrict packed, std::uint16_t* __restrict words, std::uint64_t m)
{
    std::uint64_t i = 0;
#if defined(__SSE2__)
    if ((reinterpret_cast<std::uintptr_t>(words) & 15) == 0) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= m; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i));
            _mm_stream_si128(reinterpret_cast<__m128i*>(words + i), _mm_unpacklo_epi8(zero, v));
            _mm_stream_si128(reinterpret_cast<__m128i*>(words + i + 8), _mm_unpackhi_epi8(zero, v));
        }
    }
#endif
    for (; i < m; ++i)
        words[i] = static_cast<std::uint16_t>(packed[i] << 8);
}

// Long blocks keep the memory streams long; the lowest one, whose words overlap its own packed
// bytes, is taken in short blocks, the lowest of which is copied aside first.
constexpr std::uint64_t kWideBlock = std::uint64_t{1} << 20;

// Widens the samples below top, from the top down in aligned blocks of the given size; stops at
// the lowest block when stopAtBottom, and gives the samples left.
std::uint64_t WidenBlocks(std::uint8_t* bytes, std::uint64_t top, std::uint64_t block, bool stopAtBottom)
{
    std::uint8_t aside[kUnpackBlock];
    std::uint64_t hi = top;
    while (hi > 0) {
        const std::uint64_t lo = (hi - 1) & ~(block - 1);
        if (lo == 0 && stopAtBottom)
            break;
        const std::uint64_t m = hi - lo;
        // Blocks whose words lie wholly behind their packed bytes are read where they are.
        const std::uint8_t* packed = bytes + lo;
        if (2 * lo < hi) {
            std::memcpy(aside, bytes + lo, m);
            packed = aside;
        }
        WidenHighBytes(packed, reinterpret_cast<std::uint16_t*>(bytes) + lo, m);
        hi = lo;
    }
    return hi;
}

void UnpackHighBytes(std::uint8_t* bytes, std::uint64_t count)
{
    // Block starts are multiples of the block size, so that the words of each block start
    // aligned; the first block taken, at the top, holds the remainder.
    const std::uint64_t rest = WidenBlocks(bytes, count, kWideBlock, true);
    WidenBlocks(bytes, rest, kUnpackBlock, false);
#if defined(__SSE2__)
    _mm_sfence(); // the streamed words are in memory before anyone else reads them
#endif
}

// Twelve-bit pairs (three bytes) widen to two words, in place (out == in) from the top down and
// without a copy aside: each step loads its packed bytes before it stores its words, and the
// words of pair j start at byte 4 j, at or above every packed byte still unread (below 3 j).
void WidenTwelveBitPairs(const std::uint8_t* in, std::uint8_t* out, std::uint64_t lo, std::uint64_t hi)
{
    auto* words = reinterpret_cast<std::uint16_t*>(out);
    for (std::uint64_t j = hi; j-- > lo;) {
        const std::uint32_t b0 = in[3 * j];
        const std::uint32_t b1 = in[3 * j + 1];
        const std::uint32_t b2 = in[3 * j + 2];
        words[2 * j] = static_cast<std::uint16_t>((b0 | ((b1 & 0x0Fu) << 8)) << 4);
        words[2 * j + 1] = static_cast<std::uint16_t>(((b1 >> 4) | (b2 << 4)) << 4);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pairs a step: 2 x 12 packed bytes into the two 128-bit lanes, each 16-bit lane given the
// two bytes its sample spans (b0 b1 for the first of a pair, b1 b2 for the second); the first
// keeps its low twelve bits shifted up, the second its high twelve. Each step reads 28 bytes
// from 3 lo (the last four unused, and inside the inBytes that may be read: in place the block
// holds 4 x pairs bytes) and streams its 32 bytes of words to 4 lo, which is 32-byte aligned when
// the output is.
__attribute__((target("avx2"))) void UnpackTwelveBitsAvx2(const std::uint8_t* bytes, std::uint8_t* out,
                                                          std::uint64_t pairs, std::uint64_t inBytes)
{
    std::uint64_t steps = pairs / 8;
    if (steps > 0 && 24 * steps + 4 > inBytes)
        --steps;
    WidenTwelveBitPairs(bytes, out, steps * 8, pairs);
    const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, //
                                            0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFFF0));
    const bool aligned = (reinterpret_cast<std::uintptr_t>(out) & 31) == 0;
    for (std::uint64_t step = steps; step-- > 0;) {
        const std::uint8_t* in = bytes + 24 * step;
        const __m256i packed = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
        const __m256i spans = _mm256_shuffle_epi8(packed, spread);
        const __m256i words =
            _mm256_blend_epi16(_mm256_slli_epi16(spans, 4), _mm256_and_si256(spans, high), 0xAA);
        auto* to = reinterpret_cast<__m256i*>(out + 32 * step);
        if (aligned)
            _mm256_stream_si256(to, words);
        else
            _mm256_storeu_si256(to, words);
    }
    _mm_sfence();
}
#endif

// in may be read up to inBytes; out == in widens in place.
void UnpackTwelveBits(const std::uint8_t* in, std::uint8_t* out, std::uint64_t pairs, std::uint64_t inBytes)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        UnpackTwelveBitsAvx2(in, out, pairs, inBytes);
        return;
    }
#endif
    WidenTwelveBitPairs(in, out, 0, pairs);
}

// Header and sample units of every record group of a streaming buffer: the raw block's.
std::uint64_t RawUnits(const CCaptureBuffer& b)
{
    const unsigned __int128 units =
        static_cast<unsigned __int128>(static_cast<std::uint64_t>(b.HeaderSamples) + b.SamplesPerRecord) *
        static_cast<std::uint64_t>(b.EnabledChannelCount > 0 ? b.EnabledChannelCount : 0) *
        b.RecordsPerCapture;
    return units > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(units);
}

} // namespace

bool CCaptureBuffer::UnpackSamples()
{
    const std::uint32_t mode = PackingMode();
    if (mode == 0 || (CConfig::Instance().DebugFlags & kDebugKeepPacked))
        return true;
    if (mode != 1 && mode != 2) {
        LogPrintf("[1551] Unexpected data packing mode %u", mode);
        return false;
    }
    const std::uint64_t count = static_cast<std::uint64_t>(ChannelCount > 0 ? ChannelCount : 0) *
                                RecordsPerCapture * SamplesPerRecord;
    // The words the expansion writes must lie in the sample memory.
    if (count != 0 && (!SampleBlock || count > SampleBlockSize / 2))
        return false;
    UnpackInPlace(static_cast<std::uint8_t*>(SampleBlock), count, mode);
    Flags &= ~PackingModeMask;
    return true;
}

bool CCaptureBuffer::UnpackInPlace(std::uint8_t* bytes, std::uint64_t count, std::uint32_t mode)
{
    if (mode == 1) {
        UnpackHighBytes(bytes, count);
    } else if (mode == 2) {
        if (count & 1)
            reinterpret_cast<std::uint16_t*>(bytes)[count - 1] = 0; // packing keeps whole pairs only
        UnpackTwelveBits(bytes, bytes, count / 2, 4 * (count / 2));
    } else {
        return mode == 0;
    }
    return true;
}

std::uint64_t CCaptureBuffer::GetUnpackedSize() const
{
    const std::uint64_t units = RawUnits(*this);
    return units > UINT64_MAX / 2 ? UINT64_MAX : 2 * units;
}

bool CCaptureBuffer::TakeUnpacked(const CCaptureBuffer& packed)
{
    const std::uint32_t mode = packed.PackingMode();
    if (mode != 1 && mode != 2) {
        LogPrintf("[1551] Unexpected data packing mode %u", mode);
        return false;
    }
    const std::uint64_t raw = packed.GetRawSize();
    const std::uint64_t bytes = packed.GetUnpackedSize();
    // Packed samples are 16-bit words of one streaming block in memory.
    if (!packed.StreamLayout || packed.FileBacked || packed.BytesPerSample != 2 ||
        (raw != 0 && (!packed.SampleBlock || raw > packed.SampleBlockSize)) ||
        packed.ChannelCount > ChannelCount || (packed.ChannelCount > 0 && (!packed.Channels || !Channels)) ||
        (bytes != 0 && !SampleBlock) || bytes > SampleBlockSize) {
        LogPrintf("[2341] Packed capture buffer of %I64u bytes does not unpack into %I64u bytes", raw,
                  SampleBlockSize);
        return false;
    }

    BitsPerSample = packed.BitsPerSample;
    BytesPerSample = packed.BytesPerSample;
    SamplesPerRecord = packed.SamplesPerRecord;
    SamplesPerSecond = packed.SamplesPerSecond;
    SecondsPerRecord = packed.SecondsPerRecord;
    TriggerDelaySamples = packed.TriggerDelaySamples;
    PreTriggerSamples = packed.PreTriggerSamples;
    RecordsPerCapture = packed.RecordsPerCapture;
    // Channels this buffer has beyond the transfer's are off.
    for (int c = 0; Channels && c < ChannelCount; ++c) {
        CaptureChannel& channel = Channels[c];
        if (c < packed.ChannelCount) {
            const CaptureChannel& from = packed.Channels[c];
            channel.Disabled = from.Disabled;
            channel.PeakToPeakInputRangeVolts = from.PeakToPeakInputRangeVolts;
            channel.OffsetVolts = from.OffsetVolts;
            channel.ProbeAttenuation = from.ProbeAttenuation;
        } else {
            channel.Disabled = 1;
        }
    }
    PixfoldPresent = 0;
    Flags = packed.Flags & ~PackingModeMask;
    EnabledChannelCount = packed.EnabledChannelCount;
    EnabledChannelMask = packed.EnabledChannelMask;
    BoardIndex = packed.BoardIndex;
    BoardType = packed.BoardType;
    SequenceNumber = packed.SequenceNumber;
    FileBacked = 0;
    SampleStride = packed.SampleStride;
    SamplesPerTimestampTick = packed.SamplesPerTimestampTick;
    MidScaleCode = packed.MidScaleCode;
    FullScaleCode = packed.FullScaleCode;
    CodeShift = packed.CodeShift;
    StreamLayout = packed.StreamLayout;
    HeaderSamples = packed.HeaderSamples;

    const std::uint64_t units = bytes / 2;
    const auto* from = static_cast<const std::uint8_t*>(packed.SampleBlock);
    auto* words = static_cast<std::uint8_t*>(SampleBlock);
    if (mode == 1) {
        WidenHighBytes(from, reinterpret_cast<std::uint16_t*>(words), units);
#if defined(__SSE2__)
        _mm_sfence();
#endif
    } else {
        if (units & 1)
            reinterpret_cast<std::uint16_t*>(words)[units - 1] = 0; // packing keeps whole pairs only
        UnpackTwelveBits(from, words, units / 2, packed.SampleBlockSize);
    }
    return true;
}
