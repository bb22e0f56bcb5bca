#pragma once

#include "core/ChartSeries.h"
#include "tools/bench/BenchmarkReport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBoardSystem;
class CConfig;
class CStateMachine;
class CStreamSettingsOverride;
class IRecordingHost;

// What the bus benchmark shows while it runs: the busy page's bar and status line, and the
// press of Next that moves the wizard to its finish page once the run has ended.
class IBusBenchmarkView
{
public:
    virtual ~IBusBenchmarkView() = default;
    virtual void SetProgressRange(int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void RunEnded() = 0;
};

// One bus benchmark: an ordinary continuous AutoDMA acquisition into stream buffers with the
// display off, its completed transfers counted into a rate series, its own settings put back
// on every way out, then the HTML and text reports. Everything runs on the UI thread: Begin
// starts the run, Step is its 100 ms look at the engine (the wizard's timer calls it, so the
// UI stays live between looks and Cancel lands), and the last Step ends it.
class CBusBenchmarkRun
{
public:
    // The engine's look-up interval; rate points come every UpdateInterval_ms.
    static constexpr std::uint32_t kPollInterval_ms = 100;

    CBusBenchmarkRun(IRecordingHost& host, IBusBenchmarkView& view, CConfig& config);
    ~CBusBenchmarkRun();
    CBusBenchmarkRun(const CBusBenchmarkRun&) = delete;
    CBusBenchmarkRun& operator=(const CBusBenchmarkRun&) = delete;

    // The options of the run (from the options page).
    std::int32_t SamplesPerTransfer = 1048576;
    std::int32_t TransfersPerAcquisition = 100;
    std::int32_t BytesPerSample = 2;
    std::int32_t EnabledChannels = 0;
    std::int64_t BytesPerAcquisition = 0;

    // The log's start lines and the cleared results; true.
    bool StartBenchmark();
    // Saves and overrides the settings, prepares the boards and starts the first pass. False
    // when the run has already ended (no master, no buffers, a failed start): the view has
    // been told.
    bool Begin();
    // One look at the engine; false once the run has ended (settings back, reports written,
    // the view told).
    bool Step();
    // Cancel on the busy page: the next Step stops the engine.
    void Abort() { m_abort = 1; }
    // Ends a run that is still going without its reports or the view (its window goes): stops
    // the engine as Cancel does, waiting for it, then puts the settings back. The destructor
    // calls it.
    void Close();
    bool Running() const { return m_active; }

    // The finish page's sentence ("[...]" marks the bold part) and its board rows.
    std::string ResultSentence();
    std::vector<BenchmarkRow> BoardProperties();
    // The HTML report's system table: board type and count, library and driver versions, and
    // per board its serial, bus, memory, versions and configuration database or EEPROM options.
    std::vector<BenchmarkRow> SystemProperties();

    bool WriteHtmlReport(const std::string& path);
    bool WriteTextReport(const std::string& path);

    // Bytes one transfer carries over all enabled channels (64-bit).
    std::int64_t BytesPerTransfer() const;
    // UpdateInterval_ms, with 0 (or a value beyond a signed int) taken as 1000.
    std::uint32_t UpdateInterval() const;

    // Results.
    std::uint32_t AbortFlag() const { return m_abort; }
    std::uint32_t FailedFlag() const { return m_failed; }
    std::int64_t BytesTransferred() const { return m_bytesTransferred; }
    std::uint32_t TransferTime_ms() const { return m_transferTime_ms; }
    const std::string& ReportPath() const { return m_reportPath; }
    const CChartSeries* Series() const { return m_series.get(); }
    // The series of the last pass, kept for the reports until the run ends.
    std::optional<std::chrono::system_clock::time_point> BenchmarkStart() const { return m_start; }
    std::optional<std::chrono::system_clock::time_point> BenchmarkEnd() const { return m_end; }

private:
    void StartPass();
    void StopEngine(CStateMachine& engine);
    void EndPass();
    void PutBack();
    void Finish();
    void WriteReports();
    std::vector<BenchmarkRow> SummaryRows() const;

    IRecordingHost& m_host;
    IBusBenchmarkView& m_view;
    CConfig& m_config;
    CBoardSystem* m_system = nullptr;
    std::unique_ptr<CStreamSettingsOverride> m_saved;
    std::unique_ptr<CChartSeries> m_series;
    bool m_active = false;
    bool m_monitoring = false;
    bool m_stepping = false;
    std::uint32_t m_abort = 0;
    std::uint32_t m_failed = 0;
    std::int64_t m_bytesTransferred = 0;
    std::uint32_t m_transferTime_ms = 0;
    std::optional<std::chrono::system_clock::time_point> m_start, m_end;
    std::string m_reportPath;
    std::uint32_t m_startTick = 0;
    std::uint32_t m_lastTick = 0;
    std::int64_t m_lastCount = 0;
};
