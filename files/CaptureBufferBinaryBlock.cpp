// A board's block of the binary capture file: per record the timestamp and the samples of the
// enabled channels, or in the raw form the sample block exactly as it was transferred.
#include "board/CaptureBuffer.h"

#include "board/SampleReader.h"
#include "board/SampleWriter.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t kRecordHeaderBytes = 16;

std::uint32_t Low32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

bool Enabled(const CCaptureBuffer& b, int channel)
{
    return b.Channels[channel].Disabled == 0;
}

// The record's first channel: the lowest enabled one.
int FirstEnabled(const CCaptureBuffer& b)
{
    for (int c = 0; c < b.ChannelCount; ++c)
        if (Enabled(b, c))
            return c;
    return 0;
}

void PutStamp(std::uint8_t* out, const CaptureTimestamp& stamp)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(stamp.TimestampHigh >> (8 * i));
        out[4 + i] = static_cast<std::uint8_t>(stamp.TimestampLow >> (8 * i));
    }
}

CaptureTimestamp GetStamp(const std::uint8_t* in)
{
    CaptureTimestamp stamp{};
    for (int i = 0; i < 4; ++i) {
        stamp.TimestampHigh |= static_cast<std::uint32_t>(in[i]) << (8 * i);
        stamp.TimestampLow |= static_cast<std::uint32_t>(in[4 + i]) << (8 * i);
    }
    return stamp;
}

// A record header's 40-bit tick count (bytes 8 to 12) in the file's two words.
CaptureTimestamp StampFromHeader(const std::uint8_t* header)
{
    std::uint64_t ticks = 0;
    for (int i = 4; i >= 0; --i)
        ticks = (ticks << 8) | header[8 + i];
    return {static_cast<std::uint32_t>(ticks >> 8), static_cast<std::uint32_t>(ticks & 0xFF)};
}

// Where the record's part of a single-block buffer starts, its record header first; the
// backing file of such a buffer holds the same layout as the memory.
std::uint64_t RecordStart(const CCaptureBuffer& b, std::uint64_t record)
{
    const std::uint64_t G = b.EnabledChannelCount > 0 ? static_cast<std::uint64_t>(b.EnabledChannelCount) : 0;
    return record * G * b.BytesPerSample * (static_cast<std::uint64_t>(b.HeaderSamples) + b.SamplesPerRecord);
}

// The lines each storage form logs, in memory [0] and file-backed [1].
struct BinaryLines
{
    const char* writeFailed;
    const char* interleavedFailed;
    const char* interleavedShort;
    const char* channelFailed;
    const char* channelShort;
    const char* interleavedReadFailed;
    const char* interleavedReadShort;
    const char* channelReadFailed;
    const char* channelReadShort;
};
constexpr BinaryLines kBinaryLines[2] = {
    {"[312] Write binary capture buffer failed -- %d", "[525] Write sample-interleaved data failed -- %s",
     "[527] Write sample-interleaved data wrote %lu of %lu bytes -- %d",
     "[348] Write channel data failed -- %s", "[350] Write channel data wrote %lu of %lu bytes -- %d",
     "[528] Read sample-interleaved binary ReadFile failed -- 0x%X %s",
     "[530] Read sample-interlaved binary ReadFile returned %lu of %lu bytes -- %d",
     "[323] Read binary ReadFile failed -- %d", "[325] Read binary ReadFile returned %lu of %lu bytes -- %d"},
    {"[694] Write binary capture buffer failed -- %d", "[690] Write sample-interleaved data failed -- %s",
     "[691] Write sample-interleaved data wrote %lu of %lu bytes -- %d",
     "[692] Write channel data failed -- %s", "[693] Write channel data wrote %lu of %lu bytes -- %d",
     "[695] Read sample-interleaved binary ReadFile failed -- 0x%X %s",
     "[697] Read sample-interlaved binary ReadFile returned %lu of %lu bytes -- %d",
     "[698] Read binary ReadFile failed -- %d", "[700] Read binary ReadFile returned %lu of %lu bytes -- %d"},
};

// Writes at the file's position; a failed write logs failed (with the error text), a short one
// shortWrite (with the counts and the error).
bool Put(platform::File& file, const void* data, std::uint64_t bytes, const char* failed,
         const char* shortWrite)
{
    const std::size_t put = file.Write(data, static_cast<std::size_t>(bytes));
    if (put == bytes)
        return true;
    const int error = file.LastError();
    if (put == 0 && error != 0)
        LogPrintf(failed, ErrorText(static_cast<std::uint32_t>(error)));
    else
        LogPrintf(shortWrite, Low32(put), Low32(bytes), error);
    return false;
}

