#pragma once

#include <chrono>
#include <filesystem>
#include <string>

class CCalDataSeriesArray;

// The power data file (".power"): the power-sensor corrections of a calibration run, read back
// by later runs. Text with CR LF line ends: the header line, a comment line with the time of
// writing, a comment line with the sensor's identity, then one line per point:
// "channel,\t impedance,\t range,\t frequency,\t expected W,\t measured W,\t error dB".
// Numbers are written and read in the "C" form, whatever the user's locale.
namespace powerfile {

inline constexpr const char* kHeader = "Korvel Power Calibration Data";

// The power sensor's identity texts.
struct SensorIdentity
{
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
};

// Lowest and highest frequency of the points read (1e100 and 1.0 when there were none).
struct FrequencyBounds
{
    double lowest = 1e100;
    double highest = 1.0;
};

// What a data line must hold to be read: a channel from 0 to 63, impedance and input range
// values of at least 1 that fit a driver value (they are truncated), and frequency, expected and measured
// power above 0. The writer leaves out every point that fails it, so that its files always read.
bool IsValidDataLine(double channel, double impedance, double inputRange, double frequency, double expected,
                     double measured);

// Creates or empties the file and writes it from the series: every point that is not skipped
// and passes IsValidDataLine, series after series. Line ends in the identity texts become
// blanks. Throws CFileException when the file cannot be created or written.
void WritePowerDataFile(const std::filesystem::path& path, const CCalDataSeriesArray& series,
                        const SensorIdentity& sensor, std::chrono::system_clock::time_point when);

// Reads the file's series (coupling DC, every point PASS) and appends each to the array as it
// completes, so that a failure keeps the series read before it. Throws Tchar_exception
// "Unable to open power data file.", "Unexpected EOF.", "Unexpected data.", "Unexpected text
// line" or "Unexpected data line"; a read error throws CFileException.
FrequencyBounds ReadPowerDataFile(const std::filesystem::path& path, CCalDataSeriesArray& into);

// "<folder>/<manufacturer>_<model>_<serial>_<timestamp>.power", every name made safe for a
// file name.
std::filesystem::path PowerDataFileName(const std::filesystem::path& folder, const SensorIdentity& sensor,
                                        const std::string& timestamp);

} // namespace powerfile
