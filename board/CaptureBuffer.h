#pragma once

#include "board/CaptureChannel.h"
#include "board/CaptureTimestamp.h"
#include "board/DoubleArray.h"
#include "board/MappedTempFile.h"
#include "dsp/FirFilter.h"
#include "platform/Overlapped.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

class IColumnWorkers;

namespace platform {
class Event;
class File;
class Utf16TextFile;
} // namespace platform
struct TraceTarget;

// One board's acquisition buffer: the samples of all channels and records of one capture, the
// header that says how to read them, per-record timestamps and trigger sources, and what a
// transfer needs. Acquisition plugins get the object itself and read its leading fields (up to
// and including EnabledChannelMask) by layout: those fields keep their order and widths, and the
// record has no virtual functions. The owning board allocates it and lends it out.
//
// Two addressing rules exist: GetSamplePointer for the sample memory, GetSampleOffset for the
// backing file of a file-backed capture, read through LoadSamples in spans of at most
// GetAvailableSamples() samples. Code that reads samples uses CSampleReader, which hides the two.
class CCaptureBuffer
{
public:
    enum : std::uint32_t
    {
        FlagStreaming = 0x1,
        FlagChannelMajor = 0x2,  // no-pre-trigger streaming: per channel, the records follow one another
        FlagRecordHeaders = 0x4, // 16 bytes in front of each record of each channel
        FlagOldAdcCalibration = 0x8,
        FlagInterleaved = 0x10,      // the enabled channels' samples alternate
        FlagContinuous = 0x20,       // streaming without record structure
        FlagSharedBlock = 0x40,      // every channel is read into the first channel's block in turn
        FlagQuadShared = 0x80,       // recorded, not read
        FlagNoPreTriggerGap = 0x100, // recorded, not read
        FlagOverRange0 = 0x1000,     // << channel
        PackingModeMask = 0x30000000,
        FlagRecordFooters = 0x40000000,
    };
    static constexpr int kPackingModeShift = 28;
    // BackingFile when there is none.
    static constexpr std::int64_t kInvalidFile = -1;

    CCaptureBuffer();
    ~CCaptureBuffer();
    CCaptureBuffer(const CCaptureBuffer&) = delete;
    CCaptureBuffer& operator=(const CCaptureBuffer&) = delete;

    // channelBlocks -1: one block per channel with the record arrays; else that many shared blocks
    // (streaming). largePageBytes 0: normal pages. Failures are logged; what was made stays for
    // Free. A buffer that is still allocated is freed first.
    bool Allocate(int channels, std::uint64_t bytesPerChannel, int records, int bitsPerSample,
                  int useTempFile, int channelBlocks = -1, std::uint64_t largePageBytes = 0);
    // Releases what Allocate made; harmless twice. The header fields keep their values.
    void Free();

    // recordsPerGroup: the records per transfer group; outside 1..RecordsPerCapture it means
    // RecordsPerCapture. Null when the channel has no block.
    std::uint8_t* GetSamplePointer(int record, int channel, std::uint32_t sample,
                                   int recordsPerGroup = 0) const;
    std::uint64_t GetSampleOffset(int record, int channel, std::uint32_t sample,
                                  int recordsPerGroup = 0) const;
    // Reads count samples (count x SampleStride words) from the backing file into the channel's
    // block (the first channel's for streaming layouts and the shared block) and returns it; null
    // when the read fails or the span does not fit the sample memory.
    std::uint8_t* LoadSamples(int record, int channel, std::uint32_t sample, std::uint32_t count,
                              int recordsPerGroup = 0);
    // LoadSamples when file-backed, else GetSamplePointer.
    std::uint8_t* GetSamples(int record, int channel, std::uint32_t sample, std::uint32_t count,
                             int recordsPerGroup = 0);
    // The longest span GetSamples returns at a time.
    std::uint32_t GetAvailableSamples() const;

    // Positioned synchronous I/O on BackingFile; anything short of the full count fails.
    bool ReadBackingFile(void* buffer, std::size_t bytes, std::uint64_t offset) const;
    bool WriteBackingFile(const void* buffer, std::size_t bytes, std::uint64_t offset) const;

    // Filters one channel of every record in place with the filter's taps; true for a disabled
    // channel, false when a span cannot be located, read or written.
    bool ApplyFirFilter(int channel, const CFirFilter& filter);

