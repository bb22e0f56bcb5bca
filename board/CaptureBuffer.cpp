#include "board/CaptureBuffer.h"

#include "board/CaptureBufferEnvironment.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "platform/Event.h"
#include "platform/SystemMemory.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <new>

namespace {

std::atomic<std::int32_t> g_allocationSerial{0};

// Makes every page resident now, so that no transfer ever waits for a page fault.
void TouchPages(void* block, std::uint64_t size)
{
    std::uint64_t page = platform::PageSize();
    if (page == 0)
        page = 4096;
    auto* bytes = static_cast<volatile std::uint8_t*>(block);
    const std::uint64_t pages = (size + page - 1) / page;
    for (std::uint64_t i = 0; i < pages; ++i)
        bytes[i * page] = 0;
}

} // namespace

CCaptureBuffer::CCaptureBuffer()
    : BitsPerSample(0), BytesPerSample(0), SamplesPerRecord(0), SamplesPerSecond(0.0), SecondsPerRecord(0.0),
      TriggerDelaySamples(0), PreTriggerSamples(0), RecordsPerCapture(0), RecordTimestamps(nullptr),
      ChannelCount(0), Channels(nullptr), PixfoldPresent(0), PixfoldBytesPerPoint(0), PixfoldStartSample(0),
      PixfoldFactor(0), PixfoldPoints(0), Flags(0), EnabledChannelCount(0), BoardIndex(0), SamplesInMemory(0),
      BackingFile(kInvalidFile), FileBacked(0), SampleStride(1), SamplesPerTimestampTick(0),
      EnabledChannelMask(0), SequenceNumber(0xFFFFFFFF), AllocationSerial(-1), MidScaleCode(0.0),
      FullScaleCode(0.0), CodeShift(0), StreamLayout(0), HeaderSamples(0),
      TransferEvent(nullptr), Overlapped{}, TriggerSources(nullptr), BytesAllocated(0), BufferFailed(0),
      BufferDoneEvent(nullptr), FilteredChannelMask(0), InterpolationFactor(-1.0),
      InterpolationBuffers(nullptr), RecordCapacity(0), MappedBlock(0), SampleBlock(nullptr),
      SampleBlockSize(0), SpectrumPixelsPerColumn(0.0), SpectrumHzPerPixel(0.0), SpectrumStartHz(0.0),
      SpectrumFirstPixel(0), SpectrumColumns(0), BoardType(0), WorkFile()
{
}

CCaptureBuffer::~CCaptureBuffer()
{
    Free();
    MappedFile.Close();
}

