#pragma once

#include "core/ChartSeries.h"

#include <cstdint>
#include <optional>
#include <string>

class CBoardSystem;
class CConfig;
class IRecordingHost;

// One Stream To Disk run from the UI thread: after the wizard, the transfer geometry from the
// stored settings, an optional capture file, the boards' stream-buffer rings and the run's own
// settings; then the engine is watched with a progress window and a rate every 250 ms or more.
// Afterwards the settings are put back, the result reported, the file finished or discarded,
// renamed by the plugins, exported and browsed; a run without file writes a rate log.
class CStreamToDiskRun
{
public:
    CStreamToDiskRun(IRecordingHost& host, CBoardSystem& system, CConfig& config);

    // quickStart: the wizard skips its welcome page.
    void Run(bool quickStart);

    // What the last run did, for the caller's checks.
    std::string Path() const { return m_path; }
    const std::optional<CChartSeries>& RateSeries() const { return m_series; }

private:
    IRecordingHost& m_host;
    CBoardSystem& m_system;
    CConfig& m_config;
    std::string m_path;
    std::optional<CChartSeries> m_series;
};
