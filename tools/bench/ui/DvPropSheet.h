#pragma once

#include "platform/Thread.h"
#include "tools/bench/DataVerifier.h"
#include "tools/bench/IWizardProgress.h"
#include "tools/bench/PmTask.h"
#include "tools/bench/ui/BenchmarkBusyPage.h"
#include "tools/bench/ui/BenchmarkPropSheet.h"
#include "tools/bench/ui/BenchmarkTitlePage.h"
#include "tools/bench/ui/DvFilePage.h"
#include "tools/bench/ui/DvFinishPage.h"
#include "tools/bench/ui/DvOptionsPage.h"
#include "tools/bench/ui/DvResultsPage.h"
#include "tools/bench/ui/PmOptionsPage.h"
#include "tools/bench/ui/PmResultsPage.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class CWindowPos;

using CDvWelcomePage = CBenchmarkTitlePage;
using CDvBusyPage = CBenchmarkBusyPage;
using CPmBusyPage = CBenchmarkBusyPage;

// The Data Verification Wizard: a capture file and one of two tasks on it, glitches and phase
// shifts of a sine (CDataVerifier) or the periods of a signal (CPmTask), each run on the sheet's
// worker while its busy page shows progress, then its results and a text report beside the
// file. Back from the results and finish pages returns to the file page; a run with the same
// options as the last completed one is skipped and its results shown again.
class CDvPropSheet : public CBenchmarkPropSheet, public IWizardProgress
{
    Q_OBJECT
public:
    static constexpr int kReportButtonId = 1853;

    explicit CDvPropSheet(QWidget* parent = nullptr);
    ~CDvPropSheet() override;

    // The busy pages' start: StartVerification or StartPulseMeasurement by the page shown.
    bool StartBenchmark() override;
    void AbortBenchmark() override { m_abort = 1; }
    void ShowResults(CBenchmarkFinishPage&) override {}
    void OnWizardProgress(int code, std::int64_t value, const std::string& text) override;

    // The file page's check of the header; true when the file is acceptable.
    bool CheckFileHeader(const std::string& path);
    bool StartVerification();
    bool StartPulseMeasurement();
    void ShowVerificationResults();
    void ShowPulseResults();
    void GoToEntry(const DV_ENTRY& entry);
    void JoinWorker();

    // What the main window loads for display when a mismatch is clicked: the file, buffer,
    // record and sample.
    std::function<void(const std::string&, int, int, std::uint32_t)> loadCapture;
    // Asks the main window for a display refresh with reset before a run.
    std::function<void()> refreshDisplay;

    CDvFilePage& FilePage() { return m_file; }
    CDvOptionsPage& OptionsPage() { return m_options; }
    CDvBusyPage& BusyPage() { return m_busy; }
    CDvResultsPage& ResultsPage() { return m_results; }
    CPmOptionsPage& PulseOptionsPage() { return m_pmOptions; }
    CPmBusyPage& PulseBusyPage() { return m_pmBusy; }
    CPmResultsPage& PulseResultsPage() { return m_pmResults; }

    // The stored corner the sheet opens at and keeps when it goes; before DoModal or Create.
    void SetWindowPosition(CWindowPos* position) { m_pWindowPos = position; }

    bool RunStarted() const { return m_runStarted; }
    bool Skipped() const { return m_skip; }
    const std::vector<DV_ENTRY>& Entries() const { return m_entries; }
    std::vector<DV_ENTRY>& Entries() { return m_entries; }
    const DV_RESULTS& Results() const { return m_dvResults; }
    std::vector<CPmBin>& Bins() { return m_bins; }
    const PM_RESULTS& PulseResults() const { return m_pmResultsData; }
    const std::string& Summary() const { return m_summary; }

    // The file facts the header check kept.
    struct FileFacts
    {
        std::uint32_t samplesPerRecord = 0; // after the engine's adjustment
        std::uint32_t recordsPerBuffer = 0;
        std::uint32_t bitsPerSample = 16;
        double sampleRate = 0;
        std::uint32_t channelCount = 16;
        bool continuous = false;
        std::uint32_t bytesPerSample = 2;
    };
    const FileFacts& Facts() const { return m_facts; }

protected:
    bool OnInitDialog() override;

private:
    // The options of the last completed run; the task -1 until one completed.
    struct LastRun
    {
        std::string path;
        int task = -1;
        std::uint32_t limit = 0;
        int channel = 0;
        std::uint32_t bufferSize = 0;
        std::int64_t maxErrors = 0;
        int level = 0;
        // Unused options stay 0, so a run of either task compares whole.
        bool operator==(const LastRun&) const = default;
    };
    // What a run leaves for its results page: success, the failure as the summary shows it
    // and the line of what it found (empty: none).
    struct RunEnd
    {
        bool ok = false;
        std::string failure;
        std::string found;
    };
    // The options are those of the last completed run: its results are shown again.
    bool ShowLastRunAgain();
    // Runs the task on the worker, then the summary, the last completed run and Next.
    bool StartWorker(const LastRun& wanted, std::function<RunEnd()> task);
    // Waits for the run and hands its page the summary; false when the run was skipped (the
    // report and end line came with the earlier run).
    bool RunToShow(CResultsListPage& page);
    // The run's report beside the capture file (kept for Report...), its end line and beep.
    void EndRun(std::uint32_t suffixId, const std::function<bool(const std::filesystem::path&)>& write);
    void VerificationThread();
    void PulseThread();
    void PressNextLater();

    CDvWelcomePage m_welcome;
    CDvFilePage m_file;
    CDvOptionsPage m_options;
    CDvBusyPage m_busy;
    CDvResultsPage m_results;
    CPmOptionsPage m_pmOptions;
    CPmBusyPage m_pmBusy;
    CPmResultsPage m_pmResults;
    CDvFinishPage m_finish;
    platform::Thread m_worker;

    CWindowPos* m_pWindowPos = nullptr;
    bool m_placed = false; // shown at the stored position: its place is kept when it goes
    bool m_runStarted = false;
    std::atomic<std::uint32_t> m_abort{0};
    bool m_failed = false;
    std::vector<DV_ENTRY> m_entries;
    LastRun m_last;
    bool m_skip = false;
    DV_RESULTS m_dvResults;
    FileFacts m_facts;
    std::vector<CPmBin> m_bins;
    PM_RESULTS m_pmResultsData;
    std::string m_summary;
};

// What the opener hands the wizard from the settings and takes back when a run was started.
struct VerificationOptions
{
    std::string path;
    std::string folder;
    int task = 0;
    double errorLevel = 5.0;
    std::string resultsFolder;
    int channel = 1;
    std::uint32_t kSamplesPerBuffer = 64;
    std::uint32_t maxErrors = 1000;
    int pulseChannel = 1;
    double pulseLevel = 0;
    CWindowPos* windowPosition = nullptr;
};

// Runs the wizard modally on the options (task 1: pulse measurement); true when a run was
// started, with the options as the user left them.
bool RunDataVerificationWizard(QWidget* parent, VerificationOptions& options,
                               std::function<void(const std::string&, int, int, std::uint32_t)> loadCapture,
                               std::function<void()> refreshDisplay);
