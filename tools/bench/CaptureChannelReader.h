#pragma once

#include "board/CaptureFileHeader.h"
#include "platform/File.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The numbered lines of one reader of capture-file channels; each "%u" or "%d" takes what the
// step says.
struct ChannelReaderLines
{
    const char* openFailed;     // "... %u": errno
    const char* headerFailed;   // "... %u": errno
    const char* invalidType;    // "... %08X": the first word
    const char* bytesPerSample; // "... %d"; null: left to the header check
    const char* packMode;       // "... %u": a pack mode no reader knows
    const char* channelFailed;  // "... %d ... %u": index from 0, errno (channelIndexed), else errno only
    bool channelIndexed;
    const char* disabled;        // "... %d": number from 1
    const char* tooLarge;        // "... %u ...": bytes (and errno) of a buffer beyond the file
    const char* tooLargeRecords; // the same for a record file; null: tooLarge
    const char* tooLargePacked;  // the same for a packed raw file; null: tooLarge
    const char* readFailed;      // "... %u ... %I64d ... %u": bytes (samples), offset, errno
    // The same for a record file and for a packed raw file, with bytes; null: readFailed.
    const char* readFailedRecords = nullptr;
    const char* readFailedPacked = nullptr;
    bool readFailedInSamples = false; // readFailed counts samples
};

// One channel of a binary capture file, file buffer (acquisition) by file buffer: the header
// and channel headers checked before anything is allocated, the channel's board block read
// whole (and unpacked when packed), and the channel's records found in it as the recording runs
// lay them out: board blocks in turn, record information, channels alternating or one after
// another, the capture buffer's own layout in raw files, ring order.
class CCaptureChannelReader
{
public:
    // Opens and checks; false with the failure's text in Error() (also logged).
    bool Open(const std::filesystem::path& path, int channel, const ChannelReaderLines& lines);
    void Close();

    const CAPTURE_FILE_HEADER& Header() const { return m_header; }
    const CAPTURE_CHANNEL_HEADER& ChannelHeader() const { return m_channel; }
    std::uint32_t Buffers() const { return m_buffers; }
    std::uint32_t RecordsPerBuffer() const { return m_header.RecordsPerBoard; }
    std::uint32_t SamplesPerRecord() const { return m_header.SamplesPerRecord; }
    std::uint32_t BytesPerSample() const { return m_header.BytesPerSample; }
    std::uint32_t PackMode() const { return m_packMode; }
    std::uint32_t EnabledChannels() const { return m_enabledInFile; }
    std::uint32_t BoardEnabled() const { return m_boardEnabled; }
    std::uint32_t Position() const { return m_position; }
    bool Continuous() const { return (m_header.Flags & capture_file::FlagNoRecordInfo) != 0; }
    std::uint64_t BufferBytes() const { return m_blockBytes; }
    const std::string& Error() const { return m_error; }

    // Reads file buffer b (nothing when it is the one held); false with the failure's text and
    // its system error in ReadError().
    bool LoadBuffer(std::uint32_t buffer);
    // LoadBuffer of a packed file: the whole buffer read as stored and unpacked in place.
    bool LoadPackedBuffer(std::uint32_t buffer);
    unsigned ReadError() const { return m_readError; }
    // The first sample of record r of the held buffer, and the step to the next, in samples.
    const std::uint8_t* Record(std::uint32_t record) const
    {
        return m_block.get() +
               capture_file::PlaceOfRecord(m_header, m_boardEnabled, m_position, record).offset;
    }
    std::uint64_t Stride() const { return m_stride; }

private:
    bool Fail(std::string text);
    bool ReadHeld(std::uint32_t buffer, const char* line, std::uint64_t count);

    platform::File m_file;
    ChannelReaderLines m_lines{};
    CAPTURE_FILE_HEADER m_header{};
    CAPTURE_CHANNEL_HEADER m_channel{};
    std::uint32_t m_buffers = 0;
    std::uint32_t m_packMode = 0;
    std::uint32_t m_enabledInFile = 0;
    std::uint32_t m_boardEnabled = 0;
    std::uint32_t m_position = 0;
    std::uint64_t m_acquisitionBytes = 0;
    std::uint64_t m_boardOffset = 0;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_fileBytes = 0;  // the board block as stored
    std::uint64_t m_blockBytes = 0; // and as held (unpacked)
    std::uint64_t m_stride = 1;
    std::unique_ptr<std::uint8_t[]> m_block;
    std::int64_t m_loaded = -1;
    unsigned m_readError = 0;
    std::string m_error;
};
