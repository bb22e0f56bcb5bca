/*
 * Runs a timed sequential write on a worker thread and turns its outcome into report files and a
 * finish page. StartBenchmark clears the last run's state and starts BenchmarkThread, which fills
 * the result members, writes the reports and queues a step back to the UI thread that presses
 * Next. ShowResults joins the worker before it reads those members, most of which have no lock;
 * only the abort flag is atomic, since it is set while the run is going. The work folder has to
 * exist before the run starts and may go only after the worker has ended.
 */
#include "tools/bench/ui/DbmPropSheet.h"

#include "acquisition/VolumeFacts.h"
#include "board/SafeFileName.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/VolumeHelpers.h"
#include "platform/Format.h"
#include "platform/UiThreadCall.h"
#include "platform/Volume.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"
#include "tools/bench/BenchmarkReport.h"
#include "tools/bench/DiskBenchmark.h"
#include "tools/bench/IDiskBenchmarkFile.h"

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr int kWelcome = 247, kBusy = 249, kFinish = 250;

const BenchmarkReportLines kDiskLines{"[1152] CreateDirectory failed -- %s",
                                      "[1153] Write HTML report failed - %s",
                                      "[1154] Write text report failed - %s"};

// Keeps spaces out of the report's file name: "4 MB" becomes "4_MB".
std::string Blanks(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// Where the work folder goes on a drive whose mount point this user may not write to: the
// first of the user's folders that lies on that file system.
std::filesystem::path WritableFolderOn(const std::string& root)
{
    const std::filesystem::path candidates[] = {CGlobal::Instance().m_userDataRoot,
                                                CConfig::Instance().AutoDmaFolder,
                                                CGlobal::Instance().m_tempFolder};
    for (const std::filesystem::path& folder : candidates) {
        std::error_code ec;
        // The error_code overload makes a folder that can't be examined count as unusable instead
        // of throwing.
        if (folder.empty() || !std::filesystem::is_directory(folder, ec))
            continue;
        if (platform::MountPoint(folder) == std::filesystem::path(root) && VolumeFacts::Of(folder).writable)
            return folder;
    }
    // An empty path tells CreateWorkFolder to try the drive's root after all, so that the user
    // gets the real error.
    return {};
}

} // namespace

CDbmPropSheet::CDbmPropSheet(QWidget* parent)
    : CBenchmarkPropSheet(sid::DiskBenchmarkWizard, kReportButtonId, "[1155] ShellExecute failed %u -- %d",
                          parent),
      m_welcome(kWelcome, 1698), m_options(*this), m_busy(kBusy, *this, {1849, 1700, 1701}),
      m_finish(kFinish, *this, {1702, 1709, 1914, CDbmOptionsPage::IDD})
{
    m_options.SetHeader(LoadResString(sid::DbmOptionsTitle), LoadResString(sid::BenchmarkOptionsSubtitle));
    m_busy.SetHeader(LoadResString(sid::DbmBusyTitle), LoadResString(sid::BenchmarkBusySubtitle));
    AddPage(&m_welcome);
    AddPage(&m_options);
    AddPage(&m_busy);
    AddPage(&m_finish);
}

// A sheet that goes stops its run and takes its work folder with it.
CDbmPropSheet::~CDbmPropSheet()
{
    // The flag comes before the join so that the run can end early, and the join before the
    // removal because the work file lies in that folder. All of it happens here, while the pages
    // and result members the worker uses still exist.
    m_abort = 1;
    JoinWorker();
    RemoveWorkFolder();
}

void CDbmPropSheet::JoinWorker()
{
    // Makes repeated calls harmless: StartBenchmark, ShowResults and the destructor all join,
    // whether or not a worker was started.
    if (m_worker.Joinable())
        m_worker.Join();
}

