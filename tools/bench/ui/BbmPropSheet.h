#pragma once

#include "tools/bench/BusBenchmarkRun.h"
#include "tools/bench/ui/BbmOptionsPage.h"
#include "tools/bench/ui/BenchmarkBusyPage.h"
#include "tools/bench/ui/BenchmarkFinishPage.h"
#include "tools/bench/ui/BenchmarkPropSheet.h"
#include "tools/bench/ui/BenchmarkTitlePage.h"

#include <functional>

class IRecordingHost;
class QTimer;

// The bus wizard's welcome, busy and finish pages are the shared ones with its ids.
using CBbmWelcomePage = CBenchmarkTitlePage;
using CBbmBusyPage = CBenchmarkBusyPage;
using CBbmFinishPage = CBenchmarkFinishPage;

// The Bus Benchmark Wizard: welcome (251), options (252), busy (253) and finish (254). The busy
// page starts the run; a 100 ms timer of the sheet is the run's look at the engine, so the UI
// keeps running between looks; the run's end presses Next.
class CBbmPropSheet : public CBenchmarkPropSheet, private IBusBenchmarkView
{
    Q_OBJECT
public:
    static constexpr int kReportButtonId = 1852;

    CBbmPropSheet(IRecordingHost& host, QWidget* parent = nullptr);
    ~CBbmPropSheet() override;

    bool StartBenchmark() override;
    void AbortBenchmark() override;
    void ShowResults(CBenchmarkFinishPage& page) override;

    // WM_BENCHMARK_RUN: the run begins.
    void OnRunBenchmark();
    // One look of the run at the engine (the 100 ms timer; public for tests).
    void OnPollTimer();
    bool PollTimerActive() const;

    bool WriteHtmlReport(const std::string& path) { return m_run.WriteHtmlReport(path); }
    bool WriteTextReport(const std::string& path) { return m_run.WriteTextReport(path); }

    CBbmOptionsPage& OptionsPage() { return m_options; }
    CBenchmarkBusyPage& BusyPage() { return m_busy; }
    CBenchmarkFinishPage& FinishPage() { return m_finish; }
    CBusBenchmarkRun& Run() { return m_run; }

private:
    void SetProgressRange(int upper) override { m_busy.SetProgressRange(upper); }
    void SetProgressPos(int pos) override { m_busy.SetProgressPos(pos); }
    void SetStatusText(const std::string& text) override { m_busy.SetStatusText(text); }
    void RunEnded() override;

    CBbmWelcomePage m_welcome;
    CBbmOptionsPage m_options;
    CBbmBusyPage m_busy;
    CBbmFinishPage m_finish;
    CBusBenchmarkRun m_run;
    QTimer* m_poll;
};

// What the opener hands the wizard from the master board.
struct BusBenchmarkDefaults
{
    std::int32_t bytesPerSample = 2;
    std::int32_t maxSamplesPerTransfer = 8388608;
    std::int32_t transfersPerAcquisition = 500;
};

// The opener's default transfers per acquisition: 500, or, when more, the transfers of about
// 30 s at the bus's peak rate (bytes per second) in whole hundreds.
std::int32_t DefaultBenchmarkTransfers(double peakBytesPerSecond, int bytesPerSample, int channels);

// Builds the wizard with the defaults and runs it modally; its result (ID_WIZFINISH after
// Finish).
int RunBusBenchmarkWizard(QWidget* parent, IRecordingHost& host, const BusBenchmarkDefaults& defaults,
                          std::function<void()> configureInput);