    // Searches the channel's record for the level crossing with the slope (0 falling) in time,
    // walking forward or backward from start over count samples (0: to the end of the record).
    // sample receives the crossing's offset from the trigger point; untouched when not found.
    bool FindLevelCrossing(int channel, int record, double volts, int slope, std::int32_t& sample,
                           std::uint32_t start, std::uint32_t count, int forward);
    // comparison 1 equal, 2 greater, 3 less; sample receives the index in the record of the first
    // match in walk order.
    bool FindSampleCode(std::uint32_t code, int channel, int record, std::uint32_t start, std::uint32_t count,
                        int comparison, int forward, std::uint32_t& sample);
    // Periods of a clock-like signal, phases of more than minPhase samples counting.
    bool GetCodeStatistics(int channel, int record, double& meanPeriod, std::uint32_t& periods,
                           std::uint32_t& shortest, std::uint32_t& longest, std::uint32_t first,
                           std::uint32_t count, std::uint32_t minPhase);
    // Volts of the span (count 0: to the end of the record).
    bool GetStatistics(int channel, int record, double& minimum, double& maximum, double& mean, double& rms,
                       std::uint32_t first = 0, std::uint32_t count = 0);
    // Seconds of the record's trigger timestamp; its counter parts when asked. 0 without one.
    double GetRecordTimestamp(int record, std::int32_t* high = nullptr, std::uint32_t* low = nullptr);
    // The text for the point under the mouse at (x, y) on the channel's trace, with the canvas's
    // pixels per division; false without one.
    bool FormatSampleValue(int boardRow, int channel, int record, double timePosition, int x, int y,
                           int pixelsPerDivision, std::string& text);
    // Packs the 16-bit words in place by the packing mode of Flags; false for an unknown mode.
    bool PackSamples();
    // The inverse of PackSamples, in place; clears the packing mode.
    bool UnpackSamples();
    // Expands count packed samples at the start of bytes (which holds 2 x count) into 16-bit
    // words in place: mode 1 one byte each, mode 2 three bytes a pair. False for another mode.
    static bool UnpackInPlace(std::uint8_t* bytes, std::uint64_t count, std::uint32_t mode);
    // Makes this buffer the unpacked form of a packed streaming buffer in memory: its header, its
    // channel settings and its raw block's samples as 16-bit words in this buffer's sample memory
    // (one block of at least packed.GetUnpackedSize() bytes), the packing mode cleared. packed
    // stays as it is. False, logged, for another packing mode or a block that does not fit.
    bool TakeUnpacked(const CCaptureBuffer& packed);

    // Scope traces of one record (samples first .. last - 1, sample k at x = originX + (k - first)
    // x pixelsPerSample) of every channel whose buffer channel and display channel are enabled:
    // min/max columns of the board's or the emulated decimation, else the samples themselves,
    // sin(x)/x interpolated when PrepareInterpolation says so.
    void DrawTraces(TraceTarget& target, int board, int record, int first, int last, double originX,
                    double pixelsPerSample);
    // Power spectra of one record, startHz .. endHz at x = originX + (f - startHz) x pixelsPerHz,
    // of every channel whose buffer channel and display channel are enabled; the screen rows of
    // each column go to the channel's side block (16-bit pairs). Pixfold data draws nothing.
    void DrawSpectrum(TraceTarget& target, int board, int record, double startHz, double endHz,
                      double originX, double pixelsPerHz);
    void TransformSideBySide(const TraceTarget& target, int board, int record, double startHz, double endHz,
                             double pixelsPerHz);
    // Software min/max decimation into each enabled channel's side block; 1 when it made data.
    // With workers, the columns of a buffer in memory are shared among their threads.
    int EmulatePixfold(int record, int first, int last, IColumnWorkers* workers = nullptr);
    // 1 when the trace is to be interpolated; may widen the sample range and move the origin.
    int PrepareInterpolation(const TraceTarget& target, int board, int* first, int* last, double* originX,
                             double pixelsPerSample);
    void DrawSamples(TraceTarget& target, int board, int record, int first, int last, double originX,
                     double pixelsPerSample, bool interpolate);
    void DrawMinMaxColumns(TraceTarget& target, int board, int record, int first, int last, double originX,
                           double pixelsPerSample);

    std::uint32_t PackingMode() const { return (Flags & PackingModeMask) >> kPackingModeShift; }

