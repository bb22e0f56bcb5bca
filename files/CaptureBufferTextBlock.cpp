// A board's block of the text capture file: settings, channel and timestamp lines in 16-bit
// text, then each record's samples as raw bytes in the same stream.
#include "board/CaptureBuffer.h"

#include "board/SampleReader.h"
#include "board/SampleWriter.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "core/TextLineReaders.h"
#include "platform/Format.h"
#include "platform/Utf16TextFile.h"
#include "platform/WinParse.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes a capture buffer out as text with embedded samples, and reads such a block back into a
// buffer that already has its memory. The two methods mirror each other: the order of lines, the
// skipping of disabled channels and the line feed after each record's samples must agree in both,
// since the samples carry no lengths or markers. Writing goes straight through, taking spans from
// a CSampleReader. Reading first gathers settings and timestamps in locals, checks them against
// the buffer's capacity and the bytes left in the file, and only then changes the buffer and fills
// it through a CSampleWriter.
constexpr std::uint64_t kTextChunkSamples = 409600;
// Upper bound passed to ReadLinePart for one timestamp line; three 32-bit numbers with their
// commas and blanks come to far less.
constexpr std::size_t kTimestampLineChars = 127;
// The smallest text around the samples a block can have: "[Record Timestamps]" and the empty
// line after the timestamps, and per record a timestamp line ("0,0,0"), a record line and the
// line feed behind the samples.
constexpr std::uint64_t kFixedTextBytes = 2 * (20 + 1);
// Deliberately a lower bound: 2 x 8 = 16 bytes a record, with the record line counted as a bare
// line feed. The exact size is worked out once the timestamps have been read.
constexpr std::uint64_t kRecordTextBytes = 2 * (6 + 1 + 1);

// "[Record %d Data]" and its line feed without the digits.
constexpr std::uint64_t kRecordLineUnits = 15;

// Decimal digits of value, for the length of a record line. Zero counts as one digit, 9 gives 1
// and 10 gives 2.
std::uint64_t Digits(std::uint32_t value)
{
    std::uint64_t n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

// A null pointer means the caller offers no way to cancel. Both sample loops poll this once per
// chunk, so the chunk size sets how quickly a cancel is noticed.
bool Cancelled(const std::int32_t* cancel)
{
    return cancel && *cancel != 0;
}

char ChannelLetter(int channel)
{
    return static_cast<char>('A' + channel);
}

// "%d, %u, %u" as scanf reads it: the blank after each comma matches any run of blanks.
bool ParseTimestampLine(std::string_view line, std::int32_t& record, std::uint32_t& high, std::uint32_t& low)
{
    std::size_t used = 0;
    // used is the number of characters the parse consumed; zero means no number was found. The
    // comma must follow the digits directly, and the >= size test keeps line[used] inside the
    // text.
    record = platform::ParseLong(line, 10, &used);
    if (used == 0 || used >= line.size() || line[used] != ',')
        return false;
    line.remove_prefix(used + 1);
    high = platform::ParseULong(line, 10, &used);
    if (used == 0 || used >= line.size() || line[used] != ',')
        return false;
    line.remove_prefix(used + 1);
    low = platform::ParseULong(line, 10, &used);
    // Whatever follows the third number is ignored, as scanf would do.
    return used != 0;
}

// One channel's values as read from the file, held here so that a block refused later leaves the
// buffer's own channels untouched.
struct ChannelSettings
{
    // Any nonzero value means off: the file then holds no samples for the channel, and none are
    // read.
    std::int32_t disabled = 0;
    double range = 0.0;
    double offset = 0.0;
    double probe = 0.0;
};

// Bytes the channel's block of sample memory holds: up to the next block or the end.
std::uint64_t ChannelRoom(const CCaptureBuffer& b, int channel)
{
    const std::uint8_t* p = b.Channels[channel].Samples;
    const auto* base = static_cast<const std::uint8_t*>(b.SampleBlock);
    // A channel without memory, or one whose pointer lies outside the sample block, has no room at
    // all.
    if (!p || !base || p < base || static_cast<std::uint64_t>(p - base) >= b.SampleBlockSize)
        return 0;
    const std::uint8_t* end = base + b.SampleBlockSize;
    for (int j = 0; j < b.ChannelCount; ++j) {
        const std::uint8_t* q = b.Channels[j].Samples;
        // Takes the nearest channel start above p; the strict comparison leaves out the channel
        // itself. With a block of 1000 bytes and channels at 0 and 400, the first has 400 bytes
        // and the second 600.
        if (q && q > p && q < end)
            end = q;
    }
    return static_cast<std::uint64_t>(end - p);
}

} // namespace

