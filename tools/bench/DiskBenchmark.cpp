/*
 * Measures how fast a drive takes data by writing the same random block again and again into a
 * newly created file. Run picks buffered or unbuffered writing, creates the file through makeFile,
 * then loops over the blocks, reporting progress and taking a rate point at each interval. The
 * sync comes before the elapsed time is read, so data still in the cache is paid for. Once the
 * file exists, abort, write failure and success share the same ending: totals stored, file closed
 * and deleted.
 */
#include "tools/bench/DiskBenchmark.h"

#include "acquisition/VolumeFacts.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "platform/Tick.h"
#include "platform/Volume.h"
#include "resources/StringIds.h"
#include "tools/bench/IDiskBenchmarkFile.h"
#include "tools/bench/IWizardProgress.h"

#include <cerrno>
#include <cstring>
#include <random>

namespace {

// Alignment of the write buffer in memory; unbuffered writes generally demand aligned memory as
// well as whole sectors.
constexpr std::size_t kPage = 4096;

// m_error keeps the code of the last failed call, and a later success does not clear it. Read
// Error() only after a call has reported failure.
class SystemFile final : public IDiskBenchmarkFile
{
public:
    bool Create(const std::filesystem::path& path, bool unbuffered) override
    {
        // New and not through a link: the folder may be a shared one such as /tmp.
        unsigned flags = platform::File::NoFollow | (unbuffered ? platform::File::NoBuffering : 0u);
        if (m_file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateNew, flags))
            return true;
        m_error = m_file.LastError();
        return false;
    }
    std::size_t Write(const void* data, std::size_t bytes) override
    {
        const std::size_t put = m_file.Write(data, bytes);
        // A short write may leave no system error behind. EIO stands in for it, so that a failure
        // does not come with error code 0.
        if (put != bytes)
            m_error = m_file.LastError() ? m_file.LastError() : EIO;
        return put;
    }
    bool Sync() override
    {
        if (m_file.Sync())
            return true;
        m_error = m_file.LastError() ? m_file.LastError() : EIO;
        return false;
    }
    void Close() override { m_file.Close(); }
    int Error() const override { return m_error; }

private:
    platform::File m_file;
    int m_error = 0;
};

std::string ErrorOf(int error)
{
    return ErrorText(static_cast<std::uint32_t>(error));
}

} // namespace

// The sheet, abort flag and rate points are borrowed pointers that must outlive Run; each may be
// null, which switches that feature off.
CDiskBenchmark::CDiskBenchmark(std::filesystem::path filePath, std::int32_t blockSize,
                               std::int32_t blockCount, IWizardProgress* sheet,
                               const std::atomic<std::uint32_t>* abortFlag,
                               std::vector<CChartPoint>* ratePoints, std::int32_t updateInterval_ms,
                               std::int32_t pause_ms)
    : makeFile(&CDiskBenchmark::MakeSystemFile), m_filePath(std::move(filePath)), m_blockSize(blockSize),
      m_blockCount(blockCount), m_sheet(sheet), m_abortFlag(abortFlag), m_updateInterval(updateInterval_ms),
      m_pause(pause_ms), m_ratePoints(ratePoints)
{
}

CDiskBenchmark::~CDiskBenchmark() = default;

std::unique_ptr<IDiskBenchmarkFile> CDiskBenchmark::MakeSystemFile()
{
    return std::make_unique<SystemFile>();
}

void CDiskBenchmark::Send(int code, std::int64_t value, const std::string& text)
{
    if (m_sheet)
        m_sheet->OnWizardProgress(code, value, text);
}

