// Where a capture buffer's samples lie, in the sample memory and in the backing file, and the
// positioned reads and writes of that file. Nothing here uses the program's globals, so the
// sample reader and writer that build on it also link into the acquisition plugins; failures
// are reported through ReportBackingFileFailure (board/BackingFileFailure.h).
#include "board/CaptureBuffer.h"

#include "board/BackingFileFailure.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace {

// Enabled channels below the channel: its position in a streaming layout.
std::uint64_t EnabledBelow(std::uint32_t mask, int channel)
{
    const std::uint32_t below = channel >= 32 ? mask : mask & ((1u << channel) - 1u);
    return static_cast<std::uint64_t>(std::popcount(below));
}

} // namespace

// Byte offset of a sample from the start of a streaming transfer's data: the layout is the same
// in the sample memory and in a backing file filled from such data.
static std::uint64_t StreamByteOffset(const CCaptureBuffer& b, int record, int channel, std::uint32_t sample,
                                      std::uint64_t k)
{
    const std::uint64_t r = static_cast<std::uint64_t>(record);
    const std::uint64_t S = b.SamplesPerRecord;
    const std::uint64_t H = b.HeaderSamples;
    const std::uint64_t n = b.EnabledChannelCount > 0 ? static_cast<std::uint64_t>(b.EnabledChannelCount) : 0;
    const std::uint64_t t = b.SampleStride;
    const std::uint64_t B = b.BytesPerSample;
    const std::uint64_t e = EnabledBelow(b.EnabledChannelMask, channel);
    const std::uint64_t s = sample;
    if (b.Flags & CCaptureBuffer::FlagInterleaved)
        return (((r * (S + H) + H) * n + e) + s * t) * B;
    if (b.Flags & CCaptureBuffer::FlagChannelMajor)
        return ((r + e * k) * S + s * t) * B;
    return ((r * n + e) * (S + H) + H + s * t) * B;
}

// A streaming transfer's layout, and a loaded file of interleaved channels: its records lie one
// after the other from the start of the sample memory (and of the backing file), each with the
// enabled channels' samples alternating, as the transfers that made the file held them.
static bool StreamAddressing(const CCaptureBuffer& b)
{
    return b.StreamLayout || (b.Flags & CCaptureBuffer::FlagInterleaved);
}

static std::uint64_t RecordsPerGroup(const CCaptureBuffer& b, int recordsPerGroup)
{
    if (recordsPerGroup >= 1 && static_cast<std::uint32_t>(recordsPerGroup) <= b.RecordsPerCapture)
        return static_cast<std::uint64_t>(recordsPerGroup);
    return b.RecordsPerCapture;
}

std::uint8_t* CCaptureBuffer::GetSamplePointer(int record, int channel, std::uint32_t sample,
                                               int recordsPerGroup) const
{
    if (record < 0 || channel < 0)
        return nullptr;
    if (StreamAddressing(*this)) {
        if (!SampleBlock)
            return nullptr;
        return static_cast<std::uint8_t*>(SampleBlock) +
               StreamByteOffset(*this, record, channel, sample, RecordsPerGroup(*this, recordsPerGroup));
    }
    if (!Channels || channel >= ChannelCount)
        return nullptr;
    std::uint8_t* block = Channels[(Flags & FlagSharedBlock) ? 0 : channel].Samples;
    if (!block)
        return nullptr;
    const std::uint64_t offset = (static_cast<std::uint64_t>(record) * SamplesPerRecord +
                                  static_cast<std::uint64_t>(sample) * SampleStride) *
                                 BytesPerSample;
    return block + offset;
}

std::uint64_t CCaptureBuffer::GetSampleOffset(int record, int channel, std::uint32_t sample,
                                              int recordsPerGroup) const
{
    if (record < 0 || channel < 0)
        return 0;
    const std::uint64_t k = RecordsPerGroup(*this, recordsPerGroup);
    if (StreamAddressing(*this))
        return StreamByteOffset(*this, record, channel, sample, k);
    // Every channel keeps its own records in the file, also when the memory is one shared block:
    // the transfers write channel c's record r at (r + c x R) x S.
    const std::uint64_t c = static_cast<std::uint64_t>(channel);
    return ((k * c + static_cast<std::uint64_t>(record)) * SamplesPerRecord + sample) * BytesPerSample;
}

std::uint8_t* CCaptureBuffer::LoadSamples(int record, int channel, std::uint32_t sample, std::uint32_t count,
                                          int recordsPerGroup)
{
    if (!Channels || channel < 0 || channel >= ChannelCount || record < 0)
        return nullptr;
    const bool firstBlock = StreamAddressing(*this) || (Flags & FlagSharedBlock);
    std::uint8_t* block = Channels[firstBlock ? 0 : channel].Samples;
    if (!block)
        return nullptr;
    if (count == 0)
        return block;
    // The span from the first to the last wanted word; the words of other channels after the
    // last one are not needed and may lie past the end of the file.
    const std::uint64_t B = BytesPerSample;
    const std::uint64_t bytes = (static_cast<std::uint64_t>(count - 1) * SampleStride + 1) * B;
    const std::uint64_t room =
        SampleBlockSize - static_cast<std::uint64_t>(block - static_cast<std::uint8_t*>(SampleBlock));
    if (bytes > room)
        return nullptr;
    if (!ReadBackingFile(block, static_cast<std::size_t>(bytes),
                         GetSampleOffset(record, channel, sample, recordsPerGroup)))
        return nullptr;
    return block;
}

std::uint8_t* CCaptureBuffer::GetSamples(int record, int channel, std::uint32_t sample, std::uint32_t count,
                                         int recordsPerGroup)
{
    if (FileBacked)
        return LoadSamples(record, channel, sample, count, recordsPerGroup);
    return GetSamplePointer(record, channel, sample, recordsPerGroup);
}

std::uint32_t CCaptureBuffer::GetAvailableSamples() const
{
    if (FileBacked && SamplesInMemory < SamplesPerRecord)
        return SamplesInMemory;
    return SamplesPerRecord;
}

bool CCaptureBuffer::IsInSampleMemory(const std::uint8_t* p, std::uint64_t bytes) const
{
    const auto* base = static_cast<const std::uint8_t*>(SampleBlock);
    if (!base || !p || p < base)
        return false;
    const auto offset = static_cast<std::uint64_t>(p - base);
    return offset <= SampleBlockSize && bytes <= SampleBlockSize - offset;
}

bool CCaptureBuffer::ReadBackingFile(void* buffer, std::size_t bytes, std::uint64_t offset) const
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        bytes > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        ReportBackingFileFailure(BackingFileStep::ReadPosition, 0, bytes, offset, EINVAL);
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
    ReportBackingFileFailure(BackingFileStep::Read, done, bytes, offset, error);
    return false;
}

bool CCaptureBuffer::WriteBackingFile(const void* buffer, std::size_t bytes, std::uint64_t offset) const
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        bytes > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        ReportBackingFileFailure(BackingFileStep::WritePosition, 0, bytes, offset, EINVAL);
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
    ReportBackingFileFailure(BackingFileStep::Write, done, bytes, offset, error);
    return false;
}
