// The engine's capture files: the binary capture file (".kvb") written while a run records and
// loaded back for playback, and the text capture file (".kvx") of the displayed acquisition.
#include "acquisition/StateMachine.h"

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/IFrameTarget.h"
#include "acquisition/PluginInfo.h"
#include "acquisition/VolumeFacts.h"
#include "board/Board.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureFileHeader.h"
#include "board/SampleReader.h"
#include "board/SampleWriter.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/TextLineReaders.h"
#include "platform/Format.h"
#include "platform/Utf16TextFile.h"
#include "platform/ui/WaitCursor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <locale.h>
#include <memory>
#include <new>
#include <sys/time.h>
#include <vector>

namespace {

// Alignment of the header block's memory. PrepareFileHeader also rounds the block's size up to it,
// because aligned_alloc wants a size that is a multiple of the alignment.
constexpr std::size_t kPageBytes = 4096;
// The sample clock source the status line names "File": the display shows loaded samples.
constexpr std::int32_t kClockSourceFile = 7;

// The "C" numeric conventions for this thread while the object lives.
class CNumericLocale
{
public:
    // newlocale changes a duplicate of the global locale, so only the numeric category becomes "C"
    // and the other categories stay as the program set them. uselocale acts on the calling thread
    // alone. If the locale can't be made, nothing is installed and the thread keeps its
    // conventions.
    CNumericLocale()
        : m_locale(::newlocale(LC_NUMERIC_MASK, "C", ::duplocale(LC_GLOBAL_LOCALE))),
          m_previous(m_locale ? ::uselocale(m_locale) : nullptr)
    {
    }
    ~CNumericLocale()
    {
        // The previous locale goes back before the made one is freed, since a locale still in use
        // by a thread must not be freed.
        if (m_locale) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
    }
    // A copy would restore and free the same locale a second time.
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous;
};

// Smallest multiple of multiple that is not below value: RoundUp(5000, 4096) is 9095 / 4096 = 2
// pages, so 8192, while 4096 stays 4096. A multiple of 0 returns value unchanged instead of
// dividing by zero.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple)
{
    return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}

std::string ErrorOf(int error)
{
    return ErrorText(static_cast<std::uint32_t>(error));
}

// Whether the board's samples of that geometry fit its buffer's sample memory.
bool FitsInMemory(const CCaptureBuffer& buffer, std::uint64_t samples, std::uint64_t records,
                  std::uint64_t bytes, std::uint64_t enabled, bool interleaved)
{
    // 128 bits hold the full product of two 64-bit counts, so a huge geometry from a file header
    // can't wrap round to a small number and appear to fit.
    const unsigned __int128 perChannel = static_cast<unsigned __int128>(samples) * records;
    // Interleaved samples of the enabled channels share one run of memory, so the need grows with
    // their number. Otherwise the sample count is compared per channel: 1000 samples x 10 records
    // need 10000, or 20000 when two channels are interleaved.
    const unsigned __int128 needed = interleaved ? perChannel * enabled : perChannel;
    return needed <= buffer.SamplesInMemory && needed * bytes <= buffer.SampleBlockSize;
}

// The raw block of a header folded into one long record per channel: the file holds the stored
// records one after the other, each with every enabled channel's stored samples in turn, while
// the buffer's one record wants each channel's samples together. Piece i of enabled channel c lies
// at offset + (enabled x i + c) x the piece's bytes; the pieces of each channel are appended to
// the block in order. offset ends behind the block.
bool ReadFoldedRawFile(CCaptureBuffer& buffer, platform::File& file, std::uint64_t& offset,
                       std::uint32_t storedSamples, std::uint32_t pieces, int board, int record)
{
    // With 2 enabled channels, 3 pieces and 100 bytes a piece, channel 0's piece 1 is read from
    // offset + 200 and stored at 100, and channel 1's piece 0 is read from offset + 100 and stored
    // at 300.
    const std::uint64_t pieceBytes = std::uint64_t(storedSamples) * buffer.BytesPerSample;
    const auto enabled = static_cast<std::uint64_t>(std::max(buffer.EnabledChannelCount, 0));
    const bool backed = buffer.FileBacked != 0;
    // File-backed, every piece goes through the block into the backing file in runs it holds.
    const std::uint64_t run = backed ? CSampleReader::FileByteRun(buffer) : pieceBytes;
    CSampleWriter writer(buffer);
    // Runs on across the channels without a reset, so channel c begins at c x pieces x pieceBytes
    // in the block.
    std::uint64_t to = 0;
    for (std::uint64_t c = 0; c < enabled; ++c) {
        for (std::uint32_t i = 0; i < pieces; ++i, to += pieceBytes) {
            // The channel loop is the outer one, so the reads jump through the file while the
            // writes stay in order. That is why positioned reads are used and not the file's own
            // position.
            const std::uint64_t from = offset + (enabled * i + c) * pieceBytes;
            for (std::uint64_t done = 0; done < pieceBytes;) {
                const std::uint64_t n = std::min(run, pieceBytes - done);
                // A run of 0 bytes yields a null pointer and is treated as a failed read below;
                // otherwise done would not advance and the loop would not end.
                std::uint8_t* into = n ? writer.SpanBytes(to + done, n) : nullptr;
                const platform::File::IoResult got =
                    into ? file.PositionedRead(into, static_cast<std::size_t>(n), from + done)
                         : platform::File::IoResult{};
                // A short read counts as a failure too, even without an error code: half a piece
                // would shift nothing but would leave old samples in the record.
                if (!into || got.bytes != n || !writer.StoreBytes(to + done, n)) {
                    LogPrintf("[1061] Read board %d record %d channel %d buffer %d raw binary data failed",
                              board, record, static_cast<int>(c), static_cast<int>(i));
                    return false;
                }
                done += n;
            }
        }
    }
    // Moves past every piece of every enabled channel, to where the next board's block begins.
    offset += enabled * pieces * pieceBytes;
    // Memory holds the samples unpacked; the backing file keeps the packed bytes.
    return backed || buffer.UnpackSamples();
}

} // namespace

// --- binary capture file ---

