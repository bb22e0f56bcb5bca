#pragma once

#include "kvx/CalibratorPlugin.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace calprompt {

// Passes one line to the host's log function; nothing without one.
void LogError(CALIBRATOR_LOG_FUNCTION log, const char* format, ...);

// The manual calibrator's settings: the limits of the instruments the operator sets by hand,
// their identity and calibration dates, the last voltage typed and the no-prompt option; kept
// in "Calprompt.ini" in the plugin data folder. Everything 0 or empty until a file was read or
// the dialog confirmed. Apart from the program's own CConfig.
class CConfig
{
public:
    double MinFrequency = 0.0; // Hz
    double MaxFrequency = 0.0;
    double MinLevel = 0.0; // V
    double MaxLevel = 0.0;
    double MinAmplitude = 0.0; // Vpp
    double MaxAmplitude = 0.0;
    double MinTrigger = 0.0; // V
    double MaxTrigger = 0.0;
    std::string Manufacturer; // UTF-8
    std::string Model;
    std::string SerialNumber;
    std::filesystem::path Path; // the settings file; empty: nothing is read or written
    double Offset = 0.0;        // V
    CALIBRATOR_DATE LastCalDate = 0;
    CALIBRATOR_DATE NextCalDate = 0;
    std::int32_t NoPrompt = 0;

    // False without a message for an empty path or a missing file. Every other failure logs
    // "Error: Read ..." through log; what was read before the failing line is kept.
    bool Read(CALIBRATOR_LOG_FUNCTION log);
    // Replaces the file whole (a temporary file renamed over it), so a failed write keeps the
    // old file; logs "Error: Write ..." then. False for an empty path too.
    bool Write(CALIBRATOR_LOG_FUNCTION log) const;

    // The file's text, "\n" line ends (written as CR LF).
    std::string Text() const;

    // A date line's value after the key and one character: the year (automatic base), month
    // and day, each after one separator; 0 unless it names a real day.
    static CALIBRATOR_DATE ParseDate(std::string_view text);
};

} // namespace calprompt