bool CDbmPropSheet::CreateWorkFolder(const std::string& driveRoot, int* error)
{
    // The user can go back and leave the options page again, so the folder of the earlier pass is
    // removed before its path is overwritten.
    RemoveWorkFolder();
    std::filesystem::path parent = driveRoot;
    if (!VolumeFacts::Of(parent).writable) {
        const std::filesystem::path other = WritableFolderOn(driveRoot);
        if (!other.empty())
            parent = other;
    }
    const std::string name = "KorvelTemp_" + FileTimestampText(false);
    // New and user-only: the drive may be a shared folder such as /tmp.
    for (int n = 0; n < 1000; ++n) {
        std::filesystem::path folder = parent / (n == 0 ? name : platform::Format("%s-%d", name, n));
        if (::mkdir(folder.c_str(), 0700) == 0) {
            m_workFolder = folder;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    // Saved first because logging may change errno. After 1000 taken names it is still EEXIST.
    const int e = errno;
    LogPrintf("[677] CreateDirectory %s failed -- %s\n", (parent / name).string(),
              ErrorText(static_cast<std::uint32_t>(e)));
    if (error)
        *error = e;
    return false;
}

void CDbmPropSheet::RemoveWorkFolder()
{
    if (m_workFolder.empty())
        return;
    // Errors come back in ec instead of being thrown, which matters because the destructor calls
    // this too.
    std::error_code ec;
    if (std::filesystem::is_directory(m_workFolder, ec)) {
        std::filesystem::remove_all(m_workFolder, ec);
        if (ec)
            LogPrintf("[680] RemoveDirectory %s failed -- %s", m_workFolder.string(), ec.message());
    }
    // Forgotten even if the removal failed, which makes the next call do nothing.
    m_workFolder.clear();
}

bool CDbmPropSheet::ReadDriveProperties(const std::string& driveRoot)
{
    if (!diskdrives::ReadProperties(driveRoot, m_drive))
        return false;
    m_bytesPerSector = VolumeFacts::Of(driveRoot).bytesPerSector;
    return true;
}

bool CDbmPropSheet::StartBenchmark()
{
    // An earlier worker writes the members reset below, so it must have ended first.
    JoinWorker();
    m_busy.SetProgressPos(0);
    if (!ReadDriveProperties(m_options.DriveRoot)) {
        LogPrintf("[1147] Unable to get drive properties -- '%s'", m_options.DriveRoot);
        return false;
    }
    LogPrintf("Begin Disk Benchmark");
    LogPrintf(" Drive = %s", m_options.DriveRoot);
    LogPrintf(" Block size = %lu KB", static_cast<unsigned long>(m_options.BlockSize));
    LogPrintf(" Blocks per file = %lu", static_cast<unsigned long>(m_options.BlocksPerFile));
    LogPrintf(" Bytes to write = %I64d (%sB)", m_options.FileSize, FormatByteCount(m_options.FileSize));
    // Cleared after the join and before the new thread starts: earlier, it could revive a run
    // being aborted; later, it could wipe out a new Cancel.
    m_abort = 0;
    m_failed = 0;
    m_transferTime = 0;
    m_bytesWritten = 0;
    m_start.reset();
    m_end.reset();
    // Without this, a run that writes no report would offer the one of the run before.
    SetReportPath({});
    m_finish.ShowReportButton = false;
    try {
        m_worker = platform::Thread("disk benchmark", [this] { BenchmarkThread(); });
    } catch (const std::system_error& e) {
        // Makes ShowResults say that the benchmark failed, although no worker ever ran.
        m_failed = 1;
        LogPrintf("[674] Unable to create worker thread -- %s", e.what());
        return false;
    }
    return true;
}

void CDbmPropSheet::BenchmarkThread()
{
    const std::filesystem::path workFile = m_workFolder / (FileTimestampText(false) + ".bin");
    auto series = std::make_unique<CChartSeries>();
    const CConfig& config = CConfig::Instance();
    // The block size goes in as bytes: the largest, 1048576 KB, becomes 2^30 and still fits 32
    // bits. The benchmark fills the points through a raw pointer, which stays valid when the
    // unique_ptr is moved later, as the series itself doesn't move.
    CDiskBenchmark benchmark(workFile, m_options.BlockSize * 1024, m_options.BlocksPerFile, this, &m_abort,
                             &series->m_points, static_cast<std::int32_t>(config.UpdateInterval_ms),
                             static_cast<std::int32_t>(config.Pause_ms));
    if (makeFile)
        benchmark.makeFile = makeFile;
    m_start = std::chrono::system_clock::now();
    m_failed = benchmark.Run() ? 0 : 1;
    m_end = std::chrono::system_clock::now();
    m_transferTime = benchmark.ElapsedTime();
    m_bytesWritten = benchmark.BytesWritten();

    // The report writers read the series from this member; it is needed only until both files are
    // written.
    m_series = std::move(series);
    std::string report;
    // A run without a single point writes no report, so the path stays empty and the Report...
    // button hidden.
    if (!m_series->m_points.empty()) {
        const std::filesystem::path root = m_drive.rootPath;
        // The path "/" has no file name, so it gets a word of its own; /mnt/data gives "data".
        const std::string drive = root == "/" ? std::string("root") : root.filename().string();
        const std::filesystem::path base =
            CGlobal::Instance().m_benchmarkFolder /
            SafeFileName("Drive_" + drive + "_" +
                         Blanks(FormatByteCount(std::int64_t(m_options.BlockSize) * 1024)) + "_" +
                         FileTimestampText(false));
        std::error_code ec;
        std::filesystem::create_directories(base.parent_path(), ec);
        const std::filesystem::path html = benchreport::ClaimFreeName(base, ".htm");
        if (!html.empty() && WriteHtmlReport(html))
            report = html.string();
        // Both files are written, but the HTML one is preferred for the Report... button; the text
        // file is offered only when the HTML failed.
        const std::filesystem::path text = benchreport::ClaimFreeName(base, ".txt");
        if (!text.empty() && WriteTextReport(text) && report.empty())
            report = text.string();
    }
    m_series.reset();
    // Pages and report path are touched on the UI thread only, so the worker queues this step and
    // can end without waiting for it. The report path is captured by value because the local is
    // gone by then, and Qt drops the call if the sheet is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, report] {
            SetReportPath(report);
            m_finish.ShowReportButton = !report.empty();
            // Next is pressed only while the busy page is showing; on another page it would move
            // the user on unasked.
            if (GetActivePage() == &m_busy)
                PressButton(platform::ID_WIZNEXT);
        },
        Qt::QueuedConnection);
}

