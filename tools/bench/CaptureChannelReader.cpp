/*
 * Reads one channel's data out of a capture file, one buffer at a time. Open checks the headers,
 * works out which board block holds the channel and where in it the channel sits, and allocates
 * room for one block. LoadBuffer then fills that block on demand, unpacking it where the file is
 * packed, and needs a successful Open first. m_loaded names the buffer now held, or is -1 when the
 * block holds nothing usable. Failures are logged and kept through Fail.
 */
#include "tools/bench/CaptureChannelReader.h"

#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "platform/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// A short read at the end of a file need not set an error code, so EIO stands in for 0.
unsigned Errno(const platform::File& file)
{
    return static_cast<unsigned>(file.LastError() ? file.LastError() : EIO);
}

} // namespace

// Returns false so that a caller can log, store the text and leave in one statement. The text is
// moved only after the log has used it.
bool CCaptureChannelReader::Fail(std::string text)
{
    LogPrintf("%s", text);
    m_error = std::move(text);
    return false;
}

void CCaptureChannelReader::Close()
{
    m_file.Close();
    m_block.reset();
    m_loaded = -1;
}

bool CCaptureChannelReader::Open(const std::filesystem::path& path, int channel,
                                 const ChannelReaderLines& lines)
{
    // Drops the file and block of an earlier Open, so one reader can be used for several files in
    // turn.
    Close();
    m_lines = lines;
    m_error.clear();
    if (!m_file.Open(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting))
        return Fail(platform::Format(lines.openFailed, static_cast<unsigned>(m_file.LastError())));
    CAPTURE_FILE_HEADER& h = m_header;
    h = {};
    if (m_file.ReadAt(&h, sizeof h, 0) != sizeof h)
        return Fail(platform::Format(lines.headerFailed, Errno(m_file)));
    std::uint32_t magic = 0;
    std::memcpy(&magic, h.Magic, 4);
    if (std::memcmp(h.Magic, capture_file::kMagic, 4) != 0)
        return Fail(platform::Format(lines.invalidType, magic));
    // This check runs only for callers that supply a text for it.
    if (lines.bytesPerSample && h.BytesPerSample != 1 && h.BytesPerSample != 2)
        return Fail(platform::Format(lines.bytesPerSample, static_cast<int>(h.BytesPerSample)));
    // The mode is the two bits 28 and 29, and counts only in raw files: BufferFlags of 0x20000000
    // gives 2. Without the raw flag the data is taken as unpacked.
    m_packMode = (h.Flags & capture_file::FlagRaw) ? (h.BufferFlags >> 28) & 3 : 0;
    LogPrintf("Pack mode = %u", m_packMode);
    if (m_packMode == 3)
        return Fail(platform::Format(lines.packMode, m_packMode));
    const std::int64_t size = m_file.Size();
    m_fileSize = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    // A header whose fields do not describe a readable file sizes nothing.
    if (!capture_file::CheckHeader(h, m_fileSize))
        return Fail(platform::Format(lines.invalidType, magic));

    std::vector<CAPTURE_CHANNEL_HEADER> channels(h.ChannelCount);
    // The channel headers follow the file header back to back, 40 bytes each, so channel 2 starts
    // 80 bytes after it. The structure has to stay 40 bytes long, or this test fails for every
    // file.
    for (std::uint32_t i = 0; i < h.ChannelCount; ++i)
        if (m_file.ReadAt(&channels[i], sizeof channels[i], sizeof h + std::uint64_t(i) * 40) != 40)
            return Fail(lines.channelIndexed
                            ? platform::Format(lines.channelFailed, static_cast<int>(i), Errno(m_file))
                            : platform::Format(lines.channelFailed, Errno(m_file)));
    // A channel beyond the file is refused as a disabled one: it would read another channel.
    if (channel < 0 || static_cast<std::uint32_t>(channel) >= h.ChannelCount ||
        channels[static_cast<std::uint32_t>(channel)].Disabled != 0)
        return Fail(platform::Format(lines.disabled, channel + 1));
    m_channel = channels[static_cast<std::uint32_t>(channel)];

    // Boards of the program's channel count, when the file is made of them; else one board.
    const int setting = CConfig::Instance().ChannelsPerBoard;
    // With 8 channels and a setting of 4 there are two boards, and channel 5 is on board 1. A
    // setting of 3 does not divide 8, so the file counts as one board of 8. ChannelCount is above
    // 0 here, as the channel test has passed.
    const std::uint32_t perBoard = setting > 0 && h.ChannelCount % static_cast<std::uint32_t>(setting) == 0
                                       ? static_cast<std::uint32_t>(setting)
                                       : h.ChannelCount;
    const std::uint32_t boards = h.ChannelCount / perBoard;
    const std::uint32_t board = static_cast<std::uint32_t>(channel) / perBoard;
    std::vector<std::uint32_t> enabled(boards, 0);
    m_enabledInFile = 0;
    m_position = 0;
    // m_position counts the enabled channels before this one on the same board. For channel 6 on a
    // board of channels 4 to 7 with 4 disabled, it is 1 and the board has 3 enabled.
    for (std::uint32_t i = 0; i < h.ChannelCount; ++i) {
        if (channels[i].Disabled != 0)
            continue;
        ++m_enabledInFile;
        ++enabled[i / perBoard];
        if (i / perBoard == board && i < static_cast<std::uint32_t>(channel))
            ++m_position;
    }
    m_boardEnabled = enabled[board];
    // Asking for the offset one past the last board gives the size of the whole acquisition.
    m_acquisitionBytes = capture_file::BoardOffset(h, enabled.data(), boards);
    m_boardOffset = capture_file::BoardOffset(h, enabled.data(), board);
    m_fileBytes = capture_file::BoardBlockBytes(h, m_boardEnabled);
    m_stride = capture_file::PlaceOfRecord(h, m_boardEnabled, m_position, 0).stride;
    // Held unpacked: raw packed blocks grow to two bytes a sample.
    m_blockBytes = m_fileBytes;
    if (m_packMode != 0) {
        CAPTURE_FILE_HEADER unpacked = h;
        unpacked.BufferFlags &= ~CCaptureBuffer::PackingModeMask;
        m_blockBytes = capture_file::BoardBlockBytes(unpacked, m_boardEnabled);
    }
    // The more specific text wins where the caller supplied one: packed first, then records, then
    // the general one.
    const char* tooLarge = lines.tooLarge;
    if (m_packMode != 0 && lines.tooLargePacked)
        tooLarge = lines.tooLargePacked;
    else if (!Continuous() && lines.tooLargeRecords)
        tooLarge = lines.tooLargeRecords;
    const std::uint64_t start = capture_file::AcquisitionOffset(h, m_acquisitionBytes, 0);
    // start is compared with the file size before it is subtracted, so the unsigned difference
    // cannot wrap. In a file of 1000 bytes with start 200, an acquisition of 900 bytes is refused
    // because only 800 remain.
    const bool fits = m_acquisitionBytes != UINT64_MAX && m_acquisitionBytes != 0 && start <= m_fileSize &&
                      m_acquisitionBytes <= m_fileSize - start && m_blockBytes <= m_fileSize * 2;
    if (!fits)
        return Fail(platform::Format(tooLarge,
                                     static_cast<unsigned>(std::min<std::uint64_t>(m_blockBytes, UINT32_MAX)),
                                     static_cast<unsigned>(ENOMEM)));
    m_buffers = capture_file::HeldAcquisitions(h, m_acquisitionBytes, m_fileSize);
    // The readers go through the file from start to end: the system then reads further ahead
    // of them, so that the disk works on the next buffers while one is worked on.
    m_file.AdviseSequential();
    try {
        // The bytes are left uninitialised, so the block has no meaning until ReadHeld has filled
        // it.
        m_block = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::uint64_t>(m_blockBytes, 1));
    } catch (const std::bad_alloc&) {
        return Fail(platform::Format(tooLarge,
                                     static_cast<unsigned>(std::min<std::uint64_t>(m_blockBytes, UINT32_MAX)),
                                     static_cast<unsigned>(ENOMEM)));
    }
    return true;
}