// Returns false on a bad buffer, a write error or a cancel; a cancel is not logged. Text is
// collected in one string and flushed before raw bytes are written, because both go to the same
// stream and must keep their order. What was written before a failure stays in the file.
bool CCaptureBuffer::WriteTextFile(platform::Utf16TextFile& file, const std::int32_t* cancel)
{
    std::string text;
    // The text is cleared even when the write fails, so nothing is sent twice.
    auto put = [&] {
        const bool ok = file.WriteString(text);
        text.clear();
        return ok;
    };
    auto fail = [&](int error) {
        LogPrintf("[065] Write capture buffer failed -- %d", error);
        return false;
    };
    const std::uint64_t B = BytesPerSample;
    // The record count is printed with %d and counted in an int below, so larger values are
    // refused before anything is written.
    if ((B != 1 && B != 2) || (ChannelCount > 0 && !Channels) || RecordsPerCapture > INT32_MAX)
        return fail(EINVAL);
    const auto records = static_cast<int>(RecordsPerCapture);

    // ReadTextFile expects these keys in this very order, followed by one empty line. Doubles keep
    // four decimals, so finer digits do not survive a round trip.
    platform::FormatTo(
        text,
        "[Acquisition Settings]\nBitsPerSample, %d\nSamplesPerSecond, %.4lf\nBytesPerSample, %d\n"
        "SamplesPerRecord, %u\nRecordsPerCapture, %d\nTriggerDelaySamples, %d\n"
        "PreTriggerSamples, %u\n\n",
        static_cast<std::int32_t>(BitsPerSample), SamplesPerSecond, static_cast<std::int32_t>(BytesPerSample),
        SamplesPerRecord, records, static_cast<std::int32_t>(TriggerDelaySamples), PreTriggerSamples);
    for (int c = 0; c < ChannelCount; ++c) {
        const CaptureChannel& channel = Channels[c];
        platform::FormatTo(text,
                           "[Channel %c Settings]\nDisabled, %d\nPeakToPeakInputRangeVolts, %.4lf\n"
                           "OffsetVolts, %.4lf\nProbeAttenuation, %.4lf\n\n",
                           ChannelLetter(c), channel.Disabled ? 1 : 0, channel.PeakToPeakInputRangeVolts,
                           channel.OffsetVolts, channel.ProbeAttenuation);
    }
    text += "[Record Timestamps]\n";
    if (!put())
        return fail(file.Error());
    for (int r = 0; r < records; ++r) {
        CaptureTimestamp stamp{};
        // Records without a stored timestamp still get a line, with zeros, because the reader
        // expects one line per record numbered from 0.
        if (RecordTimestamps && r < RecordCapacity)
            stamp = RecordTimestamps[r];
        platform::FormatTo(text, "%d, %u, %u\n", r, stamp.TimestampHigh, stamp.TimestampLow);
        // Flushes now and then so that the string stays small however many records there are.
        if (text.size() > 4096 && !put())
            return fail(file.Error());
    }
    text += "\n";
    if (!put())
        return fail(file.Error());

    const std::uint64_t S = SamplesPerRecord;
    // A stride of 0 counts as 1, meaning the channel's samples lie side by side.
    const std::uint64_t t = SampleStride ? SampleStride : 1;
    // For a file-backed buffer the chunk follows what the buffer can hold at once, and is at least
    // 1 because a chunk of 0 would never advance the loop. The chunk size leaves no trace in the
    // file, so the reader may use another.
    const std::uint64_t chunk =
        FileBacked ? std::max<std::uint32_t>(GetAvailableSamples(), 1) : kTextChunkSamples;
    // Samples of one channel picked out of an interleaved span go out in blocks of this many bytes.
    std::uint8_t gathered[8192];
    CSampleReader reader(*this);
    for (int r = 0; r < records; ++r) {
        platform::FormatTo(text, "[Record %d Data]\n", r);
        if (!put())
            return fail(file.Error());
        for (int c = 0; c < ChannelCount; ++c) {
            for (std::uint64_t first = 0; first < S; first += chunk) {
                if (Cancelled(cancel))
                    return false;
                if (Channels[c].Disabled)
                    continue;
                // The last chunk is the remainder: 1,000,000 samples go out as 409600, 409600 and
                // 180800.
                const std::uint64_t n = std::min(chunk, S - first);
                std::uint64_t got = n;
                const std::uint8_t* p = reader.Open(r, c, first, n) ? reader.Forward(first, got) : nullptr;
                // A span shorter than asked for is an error, not a reason to loop: the code below
                // relies on n samples reachable from p.
                if (!p || got != n)
                    return fail(EFAULT);
                if (t == 1) {
                    if (!file.WriteBytes(p, static_cast<std::size_t>(n * B)))
                        return fail(file.Error());
                    continue;
                }
                std::size_t held = 0;
                for (std::uint64_t i = 0; i < n; ++i) {
                    // Sample i of the channel starts i x t x B bytes into the span: with a stride
                    // of 2 and two-byte samples, sample 3 is at byte 12.
                    std::memcpy(gathered + held, p + i * t * B, static_cast<std::size_t>(B));
                    held += static_cast<std::size_t>(B);
                    // 8192 is a multiple of both sample sizes, so held meets the limit exactly and
                    // no sample is split. The second condition sends out the partly filled last
                    // block.
                    if (held == sizeof gathered || i + 1 == n) {
                        if (!file.WriteBytes(gathered, held))
                            return fail(file.Error());
                        held = 0;
                    }
                }
            }
        }
        // Closes the record after the samples of all its channels; the reader skips it as the end
        // of a line.
        text.push_back('\n');
        if (!put())
            return fail(file.Error());
    }
    return true;
}