void CDbmPropSheet::OnWizardProgress(int code, std::int64_t value, const std::string& text)
{
    // Capturing by reference works because the call waits until the UI thread has run it.
    platform::CallOnUiThread([&] { m_busy.ShowProgress(code, value, text); });
}

void CDbmPropSheet::ShowResults(CBenchmarkFinishPage& page)
{
    // After the join the result members can be read without a lock, and nothing has the work file
    // in use when its folder goes.
    JoinWorker();
    RemoveWorkFolder();
    std::string sentence;
    // Abort is tested before failure, so a run that was cancelled and also failed is reported as
    // aborted.
    if (m_abort) {
        sentence = LoadResString(sid::BenchmarkAborted);
        LogPrintf(" Benchmark aborted");
    } else if (m_failed) {
        sentence = LoadResString(sid::BenchmarkFailed);
        LogPrintf(" Benchmark failed");
    }
    LogPrintf("Bytes written = %s", FormatByteCount(m_bytesWritten));
    if (m_bytesWritten > 0) {
        // The time is in milliseconds: 419430400 bytes in 2000 ms make 209715200 bytes per second.
        // A time of 0 gives a rate of 0 instead of a division by zero.
        const double rate =
            m_transferTime ? static_cast<double>(m_bytesWritten) * 1000.0 / m_transferTime : 0.0;
        // A failed or aborted run keeps its sentence before the speed it reached.
        const std::string speed = FormatResString(sid::DiskAverageSpeed, FormatSiValue(rate, ""));
        sentence = sentence.empty() ? speed : sentence + " " + speed;
        LogPrintf(" Transfer time = %s", FormatDuration(m_transferTime * 0.001));
        LogPrintf(" Transfer rate = %s", FormatSiValue(rate, "B/s"));
    }
    page.SetSentence(sentence);
    if (!page.AddRows(DriveRows()))
        return;
    LogPrintf("End Disk Benchmark");
    QApplication::beep();
}

std::vector<BenchmarkRow> CDbmPropSheet::DriveRows() const
{
    std::vector<BenchmarkRow> rows{{"Drive Name", m_drive.rootPath}, {"Drive Type", m_drive.typeText}};
    if (!m_drive.volumeName.empty())
        rows.push_back({"Volume Name", m_drive.volumeName});
    rows.push_back({"File System", m_drive.fileSystem});
    rows.push_back({"Total Bytes", FormatByteCount(m_drive.totalBytes)});
    rows.push_back({"Available Bytes", FormatByteCount(m_drive.availableBytes)});
    // Must stay the last row: WriteHtmlReport replaces the value of back() with the plain number.
    rows.push_back({"Bytes Per Sector", FormatByteCount(m_bytesPerSector)});
    return rows;
}