bool CCaptureChannelReader::LoadBuffer(std::uint32_t buffer)
{
    if (m_loaded == static_cast<std::int64_t>(buffer))
        return true;
    if (m_packMode != 0)
        return LoadPackedBuffer(buffer);
    const char* line = m_lines.readFailed;
    // The count serves only the error text; the read itself always asks for m_fileBytes. Where the
    // caller wants samples, 4096 bytes at 2 bytes each are reported as 2048.
    std::uint64_t count = m_fileBytes;
    if (!Continuous() && m_lines.readFailedRecords)
        line = m_lines.readFailedRecords;
    else if (m_lines.readFailedInSamples)
        count /= std::max<std::uint32_t>(m_header.BytesPerSample, 1);
    return ReadHeld(buffer, line, count);
}

bool CCaptureChannelReader::LoadPackedBuffer(std::uint32_t buffer)
{
    // Unpacking overwrites the block in place, so a buffer already held must not go through it
    // again.
    if (m_loaded == static_cast<std::int64_t>(buffer))
        return true;
    if (!ReadHeld(buffer, m_lines.readFailedPacked ? m_lines.readFailedPacked : m_lines.readFailed,
                  m_fileBytes))
        return false;
    // The packed bytes lie at the front of a block sized for the unpacked data. The sample count
    // is half that size: 4096 bytes give 2048 samples.
    CCaptureBuffer::UnpackInPlace(m_block.get(), m_blockBytes / 2, m_packMode);
    return true;
}

// Reads buffer b's board block as stored; a failure is logged with the line and the count.
bool CCaptureChannelReader::ReadHeld(std::uint32_t buffer, const char* line, std::uint64_t count)
{
    // Cleared before the read, since a failed one may leave the block partly overwritten. The old
    // buffer must not be taken as still held.
    m_loaded = -1;
    const std::uint64_t offset =
        capture_file::AcquisitionOffset(m_header, m_acquisitionBytes, buffer) + m_boardOffset;
    const platform::File::IoResult got = m_file.PositionedRead(m_block.get(), m_fileBytes, offset);
    // A short read is a failure even without an error code, so a partly filled block is never
    // marked as loaded.
    if (got.bytes != m_fileBytes) {
        m_readError = static_cast<unsigned>(got.error ? got.error : EIO);
        return Fail(platform::Format(line, static_cast<unsigned>(std::min<std::uint64_t>(count, UINT32_MAX)),
                                     static_cast<long long>(offset), m_readError));
    }
    m_loaded = buffer;
    return true;
}