bool CStateMachine::CreateCaptureFile(const std::string& path, int acquisitions, bool noRecordInfo,
                                      bool unbuffered, bool raw, bool circular)
{
    // The worker writes to CaptureFile during a run, so the file may be replaced only when the
    // engine is idle.
    if (Running) {
        LogPrintf("[314] Can't create capture file while acquisitions running");
        return false;
    }
    // The previous file is closed before the new arguments are checked, so after a refused call no
    // capture file is open.
    CloseCaptureFile();
    // The ring of a circular file places acquisition a at a mod ring: a ring of 0 has no slot.
    if (circular && acquisitions < 1) {
        LogPrintf("[2328] Circular capture file needs a ring of at least one acquisition -- %d",
                  acquisitions);
        return false;
    }
    if (!CaptureFile.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways,
                          unbuffered ? platform::File::NoBuffering : platform::File::None)) {
        LogPrintf("[315] Open %s failed -- %d", path, CaptureFile.LastError());
        // Set after the log call, so that nothing done while logging can replace the error the
        // caller reads.
        errno = CaptureFile.LastError(); // for the caller's message
        return false;
    }
    CaptureFileName = path;
    RawFile = raw ? 1 : 0;
    CircularFile = circular ? 1 : 0;
    NoRecordInfo = noRecordInfo ? 1 : 0;
    UnbufferedFile = unbuffered ? 1 : 0;
    AcquisitionsToRun = acquisitions;
    // For a circular file this is the ring size: WriteCaptureData goes back to the first slot
    // whenever the number written is a multiple of it.
    AcquisitionsToSave = acquisitions;
    // A count of 0 makes the next WriteCaptureData put the header in front of its first
    // acquisition.
    FileAcquisitionsWritten = 0;
    FileWriteError = 0;
    // Marks the header as not prepared. WriteCaptureData refuses its first write while this is 0,
    // so PrepareFileHeader has to succeed for this file first.
    HeaderAreaSize = 0;
    return true;
}

void CStateMachine::CloseCaptureFile()
{
    if (CaptureFile.IsOpen())
        CaptureFile.Close();
    CaptureFileName.clear();
}

// Builds the whole header area in HeaderBlock: the file header, the channel headers right behind
// it, then zeros up to HeaderAreaSize. Nothing is written here; WriteCaptureData writes the block
// ahead of the first acquisition.
bool CStateMachine::PrepareFileHeader(CCaptureBuffer* buffer)
{
    std::uint64_t size = capture_file::kHeaderAreaSize;
    // Unbuffered writes must keep to the volume's sectors, so the header area is stretched to a
    // whole multiple and the first acquisition behind it starts on a boundary. With 512-byte
    // sectors and a file alignment of 4096, the multiple is 4096.
    if (UnbufferedFile) {
        const VolumeFacts volume = VolumeFacts::Of(CaptureFileName);
        const std::filesystem::path root = std::filesystem::path(CaptureFileName).parent_path();
        if (!volume.ok) {
            LogPrintf("[551] GetDiskFreeSpace \"%s\" failed - %s", root.string(), ErrorOf(volume.error));
            return false;
        }
        // A zero here would drop out of the maximum below unnoticed, so it is refused as a failed
        // volume query.
        if (volume.bytesPerSector == 0) {
            LogPrintf("[552] Zero bytes per sector!");
            return false;
        }
        // Both are powers of two: the larger is a multiple of the smaller.
        size = RoundUp(size, std::max<std::uint64_t>(volume.bytesPerSector, CaptureFile.Alignment()));
    }
    // The block is kept between files and replaced only when it is too small.
    if (HeaderBlockSize < size) {
        std::free(HeaderBlock);
        // Cleared before the allocation: if that fails, a null block goes with a size of 0 and the
        // next call tries again.
        HeaderBlockSize = 0;
        HeaderBlock = std::aligned_alloc(kPageBytes, RoundUp(size, kPageBytes));
        if (!HeaderBlock) {
            LogPrintf("[553] VirtualAlloc %lu bytes failed -- %s", static_cast<std::uint32_t>(size),
                      ErrorOf(ENOMEM));
            return false;
        }
        HeaderBlockSize = static_cast<std::uint32_t>(size);
    }
    HeaderAreaSize = static_cast<std::uint32_t>(size);
    if (!buffer) {
        LogPrintf("[375] Create file header error -- NULL buffer");
        return false;
    }

    const RunSettings settings = TakeRunSettings();
    // Fields not set below stay zero in the file.
    CAPTURE_FILE_HEADER h{};
    std::memcpy(h.Magic, capture_file::kMagic, 4);
    h.HeaderSize = sizeof h;
    h.BitsPerSample = buffer->BitsPerSample;
    h.BytesPerSample = buffer->BytesPerSample;
    h.SamplesPerRecord = buffer->SamplesPerRecord;
    h.SamplesPerSecond = buffer->SamplesPerSecond;
    h.SecondsPerRecord = buffer->SecondsPerRecord;
    h.TriggerDelaySamples = buffer->TriggerDelaySamples;
    h.PreTriggerSamples = buffer->PreTriggerSamples;
    h.RecordsPerBoard = buffer->RecordsPerCapture;
    // Several records make up one waveform here, and the file counts waveforms: 1000 records per
    // capture at 10 records per waveform are stored as 100.
    if (settings.WaveformType == 1 && settings.RecordsPerWaveform > 0)
        h.RecordsPerBoard /= static_cast<std::uint32_t>(settings.RecordsPerWaveform);
    // One stored acquisition is one buffer per board, so the count is runs times buffers. The
    // product is formed in 64 bits and limited to the field: 100000 x 100000 is stored as
    // 4294967295, and a run without a fixed count as 0.
    h.Acquisitions = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(std::int64_t(AcquisitionsToRun) * BuffersPerAcquisition, 0, UINT32_MAX));
    h.ChannelCount = static_cast<std::uint32_t>(std::max(settings.ChannelCount, 0));
    // The no-record-information flag is set for either reason, the caller's choice or a continuous
    // buffer, and must match what WriteCaptureData leaves out of the blocks, as LoadCaptureFile
    // reads them by this flag.
    h.Flags =
        ((buffer->Flags & CCaptureBuffer::FlagInterleaved) ? capture_file::FlagInterleaved : 0) |
        (NoRecordInfo || (buffer->Flags & CCaptureBuffer::FlagContinuous) ? capture_file::FlagNoRecordInfo
                                                                          : 0) |
        (RawFile ? capture_file::FlagRaw : 0);
    h.HeaderAreaSize = HeaderAreaSize;
    // A raw block is the buffer's memory as captured, so LoadCaptureFile needs the buffer's own
    // flags to interpret it. For other files it derives the flags from the header instead.
    h.BufferFlags = RawFile ? buffer->Flags : 0;
    h.SamplesPerTimestampTick = buffer->SamplesPerTimestampTick;

    auto* block = static_cast<std::uint8_t*>(HeaderBlock);
    // The block is reused and aligned_alloc doesn't clear memory, so without this the unused rest
    // of the area would carry old bytes into the file.
    std::memset(block, 0, HeaderAreaSize);
    std::memcpy(block, &h, sizeof h);
    // The smallest of the three limits keeps the copy inside the settings that exist and within
    // kMaxChannels channel headers.
    const std::size_t channels =
        std::min<std::size_t>({h.ChannelCount, settings.Channels.size(), capture_file::kMaxChannels});
    for (std::size_t i = 0; i < channels; ++i) {
        CAPTURE_CHANNEL_HEADER c{};
        c.Disabled = settings.Channels[i].Disabled;
        c.InputRangeVolts = settings.Channels[i].RangeVolts;
        c.ProbeAttenuation = settings.Channels[i].ProbeAttenuation;
        // LoadCaptureFile reads the channel headers from the same place, directly behind the file
        // header and without gaps.
        std::memcpy(block + sizeof h + i * sizeof c, &c, sizeof c);
    }
    return true;
}

