#pragma once

#include <string>

class CBoardSystem;
class CConfig;
class IRecordingHost;

// One Stream To Memory run from the UI thread: the transfers go into a ring of stream buffers
// in RAM sized for the whole run, and the engine writes them out to a capture file when asked.
// Two bars follow the transfers into RAM and those written out; afterwards the settings are put
// back, the result reported, and a kept file finished, renamed by the plugins, exported and
// browsed.
class CStreamToMemoryRun
{
public:
    CStreamToMemoryRun(IRecordingHost& host, CBoardSystem& system, CConfig& config);
    void Run();
    std::string Path() const { return m_path; }

private:
    IRecordingHost& m_host;
    CBoardSystem& m_system;
    CConfig& m_config;
    std::string m_path;
};
