#pragma once

#include <cstdint>
#include <string>

class CBoardSystem;
class CConfig;
class IRecordingHost;

// One Acquire To File run from the UI thread: after the dialog, a fixed number of ordinary
// acquisitions with the current settings go into one capture file while a progress window with
// Cancel watches the engine; then the file is finished or discarded, renamed by the plugins and
// browsed or reported.
class CAcquireToFileRun
{
public:
    CAcquireToFileRun(IRecordingHost& host, CBoardSystem& system, CConfig& config);
    void Run();
    std::string Path() const { return m_path; }

    // What one acquisition writes with the current settings: enabled channels x samples per
    // record x bytes per sample x records per acquisition.
    static std::int64_t BytesPerAcquisition(const CConfig& config, int bitsPerSample);

private:
    IRecordingHost& m_host;
    CBoardSystem& m_system;
    CConfig& m_config;
    std::string m_path;
};
