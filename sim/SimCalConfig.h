#pragma once

#include <filesystem>

// The simulated calibrator's options, kept in "CalSimulator.ini" in the plugins' data folder:
// the frequency and level limits it reports. One process-wide instance (Instance).
class CSimCalConfig
{
public:
    static CSimCalConfig& Instance();
    virtual ~CSimCalConfig() = default;

    // False with a "[1010]" line when a section, key or the version is missing (values read
    // before stay); false without a line for an empty path or an unreadable file.
    bool Read();
    // Writes a temporary file beside the path and renames it over the old one, so a failed
    // write ("[1008]") keeps the previous file.
    bool Write();

    double MinFrequency = 1.0;
    double MaxFrequency = 1e7;
    double MinLevel = -10.0;
    double MaxLevel = 10.0;
    std::filesystem::path Path;
};