// Appends the display buffers as one acquisition, one block per board in board order. The first
// call puts the header in front; a circular file goes back to its first slot when the ring is
// full. The count goes up only once every block is written, so a failed acquisition isn't counted.
bool CStateMachine::WriteCaptureData(bool fromDisplay)
{
    if (!CaptureFile.IsOpen()) {
        LogPrintf("[301] StateMachine invalid file for write");
        return false;
    }
    CCaptureBuffer* first = FirstDisplayBuffer();
    // The display may hold only reduced data after a run. The full samples must be in the buffers
    // before they are written, so they are read from the board first.
    if (fromDisplay && first && first->PixfoldPresent && !ReadBoardData(true)) {
        LogPrintf("[467] Read sample data failed");
        return false;
    }
    if (FileAcquisitionsWritten == 0) {
        if (fromDisplay) {
            // Only a save from the display publishes settings and prepares the header here, on the
            // UI thread. For a run, the header must have been prepared before its first write.
            PublishRunSettings();
            if (!PrepareFileHeader(FirstDisplayBuffer()))
                return false;
        }
        if (!HeaderBlock || HeaderAreaSize == 0) {
            LogPrintf("[298] Invalid acquisition header -- %p %lu", HeaderBlock, HeaderAreaSize);
            return false;
        }
        const std::size_t put = CaptureFile.Write(HeaderBlock, HeaderAreaSize);
        if (put != HeaderAreaSize) {
            // No bytes at all with an error code is a plain write failure. Anything else is
            // reported as a short write with its byte counts, as on a full disk.
            if (put == 0 && CaptureFile.LastError() != 0)
                LogPrintf("[351] Write capture file header WriteFile failed -- %s",
                          ErrorOf(CaptureFile.LastError()));
            else
                LogPrintf("[353] Write capture file header wrote %lu of %lu bytes -- %d",
                          static_cast<std::uint32_t>(put), HeaderAreaSize, CaptureFile.LastError());
            errno = CaptureFile.LastError();
            // 0 in FileWriteError means no failure, so a short write without an error code is
            // recorded as EIO.
            FileWriteError = CaptureFile.LastError() ? CaptureFile.LastError() : EIO;
            return false;
        }
    } else if (CircularFile && AcquisitionsToSave > 0 && FileAcquisitionsWritten % AcquisitionsToSave == 0) {
        // The next slot is the ring's first one, directly behind the header area. With a ring of 4
        // this happens when 4, 8 or 12 acquisitions are written, so acquisition 5 ends up in slot
        // 1, over acquisition 1.
        if (CaptureFile.Seek(HeaderAreaSize) < 0) {
            LogPrintf("[1580] SetFilePointer failed %I64d -- %d", static_cast<std::int64_t>(HeaderAreaSize),
                      CaptureFile.LastError());
            LogPrintf("[1579] Reset file position failed");
            FileWriteError = CaptureFile.LastError() ? CaptureFile.LastError() : EIO;
            return false;
        }
    }
    for (CCaptureBuffer* buffer : DisplayBuffers) {
        if (!buffer)
            continue;
        // Raw blocks keep the samples as the board delivered them, so packed transfers are not
        // unpacked here.
        if (RawFile) {
            if (!buffer->WriteRawFile(CaptureFile)) {
                FileWriteError = CaptureFile.LastError() ? CaptureFile.LastError() : EIO;
                return false;
            }
            continue;
        }
        // The binary block holds 16-bit samples: a packed transfer is written from its unpacked
        // form, and stays packed for the plugins and the display.
        CCaptureBuffer* source = buffer;
        if (buffer->PackingMode() != 0) {
            source = UnpackForFile(*buffer);
            if (!source) {
                if (fromDisplay)
                    UnpackRoom.reset();
                // Keeps the ENOMEM that UnpackForFile sets when it gets no room; a failed
                // unpacking sets no reason of its own and becomes EIO.
                if (!FileWriteError)
                    FileWriteError = EIO;
                return false;
            }
        }
        // The block writer leaves out the record information of records without structure.
        const std::uint32_t flags = source->Flags;
        // The flag is borrowed for the duration of the write. source may be the display buffer
        // itself, so its flags are put back before the result is looked at, on success and failure
        // alike.
        if (NoRecordInfo)
            source->Flags |= CCaptureBuffer::FlagContinuous;
        const bool written = source->WriteBinaryFile(CaptureFile);
        source->Flags = flags;
        if (!written) {
            if (fromDisplay)
                UnpackRoom.reset();
            FileWriteError = CaptureFile.LastError() ? CaptureFile.LastError() : EIO;
            return false;
        }
    }
    // A run keeps its room for the next transfer; a save of the display needs it no more.
    if (fromDisplay)
        UnpackRoom.reset();
    // This count decides both whether the header is still to be written and where a circular file
    // wraps.
    FileAcquisitionsWritten += 1;
    return true;
}

