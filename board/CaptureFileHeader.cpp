/*
 * Reads the fixed header of a capture file and turns its geometry into byte sizes and offsets.
 * ReadCaptureFileHeader tests magic and size, can collect the enabled channels as a bit mask, and
 * applies the debug reinterpretation last; CheckHeader is a separate step that the reader does not
 * call. BoardBlockBytes sizes one board's block, BoardOffset sums the blocks before a board, and
 * AcquisitionOffset places a whole acquisition. PlaceOfRecord expects fields that CheckHeader
 * would accept.
 */
#include "board/CaptureFileHeader.h"

#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace capture_file {

namespace {

// Stored in front of each record of an ordinary block, once for all its channels, unless
// FlagNoRecordInfo is set.
constexpr std::uint64_t kRecordInfoBytes = 8;
constexpr std::uint64_t kRecordHeaderBytes = 16;

bool Positive(double value)
{
    // The finite test keeps out infinity, which would pass the comparison alone.
    return std::isfinite(value) && value > 0;
}

// a x b, or UINT64_MAX when it does not fit.
std::uint64_t Mul(std::uint64_t a, std::uint64_t b)
{
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    // The 128-bit product cannot overflow. A saturated operand stays saturated through further
    // factors of 1 or more, but a factor of 0 turns it into 0.
    return p > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(p);
}

} // namespace

bool CheckHeader(const CAPTURE_FILE_HEADER& h, std::uint64_t fileSize)
{
    // Twelve bits in one byte fail, in two bytes they pass. Allowing only 1 or 2 bytes also keeps
    // later divisions by BytesPerSample away from zero.
    if (h.BitsPerSample < 1 || h.BitsPerSample > 16 || (h.BytesPerSample != 1 && h.BytesPerSample != 2) ||
        h.BitsPerSample > 8 * h.BytesPerSample) {
        LogPrintf("[2320] Invalid capture file header -- %u bits in %u bytes per sample", h.BitsPerSample,
                  h.BytesPerSample);
        return false;
    }
    if (h.SamplesPerRecord < 1 || h.RecordsPerBoard < 1) {
        LogPrintf("[2321] Invalid capture file header -- %u samples per record, %u records",
                  h.SamplesPerRecord, h.RecordsPerBoard);
        return false;
    }
    if (h.ChannelCount < 1 || h.ChannelCount > kMaxChannels) {
        LogPrintf("[2322] Invalid capture file header -- %u channels", h.ChannelCount);
        return false;
    }
    // With 2 channels the channel headers end at 192 + 2 x 40 = 272, so a HeaderAreaSize of 200 is
    // refused and 0 means data from 272 on.
    const std::uint64_t channelsEnd = sizeof(CAPTURE_FILE_HEADER) + std::uint64_t(h.ChannelCount) * 40;
    const std::uint64_t dataStart = h.HeaderAreaSize != 0 ? h.HeaderAreaSize : channelsEnd;
    if (dataStart < channelsEnd || dataStart > fileSize) {
        LogPrintf("[2323] Invalid capture file header -- header area %u bytes, channel headers end at %I64u, "
                  "file %I64u bytes",
                  h.HeaderAreaSize, channelsEnd, fileSize);
        return false;
    }
    if (h.RingStart != 0 && h.RingStart >= h.Acquisitions) {
        LogPrintf("[2324] Invalid capture file header -- ring start %u of %u acquisitions", h.RingStart,
                  h.Acquisitions);
        return false;
    }
    if (!Positive(h.SamplesPerSecond) || !std::isfinite(h.SecondsPerRecord) || h.SecondsPerRecord < 0) {
        LogPrintf("[2325] Invalid capture file header -- rate %g, record duration %g", h.SamplesPerSecond,
                  h.SecondsPerRecord);
        return false;
    }
    // Packing keeps 8 or 12 of 16 bits: a file of single bytes cannot be packed.
    if ((h.Flags & FlagRaw) && ((h.BufferFlags >> 28) & 3) != 0 && h.BytesPerSample != 2) {
        LogPrintf("[2326] Invalid capture file header -- raw flag word %08X", h.BufferFlags);
        return false;
    }
    // BoardBlockBytes has a size rule for packing 1 and 2 only and would take 3 as unpacked.
    if ((h.Flags & FlagRaw) && ((h.BufferFlags >> 28) & 3) == 3) {
        LogPrintf("[2326] Invalid capture file header -- raw flag word %08X", h.BufferFlags);
        return false;
    }
    return true;
}

bool CheckChannelHeader(const CAPTURE_CHANNEL_HEADER& c, std::uint32_t index)
{
    if (!Positive(c.InputRangeVolts) || !Positive(c.ProbeAttenuation)) {
        LogPrintf("[2327] Invalid channel header %u -- range %g V, probe %g", index, c.InputRangeVolts,
                  c.ProbeAttenuation);
        return false;
    }
    return true;
}

