/*
 * Builds and releases the memory, files and events behind one capture buffer. Allocate first calls
 * Free, then creates the parts in numbered steps, with the sample memory coming from a mapped
 * file, a reusable block or a large allocation. When a step fails it returns false and leaves the
 * finished parts in place; the next Allocate, Free or the destructor releases them. Both methods
 * rely on ChannelCount and MappedBlock to know what has to be undone.
 */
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

// Shared by all buffers and atomic, so each successful Allocate gets its own number; a failed one
// takes none.
std::atomic<std::int32_t> g_allocationSerial{0};

// Makes every page resident now, so that no transfer ever waits for a page fault.
void TouchPages(void* block, std::uint64_t size)
{
    std::uint64_t page = platform::PageSize();
    if (page == 0)
        page = 4096;
    auto* bytes = static_cast<volatile std::uint8_t*>(block);
    // Rounds up so that a partly used last page is touched too: 5000 bytes with 4096-byte pages
    // make 2 writes, at offsets 0 and 4096. The volatile pointer keeps the compiler from dropping
    // them.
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

// A negative channelBlocks means one sample block per channel, and 0 means no sample memory at
// all. A positive value gives that many blocks and leaves out the record timestamps and trigger
// sources.
bool CCaptureBuffer::Allocate(int channels, std::uint64_t bytesPerChannel, int records, int bitsPerSample,
                              int useTempFile, int channelBlocks, std::uint64_t largePageBytes)
{
    // Calling Allocate again on a used buffer therefore releases the old memory first, and
    // pointers taken from it become invalid.
    Free();
    if (channels < 0 || records < 0)
        return false;

    // 1. Channel descriptors.
    Channels = new (std::nothrow) CaptureChannel[static_cast<std::size_t>(channels)]();
    if (!Channels)
        return false;
    // Counts the descriptors and the side arrays added below; the sample memory and the events are
    // not included.
    BytesAllocated = sizeof(CaptureChannel) * static_cast<std::uint64_t>(channels);
    ChannelCount = channels;
    RecordCapacity = records;

    // 2. The work file that holds a capture too large for the sample memory.
    std::uint64_t fileBytes = 0;
    // An overflowing size is replaced by the largest value, so the file request cannot wrap round
    // to a small one.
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
    // The memory is cut to the limit only when a work file is open to back the capture. With a
    // limit of 64 MiB and 100 MiB per channel, 64 MiB stay in memory and mapping is not used;
    // otherwise the full size is kept.
    if (config.LimitAllocPerChannel && limit != 0 && bytesPerChannel > limit && BackingFile != kInvalidFile)
        perChannel = limit;
    else
        mapped = useTempFile && !config.DisableMemoryMappedFiles;
    MappedBlock = mapped ? 1 : 0;

    // 4. The sample memory.
    const std::uint64_t blocks = static_cast<std::uint64_t>(channelBlocks < 0 ? channels : channelBlocks);
    std::uint64_t total = 0;
    std::uint64_t size = 0;
    // Checked before anything is allocated, because a wrapped total would give a block smaller
    // than the channel addresses computed later.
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
                // Rounds up to whole large pages: 5 MiB with 2 MiB pages leaves a rest of 1 MiB
                // and becomes 6 MiB.
                const std::uint64_t rest = total % largePageBytes;
                if (rest != 0 && __builtin_add_overflow(total, largePageBytes - rest, &size))
                    size = UINT64_MAX;
            }
            // Streaming rings are made and freed in every run, mostly in the same size: their
            // memory is kept for the next ring rather than cleared again by the kernel, and comes
            // with its pages in place. A transfer writes a buffer before anything reads it.
            const bool ring = channelBlocks >= 0 && largePageBytes == 0;
            if (size <= SIZE_MAX)
                SampleBlock =
                    ring ? platform::AllocateReusable(static_cast<std::size_t>(size), false)
                         : platform::AllocateLarge(static_cast<std::size_t>(size), largePageBytes != 0);
            else
                errno = ENOMEM;
            if (!SampleBlock) {
                LogPrintf("[549] VirtualAlloc %lu bytes failed -- %s", size, ErrorText(errno));
                return false;
            }
            if (!ring)
                TouchPages(SampleBlock, size);
        }
        // Catches a mapping that could not be opened; the other path has already returned on
        // failure.
        if (!SampleBlock)
            return false;
    }
    // Channels beyond the shared blocks get none rather than an address past the memory.
    auto* base = static_cast<std::uint8_t*>(SampleBlock);
    // With 4 channels and 2 blocks, channels 0 and 1 get addresses one perChannel apart and
    // channels 2 and 3 get null, so users of Samples must check it.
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
    // The overlapped structure only borrows the event; TransferEvent owns it, and Free clears
    // both.
    Overlapped.hEvent = TransferEvent;
    BufferDoneEvent = new (std::nothrow) platform::Event(true, false);
    if (!BufferDoneEvent) {
        LogPrintf("[1407] CreateEvent failed -- %s", ErrorText(ENOMEM));
        return false;
    }

    // 8. Sizes.
    SampleBlockSize = size;
    // Rounds the bits up to whole bytes: 12 bits take 2 bytes, and 8 or fewer take 1.
    const std::uint64_t bytesPerSample =
        bitsPerSample > 8 ? (static_cast<std::uint64_t>(bitsPerSample) + 7) / 8 : 1;
    // Uses the possibly limited perChannel, so this is what fits in memory and not the length of
    // the capture. 1 MiB at 12 bits holds 524288 samples.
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

// Can be called repeatedly or after a partial Allocate, because released pointers are set to null
// and deleting null does nothing.
void CCaptureBuffer::Free()
{
    if (Channels) {
        // ChannelCount must still be the value Allocate used, since it bounds this loop and the
        // one over the interpolation buffers. Descriptors start zeroed, so a block that was never
        // made is null here.
        for (int j = 0; j < ChannelCount; ++j)
            delete[] Channels[j].PixfoldBlock;
        delete[] Channels;
        Channels = nullptr;
    }
    delete[] RecordTimestamps;
    RecordTimestamps = nullptr;
    if (SampleBlock) {
        // The block must go back the way it came: a mapped view is closed through MappedFile,
        // other memory goes to FreeLarge. A failed release is logged, and the pointer is dropped
        // all the same.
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
    // BackingFile is only a copy of this file's handle, so it is reset together with the close.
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