// The returned buffer belongs to UnpackRoom and holds one transfer: the next call overwrites it,
// so it must be written before the next board's transfer is unpacked.
CCaptureBuffer* CStateMachine::UnpackForFile(const CCaptureBuffer& packed)
{
    const CCaptureBuffer* room = UnpackRoom.get();
    if (!room || room->ChannelCount < packed.ChannelCount ||
        room->SampleBlockSize < packed.GetUnpackedSize()) {
        // Made for the largest of the boards' transfers, so that it is made once in a run.
        int channels = packed.ChannelCount;
        // Channels and bytes are raised separately, so the room fits each packed display buffer
        // even when one has more channels and another more samples.
        std::uint64_t bytes = packed.GetUnpackedSize();
        for (const CCaptureBuffer* buffer : DisplayBuffers)
            if (buffer && buffer->PackingMode() != 0) {
                channels = std::max(channels, buffer->ChannelCount);
                bytes = std::max(bytes, buffer->GetUnpackedSize());
            }
        // The old room is released first, so that both are not held in memory at once.
        UnpackRoom.reset();
        // nothrow turns a lack of memory for the object into the same logged failure as one for
        // its samples.
        std::unique_ptr<CCaptureBuffer> made(new (std::nothrow) CCaptureBuffer);
        if (!made || !made->Allocate(channels, bytes, 0, 16, 0, 1)) {
            LogPrintf("[2342] No memory of %I64u bytes to unpack packed samples for the capture file", bytes);
            FileWriteError = ENOMEM;
            return nullptr;
        }
        UnpackRoom = std::move(made);
    }
    return UnpackRoom->TakeUnpacked(packed) ? UnpackRoom.get() : nullptr;
}

bool CStateMachine::UpdateFileHeader(const std::string& path, int acquisitions, int ringStart)
{
    CAPTURE_FILE_HEADER h{};
    // Refuses a file whose header can't be read as a capture file's before two of its fields are
    // overwritten. The header read serves no other purpose.
    if (!ReadCaptureFileHeader(path, &h, nullptr))
        return false;
    platform::File file;
    if (!file.Open(path, platform::FileAccess::ReadWrite, platform::FileCreation::OpenExisting)) {
        LogPrintf("[379] Open %s failed -- %s", path, ErrorOf(file.LastError()));
        return false;
    }
    // Only the two counts change: the header as stored keeps every other byte, whatever a debug
    // flag made of it on reading.
    const std::uint32_t count = static_cast<std::uint32_t>(acquisitions);
    const std::uint32_t start = static_cast<std::uint32_t>(ringStart);
    for (const auto& [offset, value] : {std::pair{capture_file::kAcquisitionsOffset, count},
                                        std::pair{capture_file::kRingStartOffset, start}}) {
        const platform::File::IoResult put = file.PositionedWrite(&value, sizeof value, offset);
        // The fields are written one at a time, so a failure on the second leaves the new
        // acquisition count with the old ring start.
        if (put.bytes != sizeof value) {
            const int error = put.error ? put.error : EIO;
            LogPrintf("[380] Modify capture file header WriteFile failed -- %d %s", error, ErrorOf(error));
            return false;
        }
    }
    // A write error may first show when the file is closed, so the close decides the result as
    // well.
    if (!file.Close()) {
        LogPrintf("[381] Modify channel header GetOverlappedResult failed -- %d %s", file.LastError(),
                  ErrorOf(file.LastError()));
        return false;
    }
    return true;
}