// With 2 channels, 1000 samples of 2 bytes and 10 records, an ordinary block takes (4000 + 8) x 10
// = 40080 bytes. A raw one with record headers takes 2 x (16 + 2000) x 10 = 40320 before packing.
std::uint64_t BoardBlockBytes(const CAPTURE_FILE_HEADER& h, std::uint32_t enabled)
{
    const std::uint64_t samples = Mul(Mul(enabled, h.SamplesPerRecord), h.BytesPerSample);
    if (!(h.Flags & FlagRaw)) {
        const std::uint64_t info = (h.Flags & FlagNoRecordInfo) ? 0 : kRecordInfoBytes;
        const std::uint64_t perRecord = samples == UINT64_MAX ? UINT64_MAX : samples + info;
        return Mul(h.RecordsPerBoard, perRecord);
    }
    const std::uint64_t header = (h.BufferFlags & 0x4) ? kRecordHeaderBytes : 0;
    const std::uint64_t perRecord = Mul(enabled, header + Mul(h.SamplesPerRecord, h.BytesPerSample));
    std::uint64_t bytes = Mul(h.RecordsPerBoard, perRecord);
    if (bytes == UINT64_MAX)
        return bytes;
    // The division covers the record headers too: 40320 bytes become 20160 with packing 1 and
    // 30240 with packing 2, three bytes for two samples.
    const std::uint32_t packing = (h.BufferFlags >> 28) & 3;
    if (packing == 1)
        bytes /= h.BytesPerSample;
    else if (packing == 2)
        bytes = bytes / h.BytesPerSample * 3 / 2;
    return bytes;
}

std::uint32_t HeldAcquisitions(const CAPTURE_FILE_HEADER& h, std::uint64_t acquisitionBytes,
                               std::uint64_t fileSize)
{
    if (h.RingStart != 0 || acquisitionBytes == 0 || acquisitionBytes == UINT64_MAX)
        return h.Acquisitions;
    // With data from 2752, acquisitions of 1000 bytes and a file of 5000, (5000 - 2752) / 1000
    // gives 2 whole ones; the partial third is not counted.
    const std::uint64_t start = AcquisitionOffset(h, acquisitionBytes, 0);
    const std::uint64_t held = start >= fileSize ? 0 : (fileSize - start) / acquisitionBytes;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(held, h.Acquisitions));
}

std::uint64_t BoardOffset(const CAPTURE_FILE_HEADER& h, const std::uint32_t* enabledPerBoard,
                          std::uint32_t board)
{
    std::uint64_t offset = 0;
    for (std::uint32_t b = 0; b < board; ++b) {
        const std::uint64_t block = BoardBlockBytes(h, enabledPerBoard[b]);
        if (block == UINT64_MAX || offset > UINT64_MAX - block)
            return UINT64_MAX;
        offset += block;
    }
    return offset;
}

RecordPlace PlaceOfRecord(const CAPTURE_FILE_HEADER& h, std::uint32_t enabled, std::uint32_t position,
                          std::uint32_t record)
{
    const std::uint64_t B = h.BytesPerSample, S = h.SamplesPerRecord, n = enabled, e = position, r = record;
    if (!(h.Flags & FlagRaw)) {
        // Record by record: its information, then the channels' samples, alternating or one
        // channel after another.
        const std::uint64_t info = (h.Flags & FlagNoRecordInfo) ? 0 : kRecordInfoBytes;
        // For 2 channels and 1000 samples of 2 bytes, record 3 starts at 3 x 4008 + 8 = 12032.
        // Channel position 1 then begins at 12034 with stride 2 when interleaved, else at 14032
        // with stride 1.
        const std::uint64_t start = r * (info + n * S * B) + info;
        if (h.Flags & FlagInterleaved)
            return {start + e * B, n};
        return {start + e * S * B, 1};
    }
    // The capture buffer's own streaming layout.
    const std::uint64_t H = (h.BufferFlags & 0x4) ? kRecordHeaderBytes / B : 0;
    // H counts the header in samples, 8 for two-byte ones. All channels' headers precede the
    // alternating samples: record 1, position 1 of 2 with 1000 samples lies at ((1008 + 8) x 2 +
    // 1) x 2 = 4066.
    if (h.BufferFlags & 0x10)
        return {((r * (S + H) + H) * n + e) * B, n};
    if (h.BufferFlags & 0x2)
        return {(r + e * h.RecordsPerBoard) * S * B, 1};
    return {((r * n + e) * (S + H) + H) * B, 1};
}

std::uint64_t AcquisitionOffset(const CAPTURE_FILE_HEADER& h, std::uint64_t acquisitionBytes,
                                std::uint32_t acquisition)
{
    const std::uint64_t start = h.HeaderAreaSize != 0
                                    ? h.HeaderAreaSize
                                    : sizeof(CAPTURE_FILE_HEADER) + std::uint64_t(h.ChannelCount) * 40;
    // In a ring that starts at slot 3 of 5, acquisition 0 lies in slot 3 and acquisition 2 in slot
    // (3 + 2) % 5 = 0. The sum is made in 64 bits so that it cannot wrap before the modulo.
    std::uint64_t slot = acquisition;
    if (h.RingStart >= 1 && h.Acquisitions > 0)
        slot = (std::uint64_t(h.RingStart) + acquisition) % h.Acquisitions;
    const std::uint64_t into = Mul(acquisitionBytes, slot);
    return into > UINT64_MAX - start ? UINT64_MAX : start + into;
}

} // namespace capture_file

