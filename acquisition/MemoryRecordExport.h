#pragma once

#include <string>

class CConfig;
class CStateMachine;
class IRecordingHost;

// Reads a capture file back transfer by transfer and writes every record of every enabled
// channel into record files of one export format: "<prefix>_<board>.<transfer>.<record>.<channel>",
// or one file per board and channel "<prefix>_<board>.<channel>" when merging or when the file
// holds one continuous stream (header flag 2). The prefix is the export folder and the capture
// file's name without its extension.
class CMemoryRecordExport
{
public:
    // True when every record was written; false on a failure (logged by the exporters or here)
    // or a cancel in the progress window.
    static bool Run(IRecordingHost& host, CStateMachine& engine, const CConfig& config,
                    const std::string& path, std::string folder, int format, bool merge,
                    const std::string& userDataFolder);
};