bool CDiskBenchmark::Run()
{
    const std::string drive = platform::MountPoint(m_filePath).string();
    Send(IWizardProgress::Text, 0, FormatResString(sid::DiskWriting, drive));

    bool unbuffered = false;
    if (CConfig::Instance().DisableFileCache) {
        const std::uint32_t sector = VolumeFacts::Of(m_filePath).bytesPerSector;
        // Unbuffered writes must cover whole sectors: 65536 % 512 is 0 and passes, 1000 % 512 is
        // 488 and falls back to buffered writing. The sign is tested first because the remainder
        // is taken in unsigned arithmetic.
        if (sector != 0 && m_blockSize > 0 && m_blockSize % sector == 0)
            unbuffered = true;
        else
            LogPrintf("[685] Unable to set no buffering flag -- BytesPerSector = %lu",
                      static_cast<unsigned long>(sector));
    }
    std::unique_ptr<IDiskBenchmarkFile> file = makeFile();
    // Leaving here skips the removal at the end, so a file that already stood under this name is
    // not deleted.
    if (!file->Create(m_filePath, unbuffered)) {
        LogPrintf("[678] CreateFile %s failed -- %s", m_filePath.string(), ErrorOf(file->Error()));
        return false;
    }

    bool result = false;
    std::int64_t written = 0;
    std::uint32_t s = platform::GetTickCount();
    platform::AlignedBuffer block;
    // A zero or negative block size counts as 0 bytes; one byte is then allocated just to have a
    // valid buffer.
    const std::size_t blockBytes = m_blockSize > 0 ? static_cast<std::size_t>(m_blockSize) : 0;
    if (!block.Allocate(blockBytes ? blockBytes : 1, kPage)) {
        LogPrintf("[675] VirtualAlloc %lu bytes failed", static_cast<unsigned long>(blockBytes));
    } else {
        // Random bytes, drawn once before the timing starts.
        std::mt19937_64 random(std::random_device{}());
        // Fills eight bytes at a time and clips the last copy: a 20-byte block takes words at 0
        // and 8 and four bytes at 16.
        for (std::size_t i = 0; i < block.Size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(block.Data() + i, &word, std::min<std::size_t>(8, block.Size() - i));
        }
        Send(IWizardProgress::Range, m_blockCount);
        // Falls back to one second, which also keeps the division below from meeting zero.
        const std::uint32_t interval =
            m_updateInterval > 0 ? static_cast<std::uint32_t>(m_updateInterval) : 1000;
        if (m_ratePoints) {
            m_ratePoints->clear();
            // Reserves room for one hour of points, 3600 at 1000 ms, so that the vector rarely
            // reallocates while the clock runs.
            m_ratePoints->reserve(3600000 / interval);
        }
        // Restarts the clock, leaving the allocation and random fill out of the time.
        s = platform::GetTickCount();
        std::uint32_t last = s;
        std::int64_t atLastPoint = 0;
        result = true;
        for (std::int32_t i = 0; i < m_blockCount; ++i) {
            if (m_abortFlag && m_abortFlag->load(std::memory_order_relaxed)) {
                result = false;
                break;
            }
            const std::size_t put = file->Write(block.Data(), blockBytes);
            // Added before the check, so a partial last block still counts in the total.
            written += static_cast<std::int64_t>(put);
            if (put != blockBytes) {
                LogPrintf("[676] WriteFile failed -- %s", ErrorOf(file->Error()));
                result = false;
                break;
            }
            Send(IWizardProgress::Step, 0);
            if (m_pause > 0)
                platform::Sleep(static_cast<std::uint32_t>(m_pause));
            const std::uint32_t t = platform::GetTickCount();
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
            // 0x100 gives 512 ms.
            if (t - last >= interval) {
                // Bytes per second over this interval alone: 50,000,000 bytes in 500 ms give
                // 100,000,000.
                const double rate = static_cast<double>(written - atLastPoint) * 1000.0 / (t - last);
                atLastPoint = written;
                // Taken before the text is sent, so the time the page needs to show it falls into
                // the next interval.
                const std::uint32_t t2 = platform::GetTickCount();
                Send(IWizardProgress::Text, 0,
                     FormatResMessage(sid::DiskWritingRate, drive, FormatSiValue(rate, "")));
                if (m_ratePoints)
                    m_ratePoints->push_back({(t2 - s) * 0.001, rate});
                last = t2;
            }
        }
        // Buffered, the loop ends once the page cache holds the bytes: the time runs until the
        // disk has them.
        if (written > 0 && !file->Sync()) {
            // The sync also runs after an abort or a failed write, as long as some bytes were
            // written.
            LogPrintf("[676] WriteFile failed -- %s", ErrorOf(file->Error()));
            result = false;
        }
    }
    m_bytesWritten = written;
    m_elapsedTime = static_cast<std::int32_t>(platform::GetTickCount() - s);
    file->Close();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing; it does not change the result.
    std::filesystem::remove(m_filePath, ec);
    return result;
}