// One positioned read; offset moves by the bytes read.
platform::File::IoResult Get(const platform::File& file, void* into, std::uint64_t bytes,
                             std::uint64_t& offset)
{
    const platform::File::IoResult result =
        file.PositionedRead(into, static_cast<std::size_t>(bytes), offset);
    offset += result.bytes;
    return result;
}

} // namespace

std::uint64_t CCaptureBuffer::GetRawSize() const
{
    const unsigned __int128 units =
        static_cast<unsigned __int128>(static_cast<std::uint64_t>(HeaderSamples) + SamplesPerRecord) *
        static_cast<std::uint64_t>(EnabledChannelCount > 0 ? EnabledChannelCount : 0) * RecordsPerCapture;
    unsigned __int128 bytes = units * BytesPerSample;
    if (PackingMode() == 1)
        bytes = units;
    else if (PackingMode() == 2)
        bytes = units * 3 / 2;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

bool CCaptureBuffer::WriteBinaryFile(platform::File& file)
{
    const BinaryLines& lines = kBinaryLines[FileBacked != 0];
    auto fail = [&] {
        LogPrintf(lines.writeFailed, file.LastError());
        return false;
    };
    const std::uint64_t B = BytesPerSample;
    if ((ChannelCount > 0 && !Channels) || RecordsPerCapture > INT32_MAX || (B != 1 && B != 2))
        return fail();
    const auto records = static_cast<int>(RecordsPerCapture);
    const std::uint64_t S = SamplesPerRecord;
    const std::uint64_t G = EnabledChannelCount > 0 ? static_cast<std::uint64_t>(EnabledChannelCount) : 0;
    const bool interleaved = (Flags & FlagInterleaved) != 0;
    const int first = FirstEnabled(*this);
    auto outside = [&](int r, int c) {
        LogPrintf("[1879] Capture buffer record %d channel %d lies outside its sample memory", r, c);
        return fail();
    };
    CSampleReader reader(*this);

    // Samples that follow one another in memory as they do in the file go out as one write: a
    // streaming transfer without record information is then a single write straight from its
    // block, whatever its record and channel count. File-backed, every window reuses the channel's
    // block, so each is written before the next is loaded.
    const bool gather = reader.InMemory();
    const char* failed = interleaved ? lines.interleavedFailed : lines.channelFailed;
    const char* shortWrite = interleaved ? lines.interleavedShort : lines.channelShort;
    const std::uint8_t* pending = nullptr;
    std::uint64_t pendingBytes = 0;
    auto flush = [&] {
        const std::uint64_t bytes = std::exchange(pendingBytes, 0);
        return bytes == 0 || Put(file, pending, bytes, failed, shortWrite);
    };

    for (int r = 0; r < records; ++r) {
        if (!(Flags & FlagContinuous)) {
            CaptureTimestamp stamp{};
            if (StreamLayout && (Flags & FlagRecordHeaders)) {
                std::uint8_t header[kRecordHeaderBytes];
                const std::uint8_t* p = reader.ReadBytes(RecordStart(*this, static_cast<std::uint64_t>(r)),
                                                         sizeof header, header);
                if (!p)
                    return reader.InMemory() ? outside(r, first) : fail();
                stamp = StampFromHeader(p);
            } else if (!StreamLayout && RecordTimestamps && r < RecordCapacity) {
                stamp = RecordTimestamps[r];
            }
            std::uint8_t bytes[8];
            PutStamp(bytes, stamp);
            if (!flush() ||
                !Put(file, bytes, sizeof bytes, "[345] Write record timestamp WriteFile failed -- %s",
                     "[347] Write capture file header wrote %lu of %lu bytes -- %d"))
                return fail();
        }
        if (ChannelCount == 0)
            continue;

        // Interleaved, the first enabled channel's samples bring the whole group with them.
        for (int c = interleaved ? first : 0; c < (interleaved ? first + 1 : ChannelCount); ++c) {
            if (!interleaved && !Enabled(*this, c))
                continue;
            const std::uint64_t width = (interleaved ? G : 1) * B;
            // A group without channels has nothing to write from memory; file-backed, its
            // pieces are still read.
            if (S == 0 || (width == 0 && reader.InMemory()))
                continue;
            if (!reader.OpenGroups(r, c, S, width))
                return outside(r, c);
            for (std::uint64_t s = 0; s < S;) {
                std::uint64_t n = S - s;
                const std::uint8_t* p = reader.Forward(s, n);
                if (!p)
                    return fail();
                if (gather && pendingBytes != 0 && pending + pendingBytes == p) {
                    pendingBytes += n * width;
                } else {
                    if (!flush())
                        return fail();
                    pending = p;
                    pendingBytes = n * width;
                }
                if (!gather && !flush())
                    return fail();
                s += n;
            }
        }
    }
    return flush() || fail();
}

bool CCaptureBuffer::WriteRawFile(platform::File& file)
{
    const bool backed = FileBacked != 0;
    if (!StreamLayout) {
        LogPrintf(backed ? "[701] Write raw single-port data not supported"
                         : "[648] Write raw single-port data not supported");
        return false;
    }
    const std::uint64_t raw = GetRawSize();
    if (raw == 0)
        return true;
    // In memory one run of the whole block; file-backed, pieces through the block, whole bytes of
    // the raw size also when it is no multiple of the sample size.
    const CSampleReader reader(*this);
    const std::uint64_t piece = reader.ByteRun(0, raw);
    if (piece == 0) {
        LogPrintf("[1879] Capture buffer raw block of %I64u bytes lies outside its sample memory", raw);
        return false;
    }
    auto* block = static_cast<std::uint8_t*>(SampleBlock);
    for (std::uint64_t done = 0; done < raw;) {
        const std::uint64_t n = std::min(piece, raw - done);
        const std::uint8_t* p = reader.ReadBytes(done, n, block);
        if (!p)
            return false;
        const std::size_t put = file.Write(p, static_cast<std::size_t>(n));
        if (put != n) {
            if (put == 0 && file.LastError() != 0)
                LogPrintf(backed ? "[702] WriteFile failed -- %s"
                                 : "[649] Write raw sample buffer failed -- %s",
                          ErrorText(static_cast<std::uint32_t>(file.LastError())));
            else
                LogPrintf(backed ? "[703] WriteFile wrote %lu of %lu bytes"
                                 : "[650] Write raw sample data wrote %lu of %lu bytes",
                          Low32(put), Low32(n));
            return false;
        }
        done += n;
    }
    return true;
}

bool CCaptureBuffer::ReadBinaryFile(platform::File& file, std::uint64_t& offset)
{
    const bool backed = FileBacked != 0;
    const std::uint64_t B = BytesPerSample;
    const std::uint64_t S = SamplesPerRecord;
    const std::uint64_t G = EnabledChannelCount > 0 ? static_cast<std::uint64_t>(EnabledChannelCount) : 0;
    const bool interleaved = (Flags & FlagInterleaved) != 0;
    if ((ChannelCount > 0 && !Channels) || (B != 1 && B != 2))
        return false;
    // One information entry per record of the file: more records than the buffer has entries
    // are refused rather than written past them.
    if (RecordsPerCapture > INT32_MAX ||
        (RecordTimestamps && RecordsPerCapture > static_cast<std::uint32_t>(std::max(RecordCapacity, 0)))) {
        LogPrintf("[1878] Capture file holds %u records, the buffer %d", RecordsPerCapture, RecordCapacity);
        return false;
    }
    const auto records = static_cast<int>(RecordsPerCapture);
    const int first = FirstEnabled(*this);

    // Every place the samples go must lie in the sample memory before the first byte is read: in
    // memory each record's own place, file-backed the one block every piece passes through.
    CSampleWriter writer(*this);
    if (!backed) {
        for (int r = 0; r < records && S != 0 && ChannelCount > 0; ++r) {
            for (int c = interleaved ? first : 0; c < (interleaved ? first + 1 : ChannelCount); ++c) {
                if (!interleaved && !Enabled(*this, c))
                    continue;
                if (!writer.OpenBytes(r, c, S, (interleaved ? G : 1) * B)) {
                    LogPrintf("[1879] Capture buffer record %d channel %d lies outside its sample memory", r,
                              c);
                    return false;
                }
            }
        }
    } else {
        const std::uint64_t width = (interleaved ? G : 1) * B;
        const std::uint64_t piece =
            width == 0 ? S
                       : std::min<std::uint64_t>(
                             {std::max<std::uint32_t>(GetAvailableSamples(), 1), S, SampleBlockSize / width});
        if (S != 0 && (piece == 0 || !SampleBlock)) {
            LogPrintf("[1879] Capture buffer record %d channel %d lies outside its sample memory", 0, first);
            return false;
        }
    }
    // Records that hold nothing in the file leave nothing to do but their zero entries.
    if (!RecordTimestamps && (Flags & FlagContinuous) && (S == 0 || ChannelCount == 0))
        return true;

    const BinaryLines& lines = kBinaryLines[backed];
    for (int r = 0; r < records; ++r) {
        CaptureTimestamp stamp{};
        if (!(Flags & FlagContinuous)) {
            std::uint8_t bytes[8];
            const platform::File::IoResult got = Get(file, bytes, sizeof bytes, offset);
            if (got.error != 0) {
                LogPrintf("[320] Read record timestamp %d failed -- %d", r, got.error);
                return false;
            }
            if (got.bytes != sizeof bytes) {
                LogPrintf("[322] Read capture file header ReadFile returned %lu of %lu bytes -- %d",
                          Low32(got.bytes), 8u, got.error);
                return false;
            }
            stamp = GetStamp(bytes);
        }
        if (RecordTimestamps)
            RecordTimestamps[r] = stamp;
        if (ChannelCount == 0)
            continue;

        for (int c = interleaved ? first : 0; c < (interleaved ? first + 1 : ChannelCount); ++c) {
            if (!interleaved && !Enabled(*this, c))
                continue;
            const std::uint64_t width = (interleaved ? G : 1) * B;
            if (width == 0 || S == 0)
                continue;
            // Checked above: the run lies in the sample memory, or the block takes a piece.
            writer.OpenBytes(r, c, S, width);
            for (std::uint64_t s = 0; s < S;) {
                std::uint64_t n = S - s;
                std::uint8_t* into = writer.Span(s, n, false);
                const std::uint64_t bytes = width * n;
                const platform::File::IoResult got = Get(file, into, bytes, offset);
                if (got.error != 0 && got.bytes == 0) {
                    if (interleaved)
                        LogPrintf(lines.interleavedReadFailed, got.error,
                                  ErrorText(static_cast<std::uint32_t>(got.error)));
                    else
                        LogPrintf(lines.channelReadFailed, got.error);
                    return false;
                }
                if (got.bytes != bytes) {
                    LogPrintf(interleaved ? lines.interleavedReadShort : lines.channelReadShort,
                              Low32(got.bytes), Low32(bytes), got.error);
                    return false;
                }
                if (!writer.Store(s, n))
                    return false;
                s += n;
            }
        }
    }
    return true;
}

bool CCaptureBuffer::ReadRawFile(platform::File& file, std::uint64_t& offset, std::uint64_t blockOffset)
{
    const bool backed = FileBacked != 0;
    if (!StreamLayout) {
        LogPrintf(backed ? "[704] Read raw single-port data not supported"
                         : "[651] Read raw single-port data not supported");
        return false;
    }
    const std::uint64_t raw = GetRawSize();
    const CSampleReader reader(*this);
    const std::uint64_t piece = reader.ByteRun(blockOffset, raw);
    if (raw != 0 && piece == 0) {
        LogPrintf("[1879] Capture buffer raw block of %I64u bytes lies outside its sample memory", raw);
        return false;
    }
    // In memory the block is one read, an empty one too; file-backed, pieces through the block
    // into the backing file.
    CSampleWriter writer(*this);
    const std::uint64_t pieces = !backed ? 1 : raw == 0 ? 0 : (raw + piece - 1) / piece;
    std::uint64_t done = 0;
    for (std::uint64_t k = 0; k < pieces; ++k) {
        const std::uint64_t n = std::min(piece, raw - done);
        const platform::File::IoResult got = Get(file, writer.SpanBytes(blockOffset + done, n), n, offset);
        if (got.error != 0 && got.bytes == 0) {
            if (backed)
                LogPrintf("[705] ReadFile failed -- 0x%X %s", got.error,
                          ErrorText(static_cast<std::uint32_t>(got.error)));
            else
                LogPrintf("[652] Read raw data failed -- %s",
                          ErrorText(static_cast<std::uint32_t>(got.error)));
            return false;
        }
        if (got.bytes != n) {
            if (backed)
                LogPrintf("[707] ReadFile returned %lu of %lu bytes -- %d", Low32(got.bytes), Low32(n),
                          got.error);
            else
                LogPrintf("[654] Read raw sample data read %lu of %lu bytes -- %u", Low32(got.bytes),
                          Low32(n), static_cast<std::uint32_t>(got.error));
            return false;
        }
        if (!writer.StoreBytes(blockOffset + done, n))
            return false;
        done += n;
    }
    // Memory holds the samples unpacked; the backing file keeps the packed bytes.
    return backed || UnpackSamples();
}