bool CCaptureBuffer::Allocate(int channels, std::uint64_t bytesPerChannel, int records, int bitsPerSample,
                              int useTempFile, int channelBlocks, std::uint64_t largePageBytes)
{
    Free();
    if (channels < 0 || records < 0)
        return false;

    // 1. Channel descriptors.
    Channels = new (std::nothrow) CaptureChannel[static_cast<std::size_t>(channels)]();
    if (!Channels)
        return false;
    BytesAllocated = sizeof(CaptureChannel) * static_cast<std::uint64_t>(channels);
    ChannelCount = channels;
    RecordCapacity = records;

    // 2. The work file that holds a capture too large for the sample memory.
    std::uint64_t fileBytes = 0;
    if (__builtin_mul_overflow(bytesPerChannel, static_cast<std::uint64_t>(channels), &fileBytes))
        fileBytes = UINT64_MAX;
    if (useTempFile) {
        WorkFile = CGlobal::Instance().CreateTempFile(fileBytes);
        if (WorkFile.IsOpen())
            BackingFile = WorkFile.Handle();
        else
            LogPrintf("[689] Unable to create temporary file %I64d bytes -- %lu.", fileBytes,
                      static_cast<std::uint32_t>(WorkFile.LastError() ? WorkFile.LastError() : errno));
    }

    // 3. Memory per channel, and whether it is a mapped file.
    const CConfig& config = CConfig::Instance();
    std::uint64_t perChannel = bytesPerChannel;
    bool mapped = false;
    const std::uint64_t limit =
        config.MaxAllocBytesPerChannel > 0 ? static_cast<std::uint64_t>(config.MaxAllocBytesPerChannel) : 0;
    if (config.LimitAllocPerChannel && limit != 0 && bytesPerChannel > limit && BackingFile != kInvalidFile)
        perChannel = limit;
    else
        mapped = useTempFile && !config.DisableMemoryMappedFiles;
    MappedBlock = mapped ? 1 : 0;

    // 4. The sample memory.
    const std::uint64_t blocks = static_cast<std::uint64_t>(channelBlocks < 0 ? channels : channelBlocks);
    std::uint64_t total = 0;
    std::uint64_t size = 0;
    if (__builtin_mul_overflow(perChannel, blocks, &total)) {
        LogPrintf("[549] VirtualAlloc %lu bytes failed -- %s", UINT64_MAX, ErrorText(ENOMEM));
        return false;
    }
    if (total != 0) {
        if (mapped) {
            SampleBlock = MappedFile.Open(total);
            size = total;
        } else {
            size = total;
            if (largePageBytes != 0) {
                const std::uint64_t rest = total % largePageBytes;
                if (rest != 0 && __builtin_add_overflow(total, largePageBytes - rest, &size))
                    size = UINT64_MAX;
            }
            if (size <= SIZE_MAX)
                SampleBlock = platform::AllocateLarge(static_cast<std::size_t>(size), largePageBytes != 0);
            else
                errno = ENOMEM;
            if (!SampleBlock) {
                LogPrintf("[549] VirtualAlloc %lu bytes failed -- %s", size, ErrorText(errno));
                return false;
            }
            TouchPages(SampleBlock, size);
        }
        if (!SampleBlock)
            return false;
    }
    // Channels beyond the shared blocks get none rather than an address past the memory.
    auto* base = static_cast<std::uint8_t*>(SampleBlock);
    for (std::uint64_t j = 0; j < static_cast<std::uint64_t>(channels); ++j)
        Channels[j].Samples = (base && j < blocks && perChannel != 0) ? base + perChannel * j : nullptr;

    // 5. Display side blocks.
    for (int j = 0; j < channels; ++j) {
        Channels[j].PixfoldBlock = new (std::nothrow) std::uint8_t[CaptureChannel::kPixfoldBlockBytes]();
        if (!Channels[j].PixfoldBlock)
            return false;
        BytesAllocated += CaptureChannel::kPixfoldBlockBytes;
    }

    // 6. Record timestamps, for buffers with one block per channel.
    if (channelBlocks <= 0) {
        RecordTimestamps = new (std::nothrow) CaptureTimestamp[static_cast<std::size_t>(records)]();
        if (!RecordTimestamps)
            return false;
        BytesAllocated += sizeof(CaptureTimestamp) * static_cast<std::uint64_t>(records);
    }

    // 7. Transfer events.
    TransferEvent = new (std::nothrow) platform::Event(true, false);
    if (!TransferEvent) {
        LogPrintf("[517] CreateEvent failed -- %s", ErrorText(ENOMEM));
        return false;
    }
    Overlapped.hEvent = TransferEvent;
    BufferDoneEvent = new (std::nothrow) platform::Event(true, false);
    if (!BufferDoneEvent) {
        LogPrintf("[1407] CreateEvent failed -- %s", ErrorText(ENOMEM));
        return false;
    }

    // 8. Sizes.
    SampleBlockSize = size;
    const std::uint64_t bytesPerSample =
        bitsPerSample > 8 ? (static_cast<std::uint64_t>(bitsPerSample) + 7) / 8 : 1;
    const std::uint64_t samples = perChannel / bytesPerSample;
    SamplesInMemory = samples > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(samples);

    // 9. Trigger sources, for buffers with one block per channel.
    if (channelBlocks <= 0) {
        const std::uint64_t bytes = sizeof(std::uint32_t) * static_cast<std::uint64_t>(records);
        TriggerSources = new (std::nothrow) std::uint32_t[static_cast<std::size_t>(records)]();
        if (!TriggerSources) {
            LogPrintf("[410] Alloc %lu bytes failed.", bytes);
            return false;
        }
        BytesAllocated += bytes;
    }

    // 10. Interpolation buffers of the display, one screen wide.
    InterpolationBuffers = new (std::nothrow) DoubleArray[static_cast<std::size_t>(channels)]();
    if (!InterpolationBuffers) {
        LogPrintf("[1390] Alloc interpolation buffer array %d channels failed.", channels);
        return false;
    }
    BytesAllocated += sizeof(DoubleArray) * static_cast<std::uint64_t>(channels);
    const int width = capture_buffer_env::InterpolationWidth();
    for (int j = 0; j < channels; ++j) {
        if (!InterpolationBuffers[j].Allocate(width)) {
            LogPrintf("[1390] Alloc interpolation buffer channel %d size %d elements failed.", j, width);
            return false;
        }
        BytesAllocated += sizeof(double) * static_cast<std::uint64_t>(width);
    }

    // 11.
    AllocationSerial = g_allocationSerial.fetch_add(1);
    return true;
}

void CCaptureBuffer::Free()
{
    if (Channels) {
        for (int j = 0; j < ChannelCount; ++j)
            delete[] Channels[j].PixfoldBlock;
        delete[] Channels;
        Channels = nullptr;
    }
    delete[] RecordTimestamps;
    RecordTimestamps = nullptr;
    if (SampleBlock) {
        if (MappedBlock) {
            MappedFile.Close();
            MappedBlock = 0;
        } else if (!platform::FreeLarge(SampleBlock)) {
            LogPrintf("[550] VirtualFree failed -- %s", ErrorText(errno));
        }
        SampleBlock = nullptr;
        SampleBlockSize = 0;
        SamplesInMemory = 0;
    }
    delete TransferEvent;
    TransferEvent = nullptr;
    Overlapped.hEvent = nullptr;
    delete BufferDoneEvent;
    BufferDoneEvent = nullptr;
    WorkFile.Close();
    BackingFile = kInvalidFile;
    delete[] TriggerSources;
    TriggerSources = nullptr;
    if (InterpolationBuffers) {
        for (int j = 0; j < ChannelCount; ++j)
            InterpolationBuffers[j].Free();
        delete[] InterpolationBuffers;
        InterpolationBuffers = nullptr;
    }
    InterpolationFactor = -1.0;
}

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
    if (StreamLayout) {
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
    if (StreamLayout)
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
    const bool firstBlock = StreamLayout || (Flags & FlagSharedBlock);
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