std::vector<BenchmarkRow> CDbmPropSheet::SummaryRows() const
{
    const double rate = m_transferTime ? static_cast<double>(m_bytesWritten) * 1000.0 / m_transferTime : 0.0;
    // Bytes Per Block must stay first, because WriteTextReport overwrites the value at index 0.
    return {
        {"Bytes Per Block", FormatByteCount(std::int64_t(m_options.BlockSize) * 1024)},
        {"Blocks Per File", platform::Format("%lu", static_cast<unsigned long>(m_options.BlocksPerFile))},
        {"Benchmark Start", benchreport::DateTimeText(m_start)},
        {"Benchmark End", benchreport::DateTimeText(m_end)},
        {"Benchmark Time", FormatDuration(m_transferTime * 0.001)},
        {"Bytes To Write", FormatByteCount(m_options.FileSize)},
        {"Bytes Written", FormatByteCount(m_bytesWritten)},
        {"Average Write Speed (bytes/sec)", FormatSiValue(rate, "")},
    };
}

bool CDbmPropSheet::WriteHtmlReport(const std::filesystem::path& path)
{
    static const CChartSeries kEmpty;
    const CConfig& config = CConfig::Instance();
    BenchmarkFigure figure;
    // The series exists only while the worker writes its reports; at other times an empty one
    // stands in. It is static so that the pointer in the figure stays valid.
    figure.series = m_series ? m_series.get() : &kEmpty;
    figure.caption = platform::Format("Figure %d. Sequential write speed", 1);
    figure.chartTitle = FormatResMessage(sid::DiskChartTitle, m_drive.rootPath, m_drive.volumeName,
                                         FormatByteCount(std::int64_t(m_options.BlockSize) * 1024));
    figure.yTitle = LoadResString(sid::WriteSpeedAxisTitle);
    figure.interpolate = config.EnableInterpolation;
    figure.markers = config.DrawMarkers;
    figure.dataFiles = config.CreateHtmlDataFiles;
    figure.tempFolder = CGlobal::Instance().m_tempFolder;
    std::vector<BenchmarkRow> drive = DriveRows();
    drive.back().value = platform::Format("%lu", static_cast<unsigned long>(m_bytesPerSector));
    const std::vector<BenchmarkTable> tables{
        {platform::Format("Table %d. Report summary", 1), SummaryRows()},
        {platform::Format("Figure %d. Drive properties", 2), drive},
    };
    return benchreport::WriteHtml(path, LoadResString(sid::DiskBenchmarkReportTitle), tables, figure,
                                  kDiskLines);
}

bool CDbmPropSheet::WriteTextReport(const std::filesystem::path& path)
{
    static const CChartSeries kEmpty;
    std::vector<BenchmarkRow> summary = SummaryRows();
    // Replaced before the insert below, which shifts this row to index 1. The text report gives
    // the block size in K, such as "4096 K".
    summary[0].value = platform::Format("%lu K", static_cast<unsigned long>(m_options.BlockSize));
    summary.insert(summary.begin(), {"Drive Name", m_drive.rootPath});
    return benchreport::WriteText(
        path, LoadResString(sid::DiskBenchmarkReportTitle), summary, LoadResString(sid::RateTimeSeconds),
        LoadResString(sid::WriteSpeedAxisTitle), m_series ? *m_series : kEmpty, kDiskLines);
}

int RunDiskBenchmarkWizard(QWidget* parent, DiskBenchmarkOptions& options)
{
    CDbmPropSheet sheet(parent);
    CDbmOptionsPage& page = sheet.OptionsPage();
    // Set before DoModal, since the options page picks its preselected drive from DriveRoot when
    // it is initialised.
    page.BlockSize = options.blockSize;
    page.BlocksPerFile = options.blocksPerFile;
    page.DriveRoot = options.rootPath;
    const int result = sheet.DoModal();
    // Any other result leaves the caller's options untouched, even if the user changed them in the
    // wizard.
    if (result == platform::ID_WIZFINISH) {
        options.blockSize = page.BlockSize;
        options.blocksPerFile = page.BlocksPerFile;
        options.rootPath = page.DriveRoot;
    }
    return result;
}