// The caller's line counter is raised before each line is read, so that a failure message names
// the line being read. Up to step 5 any failure leaves the buffer as it was; a failure or cancel
// in step 6 returns false with the new settings already in place and the samples only partly
// loaded.
bool CCaptureBuffer::ReadTextFile(platform::Utf16TextFile& file, int& line, const std::int32_t* cancel)
{
    auto fail = [&] {
        LogPrintf("[067] Read capture buffer failed line %d -- %d", line, file.Error());
        return false;
    };
    if (ChannelCount < 0 || (ChannelCount > 0 && !Channels))
        return false;

    // 1. The settings, kept aside until the whole block is known to fit.
    std::int32_t bits = 0, bytes = 0, records = 0, delay = 0;
    std::uint32_t samples = 0, preTrigger = 0;
    double rate = 0.0;
    ++line;
    if (!ExpectTextLine(file, "[Acquisition Settings]"))
        return fail();
    ++line;
    if (!ReadKeyInt(file, "BitsPerSample", bits, 1, 0, 0, false))
        return fail();
    ++line;
    if (!ReadKeyDouble(file, "SamplesPerSecond", rate, 1, 0, 0, false))
        return fail();
    ++line;
    if (!ReadKeyInt(file, "BytesPerSample", bytes, 1, 0, 0, false))
        return fail();
    ++line;
    if (!ReadKeyUInt(file, "SamplesPerRecord", samples, 1, 0, 0, false))
        return fail();
    ++line;
    if (!ReadKeyInt(file, "RecordsPerCapture", records, 1, 0, 0, false))
        return fail();
    ++line;
    if (!ReadKeyInt(file, "TriggerDelaySamples", delay, 1, 0, 0, false))
        return fail();
    ++line;
    if (!ReadKeyUInt(file, "PreTriggerSamples", preTrigger, 1, 0, 0, false))
        return fail();
    ++line;
    if (!SkipTextLine(file))
        return fail();

    // Keeps bits within the sample size, so that the shift computed at the end, 8 x bytes - bits,
    // cannot be negative.
    if ((bytes != 1 && bytes != 2) || bits < 1 || bits > 8 * bytes) {
        LogPrintf("[1871] Capture file board data refused: BitsPerSample %d with BytesPerSample %d", bits,
                  bytes);
        return false;
    }
    // The rate is a divisor for SecondsPerRecord at the end, so zero must not get through.
    if (!std::isfinite(rate) || rate <= 0.0) {
        LogPrintf("[1872] Capture file board data refused: SamplesPerSecond %lf", rate);
        return false;
    }
    // Without a timestamp table the capacity is 0 and only a block of no records is accepted. This
    // bound is what lets step 5 copy the timestamps without a further check.
    const std::int32_t capacity = RecordTimestamps ? RecordCapacity : 0;
    if (records < 0 || records > capacity) {
        LogPrintf("[1873] Capture file board data refused: %d records, the buffer holds %d", records,
                  capacity);
        return false;
    }
    if (preTrigger > samples) {
        LogPrintf("[1874] Capture file board data refused: PreTriggerSamples %u of %u samples", preTrigger,
                  samples);
        return false;
    }

    // 2. The channels.
    std::vector<ChannelSettings> channels(static_cast<std::size_t>(ChannelCount));
    for (int c = 0; c < ChannelCount; ++c) {
        ChannelSettings& s = channels[static_cast<std::size_t>(c)];
        ++line;
        // The channel's heading is skipped without comparing it; channels are matched by position
        // alone.
        if (!SkipTextLine(file))
            return fail();
        ++line;
        if (!ReadKeyInt(file, "Disabled", s.disabled, 1, 0, 0, false))
            return fail();
        ++line;
        if (!ReadKeyDouble(file, "PeakToPeakInputRangeVolts", s.range, 1, 0, 0, false))
            return fail();
        ++line;
        if (!ReadKeyDouble(file, "OffsetVolts", s.offset, 1, 0, 0, false))
            return fail();
        ++line;
        if (!ReadKeyDouble(file, "ProbeAttenuation", s.probe, 1, 0, 0, false))
            return fail();
        ++line;
        if (!SkipTextLine(file))
            return fail();
        if (!std::isfinite(s.range) || !std::isfinite(s.offset) || !std::isfinite(s.probe)) {
            LogPrintf("[1875] Capture file board data refused: channel %c settings out of range",
                      ChannelLetter(c));
            return false;
        }
    }

    // 3. What the samples need, in 64 bits: the file must still hold them, and this buffer's
    // memory, or its backing file, must have room for them.
    const std::uint64_t S = samples;
    const std::uint64_t R = static_cast<std::uint64_t>(records);
    const std::uint64_t B = static_cast<std::uint64_t>(bytes);
    std::uint64_t enabled = 0;
    int lastEnabled = -1;
    // Ends up as the smallest room among the enabled channels, since each of them must hold the
    // same number of samples.
    std::uint64_t room = UINT64_MAX;
    for (int c = 0; c < ChannelCount; ++c) {
        if (channels[static_cast<std::size_t>(c)].disabled != 0)
            continue;
        ++enabled;
        lastEnabled = c;
        room = std::min(room, ChannelRoom(*this, c));
    }
    // The product of three file values and the channel count can exceed 64 bits, so it is formed
    // in 128 bits; a wrapped product could look small enough to pass.
    const unsigned __int128 sampleBytes = static_cast<unsigned __int128>(S) * R * B * enabled;
    // For 2 records of 1000 two-byte samples on 2 channels: 8000 + 42 + 2 x 16 = 8074 bytes. More
    // may be left, since only a shortage is refused.
    const unsigned __int128 needed =
        sampleBytes + kFixedTextBytes + static_cast<unsigned __int128>(R) * kRecordTextBytes;
    const std::int64_t left = file.RemainingBytes();
    if (left < 0 || needed > static_cast<std::uint64_t>(left)) {
        LogPrintf("[1876] Capture file board data refused: %I64u bytes needed, %I64d left in the file",
                  needed > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(needed), left);
        return false;
    }
    // The span in this file's sample size: the sample memory may have been sized for smaller ones.
    if (enabled == 0)
        room = ChannelCount > 0 ? ChannelRoom(*this, 0) : 0;
    // Converts bytes to samples of this file's size: with SamplesInMemory at 1,000,000 but
    // 1,000,000 bytes of room, two-byte samples give a span of 500,000.
    const std::uint64_t span = std::min<std::uint64_t>(SamplesInMemory, room / B);
    // All records of a channel must fit together; otherwise the whole block goes through the
    // backing file.
    const bool inMemory = S * R <= span;
    std::uint64_t chunk = kTextChunkSamples;
    if (!inMemory) {
        if (BackingFile == kInvalidFile) {
            LogPrintf("[730] Insufficient memory to load samples");
            return false;
        }
        // The chunks pass through the channels' sample memory on their way to the backing file.
        chunk = std::min<std::uint64_t>(SamplesInMemory, SampleBlockSize / B);
        struct ::stat facts = {};
        // Disabled channels below the last enabled one still take up their place in the backing
        // file. With only channel 2 enabled, 10 records of 1000 two-byte samples end at 10 x 3 x
        // 1000 x 2 = 60,000 bytes.
        const unsigned __int128 fileEnd =
            lastEnabled < 0
                ? 0
                : static_cast<unsigned __int128>(R) * (static_cast<std::uint64_t>(lastEnabled) + 1) * S * B;
        // A chunk of 0 would keep the sample loop from advancing. The backing file must already be
        // large enough; it is not extended here.
        if (chunk == 0 || ::fstat(static_cast<int>(BackingFile), &facts) != 0 ||
            fileEnd > static_cast<std::uint64_t>(facts.st_size)) {
            LogPrintf(
                "[1877] Capture file board data refused: %I64u bytes of samples, the buffer holds %I64u",
                fileEnd > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(fileEnd),
                static_cast<std::uint64_t>(facts.st_size));
            return false;
        }
    }

    // 4. The timestamps, also kept aside.
    ++line;
    if (!ExpectTextLine(file, "[Record Timestamps]"))
        return fail();
    std::vector<CaptureTimestamp> stamps(static_cast<std::size_t>(records));
    std::string text;
    for (std::int32_t r = 0; r < records; ++r) {
        ++line;
        if (!file.ReadLinePart(text, kTimestampLineChars))
            return fail();
        std::int32_t number = 0;
        CaptureTimestamp& stamp = stamps[static_cast<std::size_t>(r)];
        // Records must be listed in order without gaps, since the position in the table comes from
        // the loop and not from the file.
        if (!ParseTimestampLine(text, number, stamp.TimestampHigh, stamp.TimestampLow) || number != r)
            return fail();
    }
    ++line;
    if (!SkipTextLine(file))
        return fail();
    // The rest of the block has a known size now: a file cut short anywhere in its samples is
    // refused here, before the buffer changes.
    unsigned __int128 rest = sampleBytes;
    // Adds each record's heading and closing line feed in 16-bit units: record 0 takes 2 x (15 +
    // 1) + 2 = 34 bytes, record 10 takes 36.
    for (std::int32_t r = 0; r < records; ++r)
        rest += 2 * (kRecordLineUnits + Digits(static_cast<std::uint32_t>(r))) + 2;
    const std::int64_t after = file.RemainingBytes();
    if (after < 0 || rest > static_cast<std::uint64_t>(after)) {
        LogPrintf("[1876] Capture file board data refused: %I64u bytes needed, %I64d left in the file",
                  rest > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(rest), after);
        return false;
    }

    // 5. The block fits: the buffer takes its settings and the plain layout of text blocks.
    BitsPerSample = static_cast<std::uint32_t>(bits);
    SamplesPerSecond = rate;
    BytesPerSample = static_cast<std::uint32_t>(bytes);
    SamplesPerRecord = samples;
    RecordsPerCapture = static_cast<std::uint32_t>(records);
    TriggerDelaySamples = static_cast<std::uint32_t>(delay);
    PreTriggerSamples = preTrigger;
    for (int c = 0; c < ChannelCount; ++c) {
        const ChannelSettings& s = channels[static_cast<std::size_t>(c)];
        Channels[c].Disabled = static_cast<std::uint32_t>(s.disabled);
        Channels[c].PeakToPeakInputRangeVolts = s.range;
        Channels[c].OffsetVolts = s.offset;
        Channels[c].ProbeAttenuation = s.probe;
    }
    if (records > 0)
        std::memcpy(RecordTimestamps, stamps.data(), stamps.size() * sizeof(CaptureTimestamp));
    // The file's samples are unpacked, without headers and contiguous per channel, so every trace
    // of another layout goes. This has to happen before the writer is built on the buffer and
    // asked for positions.
    StreamLayout = 0;
    HeaderSamples = 0;
    SampleStride = 1;
    Flags &= ~(FlagStreaming | FlagChannelMajor | FlagRecordHeaders | FlagInterleaved | FlagContinuous |
               FlagSharedBlock | PackingModeMask);
    FileBacked = inMemory ? 0 : 1;

    // 6. The samples.
    CSampleWriter writer(*this);
    for (std::int32_t r = 0; r < records; ++r) {
        // The record heading counts as one line, and the samples with their closing line feed as
        // the next.
        ++line;
        if (!SkipTextLine(file))
            return fail();
        for (int c = 0; c < ChannelCount; ++c) {
            for (std::uint64_t first = 0; first < S; first += chunk) {
                if (Cancelled(cancel))
                    return false;
                // Must skip the same channels as the writing side did; otherwise every later byte
                // would be taken for the wrong sample.
                if (channels[static_cast<std::size_t>(c)].disabled != 0)
                    continue;
                const std::uint64_t n = std::min(chunk, S - first);
                std::uint64_t room = n;
                std::uint8_t* destination =
                    writer.Open(r, c, first, n) ? writer.Span(first, room, false) : nullptr;
                const auto size = static_cast<std::size_t>(n * B);
                // The file is read straight into the span the writer gives, so a short span must
                // be caught before ReadBytes; the order of these conditions matters.
                if (!destination || room != n || file.ReadBytes(destination, size) != size)
                    return fail();
                // Each chunk is stored before the next is opened, because chunks bound for the
                // backing file pass through the same sample memory.
                if (!writer.Store(first, n))
                    return fail();
            }
        }
        ++line;
        if (!SkipTextLine(file))
            return fail();
    }

    // 7. What follows from the settings.
    if (CConfig::Instance().UseOldAdcCalibration) {
        // For 12 bits this gives a middle of 2048 and a full scale of 4095; the other branch gives
        // 2047.5 and 4095.5.
        MidScaleCode = std::ldexp(1.0, bits - 1);
        FullScaleCode = std::ldexp(1.0, bits) - 1.0;
    } else {
        MidScaleCode = std::ldexp(1.0, bits - 1) - 0.5;
        FullScaleCode = std::ldexp(1.0, bits) - 0.5;
    }
    // Unused bits in each sample: 12 bits in two bytes give 4.
    CodeShift = static_cast<std::uint32_t>(8 * bytes - bits);
    SecondsPerRecord = static_cast<double>(samples) / rate;
    PixfoldPresent = 0;
    return true;
}