// Works in three stages. The header, channel headers, sizes and room are checked while the buffers
// are untouched; then each board's capture buffer gets its settings and samples; last, the channel
// settings, loaded-file facts and display follow. A read that fails in the second stage leaves the
// display buffers and the loaded-file facts as they were, though the capture buffers are already
// changed.
bool CStateMachine::LoadCaptureFile(const std::string& path, int acquisition, int record, bool refresh,
                                    unsigned goToSample)
{
    if (Running) {
        LogPrintf("[2329] Can't load capture file while acquisitions running");
        return false;
    }
    // With fewer than two buffers in the ring, the buffer about to be filled may be the one being
    // drawn, so the last frame must be finished first. The load is given up after a second.
    if (OwnerSystem && OwnerSystem->GetRingSize() < 2 && !WaitDrawn(1000))
        return false;
    platform::File file;
    if (!file.Open(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting)) {
        LogPrintf("[319] Open %s failed -- %d", path, file.LastError());
        return false;
    }
    CAPTURE_FILE_HEADER h{};
    const platform::File::IoResult got = file.PositionedRead(&h, sizeof h, 0);
    if (got.bytes == 0 && got.error != 0) {
        LogPrintf("[330] Read capture file header ReadFile failed -- %d", got.error);
        return false;
    }
    if (got.bytes != sizeof h) {
        LogPrintf("[332] Read capture file header ReadFile returned %lu of %lu bytes -- %d",
                  static_cast<std::uint32_t>(got.bytes), static_cast<std::uint32_t>(sizeof h), got.error);
        return false;
    }
    if (std::memcmp(h.Magic, capture_file::kMagic, 4) != 0) {
        std::uint32_t word = 0;
        std::memcpy(&word, h.Magic, 4);
        LogPrintf("[333] Invalid file header type -- %08X", word);
        return false;
    }
    if (h.HeaderSize != sizeof h) {
        LogPrintf("[334] Invalid file header size -- %d expected %d", static_cast<int>(h.HeaderSize),
                  static_cast<int>(sizeof h));
        return false;
    }
    const std::int64_t size = file.Size();
    // A failed size query counts as an empty file.
    const std::uint64_t fileSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    if (!capture_file::CheckHeader(h, fileSize))
        return false;
    // Kept from before the adjustment, which may make the records longer. The raw branch compares
    // both lengths to find out how many stored records became one.
    const std::uint32_t storedSamples = h.SamplesPerRecord;
    AdjustCaptureFileHeader(&h);
    // The adjusted geometry is what sizes the reads and buffers from here on, so it has to pass
    // the same checks as the stored one.
    if (!capture_file::CheckHeader(h, fileSize))
        return false;

    if (acquisition < 0 || static_cast<std::uint32_t>(acquisition) >= h.Acquisitions) {
        LogPrintf("[335] Invalid acquisition %d max %d", acquisition, static_cast<int>(h.Acquisitions));
        return false;
    }
    // All records of the acquisition are loaded; record only selects which one is shown.
    if (record < 0 || static_cast<std::uint32_t>(record) >= h.RecordsPerBoard) {
        LogPrintf("[336] Invalid record in acquisition %d max %d", record,
                  static_cast<int>(h.RecordsPerBoard));
        return false;
    }
    const std::uint32_t perBoard =
        Boards.empty() || !Boards.front() ? 0 : static_cast<std::uint32_t>(Boards.front()->GetChannelCount());
    // File channels are laid out board by board, with board 0's channel count taken for each
    // board: 8 channels at 4 per board are 2 boards.
    const std::uint32_t fileBoards = perBoard ? h.ChannelCount / perBoard : 0;
    // The zero test stands first because it guards the remainder. A remainder, such as 6 channels
    // at 4 per board, means the file comes from a different arrangement of channels.
    if (perBoard == 0 || h.ChannelCount % perBoard != 0 || fileBoards != Boards.size()) {
        LogPrintf("[337] Boards in system %d does not match boards in file %d",
                  static_cast<int>(Boards.size()), static_cast<int>(fileBoards));
        return false;
    }

    std::vector<CAPTURE_CHANNEL_HEADER> channels(h.ChannelCount);
    const std::size_t channelBytes = channels.size() * sizeof(CAPTURE_CHANNEL_HEADER);
    const platform::File::IoResult read = file.PositionedRead(channels.data(), channelBytes, sizeof h);
    if (read.bytes == 0 && read.error != 0) {
        LogPrintf("[338] Read channel file header ReadFile failed -- %d", read.error);
        return false;
    }
    if (read.bytes != channelBytes) {
        LogPrintf("[340] Read channel file header read %lu of %lu bytes -- %d",
                  static_cast<std::uint32_t>(read.bytes), static_cast<std::uint32_t>(channelBytes),
                  read.error);
        return false;
    }
    for (std::uint32_t i = 0; i < h.ChannelCount; ++i) {
        if (!capture_file::CheckChannelHeader(channels[i], i))
            return false;
    }

    // Every board's buffer must take its block before any of them changes.
    const bool interleaved = (h.Flags & capture_file::FlagInterleaved) != 0;
    const bool raw = (h.Flags & capture_file::FlagRaw) != 0;
    std::vector<std::uint32_t> enabled(Boards.size(), 0);
    std::vector<bool> backed(Boards.size(), false);
    std::uint64_t acquisitionBytes = 0;
    for (std::size_t b = 0; b < Boards.size(); ++b) {
        CCaptureBuffer* buffer = CaptureBuffers[b];
        if (!buffer) {
            LogPrintf("[341] Null capture buffer %d", static_cast<int>(b));
            return false;
        }
        // The fill loop below writes perBoard entries of Channels without a further check.
        if (static_cast<std::uint32_t>(buffer->ChannelCount) < perBoard || !buffer->Channels) {
            LogPrintf("[2330] Capture buffer %d has %d channels, the file %u per board", static_cast<int>(b),
                      buffer->ChannelCount, perBoard);
            return false;
        }
        if (buffer->RecordCapacity < 0 ||
            h.RecordsPerBoard > static_cast<std::uint32_t>(buffer->RecordCapacity)) {
            LogPrintf("[2331] Capture file holds %u records, the buffer of board %d %d", h.RecordsPerBoard,
                      static_cast<int>(b), buffer->RecordCapacity);
            return false;
        }
        for (std::uint32_t c = 0; c < perBoard; ++c)
            enabled[b] += channels[b * perBoard + c].Disabled == 0 ? 1 : 0;
        // UINT64_MAX stands for a size that can't be expressed. It is carried into
        // acquisitionBytes, also when the sum would overflow, and the range test after the loop
        // then refuses the file.
        const std::uint64_t block = capture_file::BoardBlockBytes(h, enabled[b]);
        if (block == UINT64_MAX || acquisitionBytes > UINT64_MAX - block) {
            acquisitionBytes = UINT64_MAX;
            break;
        }
        acquisitionBytes += block;
    }
    const std::uint32_t held = capture_file::HeldAcquisitions(h, acquisitionBytes, fileSize);
    const std::uint64_t start =
        capture_file::AcquisitionOffset(h, acquisitionBytes, static_cast<std::uint32_t>(acquisition));
    // The start is compared with the file size first, so the subtraction can't wrap. In a file of
    // 1000 bytes, 200 bytes at 900 are refused because only 100 remain.
    if (acquisitionBytes == UINT64_MAX || start == UINT64_MAX || start > fileSize ||
        acquisitionBytes > fileSize - start) {
        LogPrintf("[2332] Acquisition %d of %I64u bytes at %I64u lies outside the file of %I64u bytes",
                  acquisition, acquisitionBytes, start, fileSize);
        return false;
    }

    // Where each board's samples go is settled for all boards before the first buffer changes: in
    // memory if they fit, otherwise in the buffer's backing file. Without a backing file the load
    // ends here.
    for (std::size_t b = 0; b < Boards.size(); ++b) {
        backed[b] = !FitsInMemory(*CaptureBuffers[b], h.SamplesPerRecord, h.RecordsPerBoard, h.BytesPerSample,
                                  enabled[b], interleaved);
        if (backed[b] && CaptureBuffers[b]->BackingFile == CCaptureBuffer::kInvalidFile) {
            LogPrintf("[730] Insufficient memory to load samples");
            return false;
        }
    }

    const bool oldCalibration = CConfig::Instance().UseOldAdcCalibration;
    // The boards' blocks lie one behind the other from start, and offset is carried from one
    // board's read to the next.
    std::uint64_t offset = start;
    for (std::size_t b = 0; b < Boards.size(); ++b) {
        CCaptureBuffer* buffer = CaptureBuffers[b];
        CBoard* board = Boards[b];
        buffer->EnabledChannelCount = 0;
        buffer->EnabledChannelMask = 0;
        for (std::uint32_t c = 0; c < perBoard; ++c) {
            const CAPTURE_CHANNEL_HEADER& ch = channels[b * perBoard + c];
            buffer->Channels[c].Disabled = ch.Disabled != 0 ? 1u : 0u;
            buffer->Channels[c].PeakToPeakInputRangeVolts = ch.InputRangeVolts;
            buffer->Channels[c].ProbeAttenuation = ch.ProbeAttenuation;
            if (ch.Disabled == 0) {
                // Count and mask are rebuilt together from the file: with channels 0 and 2
                // enabled, the count is 2 and the mask 5.
                buffer->EnabledChannelCount += 1;
                buffer->EnabledChannelMask |= 1u << c;
            }
        }
        // Channels of the buffer beyond those in the file get no samples and must not count as
        // holding data.
        for (int c = static_cast<int>(perBoard); c < buffer->ChannelCount; ++c)
            buffer->Channels[c].Disabled = 1;
        buffer->SequenceNumber = board ? board->TakeSequenceNumber() : buffer->SequenceNumber + 1;
        buffer->BitsPerSample = h.BitsPerSample;
        buffer->BytesPerSample = h.BytesPerSample;
        buffer->SamplesPerRecord = h.SamplesPerRecord;
        buffer->SamplesPerSecond = h.SamplesPerSecond;
        buffer->TriggerDelaySamples = h.TriggerDelaySamples;
        buffer->PreTriggerSamples = h.PreTriggerSamples;
        buffer->RecordsPerCapture = h.RecordsPerBoard;
        buffer->SamplesPerTimestampTick = h.SamplesPerTimestampTick;
        buffer->Flags = 0;
        if (board && board->GetMaxSamplesPerChannel() < h.SamplesPerRecord)
            buffer->Flags |= CCaptureBuffer::FlagSharedBlock;
        const int bits = static_cast<int>(h.BitsPerSample);
        // Mid-scale and full-scale codes follow the calibration chosen in the settings. For 12
        // bits they are 2047.5 and 4095.5, or 2048 and 4095 with the old one.
        buffer->MidScaleCode = std::ldexp(1.0, bits - 1) - (oldCalibration ? 0.0 : 0.5);
        buffer->FullScaleCode = std::ldexp(1.0, bits) - (oldCalibration ? 1.0 : 0.5);
        // Unused bits of the sample word: 12 bits in 2 bytes give a shift of 4, 8 bits in 1 byte
        // none.
        buffer->CodeShift = 8 * h.BytesPerSample - h.BitsPerSample;
        buffer->SecondsPerRecord = h.SamplesPerRecord / h.SamplesPerSecond;
        // The buffer receives full samples, so a later save doesn't try to read them from the
        // board.
        buffer->PixfoldPresent = 0;
        buffer->FileBacked = backed[b] ? 1 : 0;
        // Distance between two samples of one channel: 2 with two interleaved channels. It stays
        // at least 1 even when no channel is enabled.
        buffer->SampleStride = interleaved ? std::max<std::uint32_t>(enabled[b], 1) : 1;
        if (!raw) {
            buffer->StreamLayout = 0;
            buffer->HeaderSamples = 0;
            if (interleaved)
                buffer->Flags |= CCaptureBuffer::FlagInterleaved;
            // These flags must be set before ReadBinaryFile is called, since it gets no other word
            // of the block's layout.
            if (h.Flags & capture_file::FlagNoRecordInfo)
                buffer->Flags |= CCaptureBuffer::FlagContinuous;
            if (!buffer->ReadBinaryFile(file, offset)) {
                LogPrintf("[343] Read board %d record %d binary data failed", static_cast<int>(b), record);
                return false;
            }
        } else {
            buffer->StreamLayout = 1;
            // Replaces the flags set above: a raw block is read with the flags its buffer had when
            // it was recorded.
            buffer->Flags = h.BufferFlags;
            // A record header takes up 16 bytes in front of the samples, counted here in samples:
            // 8 at 2 bytes each, 16 at 1 byte.
            buffer->HeaderSamples =
                (h.BufferFlags & CCaptureBuffer::FlagRecordHeaders) ? 16 / h.BytesPerSample : 0;
            // A header folded by a debug flag: each channel's stored records become one record.
            const std::uint32_t pieces = storedSamples != 0 && h.SamplesPerRecord % storedSamples == 0
                                             ? h.SamplesPerRecord / storedSamples
                                             : 0;
            // Pieces are regrouped only when at least two stored records were joined and at least
            // two channels alternate between them. With one channel the file already has the order
            // the buffer wants, and ReadRawFile takes the block whole. Records of 1000 samples
            // adjusted to 4000 give 4 pieces.
            const bool folded = pieces >= 2 && (h.Flags & capture_file::FlagNoRecordInfo) != 0 &&
                                !interleaved && enabled[b] >= 2;
            if (folded) {
                const platform::WaitCursor wait;
                if (!ReadFoldedRawFile(*buffer, file, offset, storedSamples, pieces, static_cast<int>(b),
                                       record))
                    return false;
            } else if (!buffer->ReadRawFile(file, offset, 0)) {
                LogPrintf("[655] Read board %d record %d raw binary data failed", static_cast<int>(b),
                          record);
                return false;
            }
        }
    }

    // The channels' settings follow the file; browsing acquisitions of the file already shown
    // keeps the channels the user hid.
    CConfig& config = CConfig::Instance();
    // Compared before LoadedFileName is set below; afterwards each file would look like the one
    // already shown.
    const bool sameFile = LoadedFileName == path;
    for (std::size_t b = 0; b < Boards.size() && b < static_cast<std::size_t>(CConfig::kMaxBoards); ++b) {
        for (std::uint32_t c = 0; c < perBoard && c < static_cast<std::uint32_t>(CBoardConfig::kMaxChannels);
             ++c) {
            // A channel without data is switched off in either case. One with data is switched on
            // only for a different file.
            const bool hasData = channels[b * perBoard + c].Disabled == 0;
            CChannelConfig& setting = config.Boards[b].Channels[c];
            if (!hasData)
                setting.Disabled = true;
            else if (!sameFile)
                setting.Disabled = false;
        }
    }
    file.Close();
    LoadedFileName = path;
    LoadedAcquisition = acquisition;
    LoadedFileAcquisitions = held;
    LoadedFileHeaderAcquisitions = h.Acquisitions;
    // The capture buffers are filled, but the display still shows the old ones; these values
    // describe the capture that ShowLoadedCapture brings in.
    RecordIndex = record;
    RecordCount = static_cast<int>(h.RecordsPerBoard);
    config.ClockSourceId = kClockSourceFile;
    // A requested frame may still be drawing from the display buffers, so it must finish before
    // they are exchanged.
    WaitDrawn(platform::kInfinite);
    ShowLoadedCapture();

    for (CPluginInfo* plugin : ActivePlugins) {
        if (!plugin->IsEnabled())
            continue;
        for (CCaptureBuffer* buffer : DisplayBuffers) {
            // Ends this plugin's round at the first missing buffer; the next plugin still gets its
            // own.
            if (!buffer)
                break;
            if (plugin->Call(PLUGIN_DISPLAY_CAPTURE, buffer) == PLUGIN_FAILED) {
                // A plugin that fails isn't handed the remaining boards of this capture.
                PluginFailed(plugin);
                break;
            }
        }
    }

    if (goToSample != UINT_MAX) {
        const CGlobal& global = CGlobal::Instance();
        const double width = double(global.m_plotRect.right.load()) - global.m_plotRect.left.load();
        // Aims at ten pixels per sample over ten divisions. A plot 1000 pixels wide shows 100
        // samples; at 1 MS/s that is 100 us, so 10 us per division.
        const double wanted = (width / 10) / h.SamplesPerSecond / 10;
        const auto& table = global.TimeDivTable;
        if (!table.empty()) {
            // The first row that is large enough wins, which is the closest one as long as the
            // table ascends.
            std::size_t row = table.size() - 1; // none large enough: the largest
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (table[i].m_value >= wanted) {
                    row = i;
                    break;
                }
            }
            config.SecondsPerDivision = table[row].m_value;
            config.HorzScaleListItem = static_cast<std::int32_t>(row);
            if (Canvas)
                Canvas->UpdateHorizontalSpan(false);
            const double span = 10 * table[row].m_value;
            const double t = goToSample / h.SamplesPerSecond;
            const double duration = h.SamplesPerRecord / h.SamplesPerSecond;
            // The sample is centred unless the window would pass an end of the record. With a span
            // of 100 us and a record of 1000 us, a sample at 30 us gives left 0 and fraction 0.3,
            // and one at 980 us gives left 900 and fraction 0.8.
            double left = t - span / 2;
            double fraction = 0.5;
            if (left < 0) {
                left = 0;
                fraction = t / span;
            } else if (left + span > duration) {
                left = duration - span;
                fraction = (t - left) / span;
            }
            // Where the sample lies across the window, from 0 at the left edge to 1 at the right,
            // so later zooming can hold on to it.
            config.ScopeExpansionPosFraction = fraction;
            if (Canvas)
                Canvas->SetHorizontalPosition(left);
        }
    }
    if (refresh)
        Refresh(false);
    return true;
}

