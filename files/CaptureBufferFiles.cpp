// The capture buffer's file side: its backing file and the unpacking of packed samples.
#include "board/CaptureBuffer.h"

#include "core/Config.h"
#include "core/LogFile.h"

#include <cerrno>
#include <unistd.h>

namespace {

constexpr std::uint32_t kDebugKeepPacked = 0x80000; // "Display pac&ked buffers"

} // namespace

bool CCaptureBuffer::ReadBackingFile(void* buffer, std::size_t bytes, std::uint64_t offset) const
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        bytes > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        LogPrintf("[708] SetFilePointer failed %I64d -- %d", offset, EINVAL);
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(static_cast<int>(BackingFile), out + done, bytes - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (done == bytes)
        return true;
    LogPrintf("[709] ReadFile %lu of %lu bytes at %I64d -- %lu", done, bytes, offset,
              static_cast<std::uint32_t>(error));
    return false;
}

bool CCaptureBuffer::WriteBackingFile(const void* buffer, std::size_t bytes, std::uint64_t offset) const
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        bytes > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        LogPrintf("[710] SetFilePointer failed -- %d", EINVAL);
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes) {
        const ssize_t put = ::pwrite(static_cast<int>(BackingFile), in + done, bytes - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = put < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    if (done == bytes)
        return true;
    LogPrintf("[711] WriteFile wrote %lu of %lu bytes -- %lu", done, bytes,
              static_cast<std::uint32_t>(error));
    return false;
}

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
    auto* words = static_cast<std::uint16_t*>(SampleBlock);
    // From the end towards the start: no packed byte is overwritten before it is read.
    if (mode == 1) {
        for (std::uint64_t i = count; i-- > 0;)
            words[i] = static_cast<std::uint16_t>(bytes[i] << 8);
    } else {
        const std::uint64_t pairs = count / 2;
        if (count & 1)
            words[count - 1] = 0; // packing keeps whole pairs only
        for (std::uint64_t j = pairs; j-- > 0;) {
            const std::uint8_t b0 = bytes[3 * j];
            const std::uint8_t b1 = bytes[3 * j + 1];
            const std::uint8_t b2 = bytes[3 * j + 2];
            const std::uint32_t first = b0 | ((b1 & 0x0Fu) << 8);
            const std::uint32_t second = (b1 >> 4) | (static_cast<std::uint32_t>(b2) << 4);
            words[2 * j] = static_cast<std::uint16_t>(first << 4);
            words[2 * j + 1] = static_cast<std::uint16_t>(second << 4);
        }
    }
    Flags &= ~PackingModeMask;
    return true;
}
