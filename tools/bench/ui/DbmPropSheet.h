#pragma once

#include "core/ChartSeries.h"
#include "platform/Thread.h"
#include "tools/bench/BenchmarkReport.h"
#include "tools/bench/DiskDrives.h"
#include "tools/bench/IWizardProgress.h"
#include "tools/bench/ui/BenchmarkBusyPage.h"
#include "tools/bench/ui/BenchmarkFinishPage.h"
#include "tools/bench/ui/BenchmarkPropSheet.h"
#include "tools/bench/ui/BenchmarkTitlePage.h"
#include "tools/bench/ui/DbmOptionsPage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class IDiskBenchmarkFile;

using CDbmWelcomePage = CBenchmarkTitlePage;
using CDbmBusyPage = CBenchmarkBusyPage;
using CDbmFinishPage = CBenchmarkFinishPage;

// The Disk Benchmark Wizard: welcome (247), options (248), busy (249) and finish (250). Leaving
// the options page makes a fresh work folder on the drive; the busy page runs CDiskBenchmark on
// the sheet's worker, which reports through OnWizardProgress and presses Next at its end; the
// finish page removes the work folder and shows the speed and the drive's properties.
class CDbmPropSheet : public CBenchmarkPropSheet, public IWizardProgress
{
    Q_OBJECT
public:
    static constexpr int kReportButtonId = 1851;

    explicit CDbmPropSheet(QWidget* parent = nullptr);
    ~CDbmPropSheet() override;

    bool StartBenchmark() override;
    void AbortBenchmark() override { m_abort = 1; }
    void ShowResults(CBenchmarkFinishPage& page) override;
    // From the worker: handed to the busy page on the UI thread, waiting for it.
    void OnWizardProgress(int code, std::int64_t value, const std::string& text) override;

    // A new user-only work folder on the drive (in a folder of the user's on that file system
    // where the mount point is not writable); false with the error number.
    bool CreateWorkFolder(const std::string& driveRoot, int* error = nullptr);
    void RemoveWorkFolder();
    bool ReadDriveProperties(const std::string& driveRoot);

    bool WriteHtmlReport(const std::filesystem::path& path);
    bool WriteTextReport(const std::filesystem::path& path);

    CDbmOptionsPage& OptionsPage() { return m_options; }
    CBenchmarkBusyPage& BusyPage() { return m_busy; }
    CBenchmarkFinishPage& FinishPage() { return m_finish; }
    const std::filesystem::path& WorkFolder() const { return m_workFolder; }
    std::int64_t BytesWritten() const { return m_bytesWritten; }
    std::int32_t TransferTime() const { return m_transferTime; }
    // Waits for the worker (serving its sends).
    void JoinWorker();

    // Makes the run's work file (tests count or fail its writes); empty: the system's file.
    std::function<std::unique_ptr<IDiskBenchmarkFile>()> makeFile;

private:
    void BenchmarkThread();
    std::vector<BenchmarkRow> SummaryRows() const;
    std::vector<BenchmarkRow> DriveRows() const;

    CDbmWelcomePage m_welcome;
    CDbmOptionsPage m_options;
    CDbmBusyPage m_busy;
    CDbmFinishPage m_finish;
    platform::Thread m_worker;

    std::filesystem::path m_workFolder;
    std::atomic<std::uint32_t> m_abort{0};
    std::uint32_t m_failed = 0;
    std::int32_t m_transferTime = 0;
    std::int64_t m_bytesWritten = 0;
    std::optional<std::chrono::system_clock::time_point> m_start, m_end;
    diskdrives::Properties m_drive;
    std::uint32_t m_bytesPerSector = 0;
    std::unique_ptr<CChartSeries> m_series;
};

// The options the opener hands in and takes back after Finish.
struct DiskBenchmarkOptions
{
    std::int32_t blockSize = 4096; // KB
    std::int32_t blocksPerFile = 100;
    std::string rootPath;
};

// Builds the wizard with the options and runs it modally; after Finish the options hold the
// user's choice. Returns the sheet's result.
int RunDiskBenchmarkWizard(QWidget* parent, DiskBenchmarkOptions& options);