void CStateMachine::ShowLoadedCapture()
{
    // Moves the filled capture buffers to the display. Both loaders wait for the last frame before
    // they come here.
    TakeNextCaptureBuffers(false, true);
    // Done after the exchange, because the geometry is taken from the buffers now displayed.
    for (std::size_t b = 0; b < Boards.size(); ++b) {
        if (Boards[b] && DisplayBuffers[b])
            Boards[b]->SetPixfoldParameters(DisplayBuffers[b]->SamplesPerRecord,
                                            DisplayBuffers[b]->SamplesPerSecond);
    }
}

// --- text capture file ---

bool CStateMachine::SaveTextFile(const std::string& path)
{
    // Numbers in the text must have a decimal point whatever the user's locale is, or the file
    // could not be read back on another system.
    const CNumericLocale locale;
    CCaptureBuffer* first = FirstDisplayBuffer();
    if (!first)
        return false;
    // As for the binary file, the full samples are needed, not the reduced display data.
    if (first->PixfoldPresent && !ReadBoardData(true)) {
        LogPrintf("[017] Read sample data failed");
        return false;
    }
    // Written beside the file and renamed over it once complete: a failing save keeps the old one.
    const std::filesystem::path target(path);
    // In the same folder as the target, so that the rename stays within one file system and
    // replaces the old file in one step.
    const std::filesystem::path temporary = target.string() + ".saving";
    platform::Utf16TextFile file;
    if (!file.Open(temporary, platform::Utf16TextFile::Mode::Write)) {
        LogPrintf("[018] Open %s failed -- %d", path, file.Error());
        errno = file.Error();
        return false;
    }
    // A failure leaves errno at the failing write's error for the caller's message.
    auto fail = [&] {
        // Taken first, because closing and removing the file may change errno.
        const int error = file.Error() != 0 ? file.Error() : errno;
        file.Close();
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        errno = error;
        return false;
    };
    struct timeval now
    {
    };
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char created[64];
    std::snprintf(created, sizeof created, "Created, %04d/%02d/%02d, %02d:%02d:%02d.%03d\n",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(now.tv_usec / 1000));
    // Missing buffers are left out of the count, as they get no section below.
    int boards = 0;
    for (CCaptureBuffer* buffer : DisplayBuffers)
        boards += buffer ? 1 : 0;
    if (!file.WriteString("[KorvelData]\nFileVersion, 1\n") || !file.WriteString(created) ||
        !file.WriteString(platform::Format("BoardCount, %d", boards) + "\n\n"))
        return fail();
    // Numbers the sections written, not the boards: with buffers for boards 0 and 2, the sections
    // are 0 and 1.
    int index = 0;
    for (CCaptureBuffer* buffer : DisplayBuffers) {
        if (!buffer)
            continue;
        if (!file.WriteString(platform::Format("[Board %d Data]", index++) + "\n\n") ||
            !buffer->WriteTextFile(file, nullptr))
            return fail();
    }
    // Data may reach the disk only at the close, so its result is checked before the old file is
    // replaced.
    if (!file.Close()) {
        const int error = file.Error();
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        errno = error;
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        const int error = ec.value();
        LogPrintf("[018] Open %s failed -- %d", path, error);
        std::filesystem::remove(temporary, ec);
        // Restored after the temporary file is removed, for the caller's message.
        errno = error;
        return false;
    }
    return true;
}