    // The board's block of a text capture file (".kvx") at the stream's position. A cancel word
    // (null: none) that turns non-zero stops before the next chunk of samples, without a log line.
    bool WriteTextFile(platform::Utf16TextFile& file, const std::int32_t* cancel);
    // Reads such a block; line counts the lines handled. Its settings are checked against this
    // buffer and what is left of the file before anything is stored: a block that cannot fit is
    // refused and the buffer stays as it was.
    bool ReadTextFile(platform::Utf16TextFile& file, int& line, const std::int32_t* cancel);
    // The board's block of a binary capture file (".kvb") at the file's position: per record the
    // timestamp and the enabled channels' samples.
    bool WriteBinaryFile(platform::File& file);
    // The sample block as transferred, packed and with record headers (single-block buffers).
    bool WriteRawFile(platform::File& file);
    // From offset on, which ends behind the last byte read.
    bool ReadBinaryFile(platform::File& file, std::uint64_t& offset);
    // Into the sample block at blockOffset, then unpacked; a file-backed buffer keeps the packed
    // bytes in its backing file at blockOffset.
    bool ReadRawFile(platform::File& file, std::uint64_t& offset, std::uint64_t blockOffset);
    // Samples first .. last (inclusive) of one channel of one record as a record file at path +
    // the format's extension: 0 text records, 1 binary records, 6 volts and 7 codes as text lines,
    // 8 volts as doubles, 9 the stored samples. merge or continuous append to the file that the
    // export's first call (record firstRecord or 0 of transfer 0) starts. A cancel word that turns
    // non-zero stops before the next block; 1 without a log line. On failure only what this
    // export wrote goes: a file it created is deleted, an earlier one cut back to its old length.
    bool ExportRecord(int boardIndex, int channel, int record, std::uint32_t first, std::uint32_t last,
                      const std::filesystem::path& path, int format, const std::int32_t* cancel,
                      bool continuous, int transfer, int transfers, bool merge, int firstRecord);
    // Samples first .. last of one channel's record as a FlexPro text data file (format 2 volts,
    // 3 codes; ".fpf") or a MATLAB level-4 file (4 volts, 5 codes; ".mat"): a time and a value per
    // sample. Merged and continuous exports append, as ExportRecord; records is the number of
    // records of the export.
    bool ExportFlexPro(int boardIndex, int channel, int record, std::uint32_t first, std::uint32_t last,
                       const std::filesystem::path& path, int format, const std::int32_t* cancel,
                       bool continuous, int transfer, int transfers, bool merge, int firstRecord,
                       int records);
    bool ExportMatlab(int boardIndex, int channel, int record, std::uint32_t first, std::uint32_t last,
                      const std::filesystem::path& path, int format, const std::int32_t* cancel,
                      bool continuous, int transfer, int transfers, bool merge, int firstRecord, int records);
    // The spectrum of the channel's record, by the board's spectrum object, as dB doubles from bin 0
    // (".bin", appended when merged or continuous).
    bool ExportFftRecord(int boardIndex, int channel, int record, const std::filesystem::path& path,
                         const std::int32_t* cancel, bool continuous, int transfer, int transfers,
                         bool merge);
    // Called before each block of an export so that a modal progress window can serve its Cancel
    // button; none by default. UI thread only.
    static void SetExportPump(void (*pump)(void* context), void* context);

    // Bytes of the raw block: header and samples of every record group, by the packing mode.
    std::uint64_t GetRawSize() const;
    // Bytes of the raw block's header and sample units as 16-bit words, unpacked.
    std::uint64_t GetUnpackedSize() const;
    // Whether bytes bytes from p lie inside the sample memory.
    bool IsInSampleMemory(const std::uint8_t* p, std::uint64_t bytes) const;

    // Replaces each group of recordsPerGroup consecutive records of the enabled channels by their
    // integer mean; the records after the last full group are dropped. False when nothing was
    // done (a group of one, one record) or a step failed; the record count changes on success only.
    bool AverageRecords(int recordsPerGroup);

