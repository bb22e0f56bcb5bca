// The capture buffer's file side: its backing file and the unpacking of packed samples.
#include "board/CaptureBuffer.h"

#include "core/Config.h"
#include "core/LogFile.h"
#include "platform/VectorLoop.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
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

KORVEL_VECTOR_LOOP void UnpackTwelveBits(std::uint8_t* bytes, std::uint64_t pairs)
{
    std::uint8_t packed[3 * (kUnpackBlock / 2)];
    for (std::uint64_t hi = pairs; hi > 0;) {
        const std::uint64_t lo = hi > kUnpackBlock / 2 ? hi - kUnpackBlock / 2 : 0;
        const std::uint64_t m = hi - lo;
        std::memcpy(packed, bytes + 3 * lo, 3 * m);
        auto* words = reinterpret_cast<std::uint16_t*>(bytes) + 2 * lo;
        for (std::uint64_t j = 0; j < m; ++j) {
            const std::uint32_t b0 = packed[3 * j];
            const std::uint32_t b1 = packed[3 * j + 1];
            const std::uint32_t b2 = packed[3 * j + 2];
            words[2 * j] = static_cast<std::uint16_t>((b0 | ((b1 & 0x0Fu) << 8)) << 4);
            words[2 * j + 1] = static_cast<std::uint16_t>(((b1 >> 4) | (b2 << 4)) << 4);
        }
        hi = lo;
    }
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
    auto* bytes = static_cast<std::uint8_t*>(SampleBlock);
    if (mode == 1) {
        UnpackHighBytes(bytes, count);
    } else {
        if (count & 1)
            reinterpret_cast<std::uint16_t*>(bytes)[count - 1] = 0; // packing keeps whole pairs only
        UnpackTwelveBits(bytes, count / 2);
    }
    Flags &= ~PackingModeMask;
    return true;
}
