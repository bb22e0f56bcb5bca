#pragma once

#include <cstdint>
#include <string>

class CBoardSystem;
class CStateMachine;
class CStreamSettingsOverride;
class IRecordingHost;

// Steps the recording runs share around their capture file.
namespace recording {

// Removes the file; a failure is logged with failureLine ("... %s ... %d": path, errno).
bool DeleteFile(const std::string& path, const char* failureLine);

// The message with the reason of the engine's failed capture file write on a line after it, when
// a write failed.
std::string WithWriteError(std::string message, const CStateMachine& engine);

// False, with a message naming the value, when it lies outside 1..maximum: counts from a settings
// file the engine, the boards or the capture file cannot take.
bool CheckRunValue(const char* what, std::int64_t value, std::int64_t maximum);

// After a streaming run into a file of total transfers of which done completed: asks whether
// to keep a partial file, patches the header of a kept partial or circular file, deletes an
// unwanted or empty one (the engine's handle closed first). True when the file stays. A kept
// file whose header cannot be patched stays as written and is reported by name.
bool KeepStreamFile(CStateMachine& engine, const std::string& path, std::int64_t done, std::int64_t total,
                    bool cancelled, bool overflow, const char* deleteFailureLine);

// The end of a run with a kept file the user wants to see: its first acquisition is loaded (a
// failure says so) and the browser opened when the file has more than one record or transfer.
void ShowKeptFile(IRecordingHost& host, CStateMachine& engine, const std::string& path);

// The loops' pause between two looks at the engine: ms in slices of 10 ms, ending early once
// the run has ended, so that its result shows without waiting out the pause.
void PauseWhileRunning(IRecordingHost& host, const CStateMachine& engine, std::uint32_t ms);

// The end of a streaming run, whatever its outcome: the overridden settings back, the stream
// buffers released, the boards set up again and, after a run that drew nothing (quiet), the
// display running again.
void EndStreamingRun(IRecordingHost& host, CBoardSystem& system, CStateMachine& engine,
                     CStreamSettingsOverride& saved, bool quiet);

} // namespace recording