// Parses straight into the capture buffers, one section per board, and fills in the fields the
// readers elsewhere depend on. A failure part way leaves some capture buffers changed, but the
// display, the settings and the loaded-file facts are touched only after the last section is read.
bool CStateMachine::LoadTextFile(const std::string& path)
{
    const CNumericLocale locale;
    if (Running) {
        LogPrintf("[2329] Can't load capture file while acquisitions running");
        return false;
    }
    if (OwnerSystem && OwnerSystem->GetRingSize() < 2 && !WaitDrawn(1000))
        return false;
    platform::Utf16TextFile file;
    if (!file.Open(path, platform::Utf16TextFile::Mode::Read)) {
        LogPrintf("[019] Open file failed -- %d", file.Error());
        return false;
    }
    std::int32_t version = 0;
    std::int32_t count = 0;
    std::string created;
    // The conditions consume the file's lines from top to bottom, so their order is part of the
    // format. Only version 1 is accepted; the creation date is read just to get past it.
    if (!ExpectTextLine(file, "[KorvelData]") ||
        !ReadKeyInt(file, "File Version", version, 0, -1, 0, false) || version != 1 ||
        !ReadKeyString(file, "Created", created) || !ReadKeyInt(file, "BoardCount", count, 0, -1, 0, false) ||
        !SkipTextLine(file))
        return false;
    // A file of no boards would leave the old buffers to be shown as loaded.
    if (count < 1) {
        LogPrintf("[2333] Capture file holds %d boards", count);
        return false;
    }
    // Sections beyond the boards of this system are not read. Boards beyond the sections get all
    // their channels switched off below.
    const int boards = std::min<int>(count, static_cast<int>(Boards.size()));
    // Lines consumed so far: title, version, date, board count and the blank line.
    int line = 5;
    for (int b = 0; b < boards; ++b) {
        std::string text;
        // The section's heading and blank line are stepped over. The heading's board number isn't
        // compared, so sections go to the boards in file order.
        if (!ReadTextLine(file, text) || !SkipTextLine(file))
            return false;
        CCaptureBuffer* buffer = CaptureBuffers[static_cast<std::size_t>(b)];
        if (!buffer) {
            LogPrintf("[021] Null capture buffer");
            return false;
        }
        if (!buffer->ReadTextFile(file, line, nullptr)) {
            LogPrintf("[016] Read %s failed -- %d", path, file.Error());
            return false;
        }
        buffer->SamplesPerTimestampTick = Boards.front() ? Boards.front()->GetSamplesPerTimestampTick() : 0;
        // Needs the record length and rate that ReadTextFile has just stored.
        buffer->SecondsPerRecord = buffer->SamplesPerRecord / buffer->SamplesPerSecond;
        // The fields from here on describe plain samples in memory, one channel after the other,
        // and clear what an earlier raw or interleaved load may have left in the buffer.
        buffer->PixfoldPresent = 0;
        buffer->SampleStride = 1;
        buffer->StreamLayout = 0;
        // Rebuilt from the channels' Disabled marks, which must agree with the count and the mask.
        buffer->EnabledChannelCount = 0;
        buffer->EnabledChannelMask = 0;
        for (int c = 0; c < buffer->ChannelCount; ++c) {
            if (buffer->Channels[c].Disabled == 0) {
                buffer->EnabledChannelCount += 1;
                buffer->EnabledChannelMask |= 1u << c;
            }
        }
    }
    CConfig& config = CConfig::Instance();
    for (std::size_t b = 0; b < Boards.size() && b < static_cast<std::size_t>(CConfig::kMaxBoards); ++b) {
        // No buffer is looked at for a board without a section: its capture buffer still holds
        // older data that must not show up as loaded.
        const CCaptureBuffer* buffer = static_cast<int>(b) < boards ? CaptureBuffers[b] : nullptr;
        const int perBoard =
            Boards[b] ? std::min(Boards[b]->GetChannelCount(), CBoardConfig::kMaxChannels) : 0;
        for (int c = 0; c < perBoard; ++c) {
            config.Boards[b].Channels[c].Disabled =
                !buffer || c >= buffer->ChannelCount || buffer->Channels[c].Disabled != 0;
        }
    }
    file.Close();
    // The display no longer holds an acquisition of a binary capture file.
    LoadedFileName.clear();
    LoadedAcquisition = 0;
    RecordIndex = 0;
    // Board 0's buffer gives the record count for all boards.
    RecordCount = static_cast<int>(CaptureBuffers.front()->RecordsPerCapture);
    CConfig::Instance().ClockSourceId = kClockSourceFile;
    // Same order as in LoadCaptureFile: the last frame ends first, then the buffers are exchanged,
    // then the new capture is drawn.
    WaitDrawn(platform::kInfinite);
    ShowLoadedCapture();
    Refresh(false);
    return true;
}