bool ReadCaptureFileHeader(const std::filesystem::path& path, CAPTURE_FILE_HEADER* header,
                           std::uint64_t* enabledMask)
{
    platform::File file;
    if (!file.Open(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting)) {
        LogPrintf("[326] Open %s failed -- %s", path.string(),
                  ErrorText(static_cast<std::uint32_t>(file.LastError())));
        return false;
    }
    CAPTURE_FILE_HEADER h{};
    if (file.ReadAt(&h, sizeof h, 0) != sizeof h) {
        // A short read may leave no system error behind; EIO then gives the message a cause.
        LogPrintf("[327] Read capture file header failed %s -- %s", path.string(),
                  ErrorText(static_cast<std::uint32_t>(file.LastError() ? file.LastError() : EIO)));
        return false;
    }
    if (std::memcmp(h.Magic, capture_file::kMagic, 4) != 0) {
        std::uint32_t word = 0;
        std::memcpy(&word, h.Magic, 4);
        LogPrintf("[328] Invalid file header type -- %08X", word);
        return false;
    }
    if (h.HeaderSize != sizeof h) {
        LogPrintf("[329] Invalid file header size -- %d expected %d", static_cast<int>(h.HeaderSize),
                  static_cast<int>(sizeof h));
        return false;
    }
    if (enabledMask) {
        // The cap matches the 64 bits of the mask; channels beyond it are left out, not refused.
        const std::uint32_t channels = std::min(h.ChannelCount, capture_file::kMaxChannels);
        std::uint64_t mask = 0;
        for (std::uint32_t i = 0; i < channels; ++i) {
            CAPTURE_CHANNEL_HEADER c{};
            const std::size_t got = file.ReadAt(&c, sizeof c, sizeof h + std::uint64_t(i) * sizeof c);
            if (got != sizeof c) {
                LogPrintf("[349] Read channel file header failed -- %d", file.LastError());
                return false;
            }
            if (c.Disabled == 0)
                mask |= std::uint64_t(1) << i;
        }
        *enabledMask = mask;
    }
    // Both outputs are written only after every read has succeeded, so a failure leaves the
    // caller's values alone.
    AdjustCaptureFileHeader(&h);
    *header = h;
    return true;
}

void AdjustCaptureFileHeader(CAPTURE_FILE_HEADER* header)
{
    const CConfig& config = CConfig::Instance();
    AdjustCaptureFileHeader(header, config.DebugFlags, config.MaxSamplesPerBufferForDisplay);
}

void AdjustCaptureFileHeader(CAPTURE_FILE_HEADER* h, std::uint32_t debugFlags, std::uint32_t maxDisplay)
{
    const bool noInfo = (h->Flags & capture_file::FlagNoRecordInfo) != 0;
    const std::uint64_t samples = h->SamplesPerRecord;
    const std::uint64_t total = std::uint64_t(h->RecordsPerBoard) * h->Acquisitions * samples;
    // A record of 1000 samples gives 3333, rounded down to a multiple of 16: 3328. With one record
    // per board and 100 acquisitions, 100000 / 3328 leaves 30. Fewer than 5 samples fold to 0.
    if ((debugFlags & 0x10) && noInfo) {
        const std::uint64_t folded =
            samples <= 1048576 ? (10 * samples / 3) / 16 * 16 : (samples / 1024) * 7 / 8;
        // Too few samples fold to none: such a header stays as written.
        if (folded == 0 || folded > UINT32_MAX || total / folded > UINT32_MAX)
            return;
        h->SamplesPerRecord = static_cast<std::uint32_t>(folded);
        h->Acquisitions = static_cast<std::uint32_t>(total / folded);
        h->Flags &= ~capture_file::FlagNoRecordInfo;
        return;
    }
    if ((debugFlags & 0x20) && noInfo) {
        if (maxDisplay >= total) {
            if (total == 0)
                return;
            h->SamplesPerRecord = static_cast<std::uint32_t>(total);
            h->Acquisitions = 1;
        } else if (maxDisplay > samples) {
            // With 10000 samples in all and maxDisplay 4000, two acquisitions remain and the last
            // 2000 samples are dropped.
            if (total / maxDisplay > UINT32_MAX)
                return;
            h->SamplesPerRecord = maxDisplay;
            h->Acquisitions = static_cast<std::uint32_t>(total / maxDisplay);
        }
        return;
    }
    if (debugFlags & 0x400) {
        const std::uint64_t folded = std::uint64_t(h->RecordsPerBoard) * samples;
        if (folded == 0 || folded > UINT32_MAX)
            return;
        h->SamplesPerRecord = static_cast<std::uint32_t>(folded);
        // Must precede the reset of RecordsPerBoard to 1, or the duration would stay that of a
        // single record.
        h->SecondsPerRecord = h->RecordsPerBoard * h->SecondsPerRecord;
        h->RecordsPerBoard = 1;
    }
}
