#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The fixed header of a binary capture file (".kvb"), little-endian and packed: the geometry of
// every acquisition the file holds. One CAPTURE_CHANNEL_HEADER per channel of the system
// follows it, board by board; the acquisitions start at HeaderAreaSize (0: right after the
// channel headers).
#pragma pack(push, 1)
struct CAPTURE_FILE_HEADER
{
    char Magic[4];            // "KVXb"
    std::uint32_t HeaderSize; // 192
    std::uint32_t BitsPerSample;
    std::uint32_t BytesPerSample;
    std::uint32_t SamplesPerRecord;
    std::uint32_t Reserved0;
    double SamplesPerSecond;
    double SecondsPerRecord;
    std::uint32_t TriggerDelaySamples;
    std::uint32_t PreTriggerSamples;
    std::uint32_t RecordsPerBoard; // per board and acquisition
    std::uint32_t Acquisitions;
    std::uint32_t ChannelCount; // of the system: boards x channels per board
    std::uint8_t Reserved1[64];
    std::uint32_t Flags;
    std::uint32_t HeaderAreaSize;
    std::uint32_t BufferFlags; // raw files: the capture buffer's flag word
    std::uint32_t SamplesPerTimestampTick;
    std::uint32_t RingStart; // circular files: the slot of the oldest acquisition
    std::uint8_t Reserved2[48];
};

struct CAPTURE_CHANNEL_HEADER
{
    std::uint32_t Disabled; // 0: the channel's data is in the file
    std::uint32_t Reserved0;
    double InputRangeVolts; // peak to peak
    double ProbeAttenuation;
    std::uint8_t Reserved1[16];
};
#pragma pack(pop)

static_assert(sizeof(CAPTURE_FILE_HEADER) == 192);
static_assert(offsetof(CAPTURE_FILE_HEADER, HeaderSize) == 4);
static_assert(offsetof(CAPTURE_FILE_HEADER, BitsPerSample) == 8);
static_assert(offsetof(CAPTURE_FILE_HEADER, BytesPerSample) == 12);
static_assert(offsetof(CAPTURE_FILE_HEADER, SamplesPerRecord) == 16);
static_assert(offsetof(CAPTURE_FILE_HEADER, SamplesPerSecond) == 24);
static_assert(offsetof(CAPTURE_FILE_HEADER, SecondsPerRecord) == 32);
static_assert(offsetof(CAPTURE_FILE_HEADER, TriggerDelaySamples) == 40);
static_assert(offsetof(CAPTURE_FILE_HEADER, PreTriggerSamples) == 44);
static_assert(offsetof(CAPTURE_FILE_HEADER, RecordsPerBoard) == 48);
static_assert(offsetof(CAPTURE_FILE_HEADER, Acquisitions) == 52);
static_assert(offsetof(CAPTURE_FILE_HEADER, ChannelCount) == 56);
static_assert(offsetof(CAPTURE_FILE_HEADER, Flags) == 124);
static_assert(offsetof(CAPTURE_FILE_HEADER, HeaderAreaSize) == 128);
static_assert(offsetof(CAPTURE_FILE_HEADER, BufferFlags) == 132);
static_assert(offsetof(CAPTURE_FILE_HEADER, SamplesPerTimestampTick) == 136);
static_assert(offsetof(CAPTURE_FILE_HEADER, RingStart) == 140);
static_assert(sizeof(CAPTURE_CHANNEL_HEADER) == 40);
static_assert(offsetof(CAPTURE_CHANNEL_HEADER, InputRangeVolts) == 8);
static_assert(offsetof(CAPTURE_CHANNEL_HEADER, ProbeAttenuation) == 16);

namespace capture_file {
inline constexpr char kMagic[4] = {'K', 'V', 'X', 'b'};
inline constexpr std::uint32_t kMaxChannels = 64;
// Room for the header and 64 channel headers.
inline constexpr std::uint32_t kHeaderAreaSize = 192 + kMaxChannels * 40;
inline constexpr std::uint32_t FlagInterleaved = 0x1;
inline constexpr std::uint32_t FlagNoRecordInfo = 0x2;
inline constexpr std::uint32_t FlagRaw = 0x4;
// Offsets UpdateFileHeader patches.
inline constexpr std::uint64_t kAcquisitionsOffset = 52;
inline constexpr std::uint64_t kRingStartOffset = 140;

// Whether the header's own fields describe a readable file of fileSize bytes; the first fault
// is logged with its numbered line. Checks every count in 64 bits, so that no field can size a
// read or a buffer beyond the file.
bool CheckHeader(const CAPTURE_FILE_HEADER& header, std::uint64_t fileSize);
// The same for a channel header (index in the system).
bool CheckChannelHeader(const CAPTURE_CHANNEL_HEADER& channel, std::uint32_t index);
// Bytes of one board block with that many enabled channels (ordinary or raw by the flags);
// UINT64_MAX when it does not fit 64 bits.
std::uint64_t BoardBlockBytes(const CAPTURE_FILE_HEADER& header, std::uint32_t enabledChannels);
// How many of the header's acquisitions the file of fileSize bytes holds whole, each of
// acquisitionBytes: fewer than the header says when the recording was cut short (the count is
// patched at its end) or the file was cut. A ring file that wrapped keeps its count.
std::uint32_t HeldAcquisitions(const CAPTURE_FILE_HEADER& header, std::uint64_t acquisitionBytes,
                               std::uint64_t fileSize);
// Bytes of the blocks of the boards before board b in an acquisition, each board with its
// enabled channels; UINT64_MAX when it does not fit 64 bits.
std::uint64_t BoardOffset(const CAPTURE_FILE_HEADER& header, const std::uint32_t* enabledPerBoard,
                          std::uint32_t board);
// Where a channel's record lies in its board's block, as the recording runs write it: the byte
// offset of its first sample (raw blocks: in the block unpacked to BytesPerSample) and the
// distance between its samples, in samples. position: the channel's rank among the board's
// enabled channels.
struct RecordPlace
{
    std::uint64_t offset = 0;
    std::uint64_t stride = 1;
};
RecordPlace PlaceOfRecord(const CAPTURE_FILE_HEADER& header, std::uint32_t enabled, std::uint32_t position,
                          std::uint32_t record);
// Where acquisition a starts, from the data start and the ring start.
std::uint64_t AcquisitionOffset(const CAPTURE_FILE_HEADER& header, std::uint64_t acquisitionBytes,
                                std::uint32_t acquisition);
} // namespace capture_file

// Reads and checks the header of a binary capture file (magic and size, logged with their
// numbered lines); with a mask, also the channel headers, bit i set when channel i holds data.
// The header is then adjusted by the debug flags.
bool ReadCaptureFileHeader(const std::filesystem::path& path, CAPTURE_FILE_HEADER* header,
                           std::uint64_t* enabledMask);
// The debug reinterpretations of a header (DebugFlags 0x10, 0x20, 0x400 of the settings). A
// header that an adjustment would leave without samples or beyond 32-bit counts stays as it was.
void AdjustCaptureFileHeader(CAPTURE_FILE_HEADER* header);
void AdjustCaptureFileHeader(CAPTURE_FILE_HEADER* header, std::uint32_t debugFlags,
                             std::uint32_t maxSamplesPerBufferForDisplay);