    // --- the record; fields up to EnabledChannelMask are read by plugins ---
    std::uint32_t BitsPerSample;    // 8..16
    std::uint32_t BytesPerSample;   // 1 or 2
    std::uint32_t SamplesPerRecord; // per record and channel
    double SamplesPerSecond;
    double SecondsPerRecord;
    std::uint32_t TriggerDelaySamples;
    std::uint32_t PreTriggerSamples;
    std::uint32_t RecordsPerCapture;
    CaptureTimestamp* RecordTimestamps; // RecordCapacity entries, or null
    std::int32_t ChannelCount;
    CaptureChannel* Channels;
    std::uint32_t PixfoldPresent;
    std::uint32_t PixfoldBytesPerPoint;
    std::uint32_t PixfoldStartSample;
    std::uint32_t PixfoldFactor;
    std::uint32_t PixfoldPoints;
    std::uint32_t Flags;
    std::int32_t EnabledChannelCount;
    std::int32_t BoardIndex;
    std::uint32_t SamplesInMemory; // per channel
    std::int64_t BackingFile;      // descriptor of the work file, kInvalidFile when none
    std::uint32_t FileBacked;
    std::uint32_t SampleStride;
    std::uint32_t SamplesPerTimestampTick;
    std::uint32_t EnabledChannelMask;
    std::uint32_t SequenceNumber;
    std::int32_t AllocationSerial;
    double MidScaleCode;
    double FullScaleCode;
    std::uint32_t CodeShift; // 8 x BytesPerSample - BitsPerSample
    std::uint32_t StreamLayout;
    std::uint32_t HeaderSamples;
    platform::Event* TransferEvent;
    platform::OVERLAPPED Overlapped;
    std::uint32_t* TriggerSources; // RecordCapacity entries, or null
    std::uint64_t BytesAllocated;
    std::uint32_t BufferFailed;
    platform::Event* BufferDoneEvent;
    std::uint32_t FilteredChannelMask;
    CFirFilter InterpolationFilter;
    double InterpolationFactor; // -1.0: none
    DoubleArray* InterpolationBuffers;
    std::int32_t RecordCapacity;
    std::uint32_t MappedBlock;
    CMappedTempFile MappedFile;
    void* SampleBlock;
    std::uint64_t SampleBlockSize;
    double SpectrumPixelsPerColumn;
    double SpectrumHzPerPixel;
    double SpectrumStartHz;
    std::uint32_t SpectrumFirstPixel;
    std::uint32_t SpectrumColumns;
    // The owning board's type (kvx::board_type_t value), written by the board's header set-up;
    // a few statistics differ by model. 0 when unknown.
    std::int32_t BoardType;
    // The work file whose descriptor BackingFile shows; its name goes when it is closed.
    platform::File WorkFile;
};

// For clang, libstdc++'s std::filesystem::path inside the file members (behind every field
// plugins read) is not standard-layout; what plugins rely on is no vtable and these offsets.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
static_assert(!std::is_polymorphic_v<CCaptureBuffer>);
#else
static_assert(std::is_standard_layout_v<CCaptureBuffer>);
#endif
static_assert(offsetof(CCaptureBuffer, SamplesPerSecond) == 16);
static_assert(offsetof(CCaptureBuffer, TriggerDelaySamples) == 32);
static_assert(offsetof(CCaptureBuffer, RecordsPerCapture) == 40);
static_assert(offsetof(CCaptureBuffer, RecordTimestamps) == 48);
static_assert(offsetof(CCaptureBuffer, ChannelCount) == 56);
static_assert(offsetof(CCaptureBuffer, Channels) == 64);
static_assert(offsetof(CCaptureBuffer, Flags) == 92);
static_assert(offsetof(CCaptureBuffer, EnabledChannelCount) == 96);
static_assert(offsetof(CCaptureBuffer, BoardIndex) == 100);
static_assert(offsetof(CCaptureBuffer, SamplesInMemory) == 104);
static_assert(offsetof(CCaptureBuffer, BackingFile) == 112);
static_assert(offsetof(CCaptureBuffer, FileBacked) == 120);
static_assert(offsetof(CCaptureBuffer, SampleStride) == 124);
static_assert(offsetof(CCaptureBuffer, SamplesPerTimestampTick) == 128);
static_assert(offsetof(CCaptureBuffer, EnabledChannelMask) == 132);
static_assert(offsetof(CCaptureBuffer, MidScaleCode) == 144);
static_assert(offsetof(CCaptureBuffer, TransferEvent) == 176);
static_assert(offsetof(CCaptureBuffer, Overlapped) == 184);
static_assert(offsetof(CCaptureBuffer, TriggerSources) == 216);
static_assert(offsetof(CCaptureBuffer, InterpolationFilter) == 256);
static_assert(offsetof(CCaptureBuffer, MappedFile) == 312);
// Moves with the embedded file objects; the fields plugins read end at 136.
static_assert(sizeof(CCaptureBuffer) == 312 + sizeof(CMappedTempFile) + 56 + sizeof(platform::File));
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
