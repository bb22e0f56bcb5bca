/*
 * Writes a calibration run's power-sensor corrections as comma-separated text and rebuilds the
 * series from such a file. Both directions share IsValidDataLine, so the writer drops what the
 * reader would refuse. Series boundaries are not stored: the reader infers them from a change of
 * channel, impedance or range between consecutive lines. Coupling is not stored either, and the
 * reader fills in DC.
 */
#include "calibration/engine/PowerDataFile.h"

#include "board/SafeFileName.h"
#include "calibration/engine/CalDataSeriesArray.h"
#include "core/FileException.h"
#include "core/Tchar_exception.h"
#include "platform/Format.h"
#include "platform/TextFile.h"
#include "platform/WinParse.h"

#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <string_view>

namespace powerfile {

namespace {

constexpr double kCoupling = 2.0; // a loaded series is always DC

[[noreturn]] void ThrowFileError(const platform::TextFile& file, const std::filesystem::path& path)
{
    const int error = file.Error();
    throw CFileException(CFileException::CauseFromErrno(error), error, path);
}

// A driver value that stays above 0 when truncated to a whole number and fits the field it goes
// into.
bool IsDriverValue(double value)
{
    // The comparisons also refuse NaN. 0.9 fails because it would truncate to 0, and the upper
    // bound keeps the later cast to int32 defined.
    return value >= 1.0 && value <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
}

// A line break inside an identity text would end the comment line early, and the remainder, having
// no leading semicolon, would be read as data or as the empty line that ends it.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Fields 1 to 6 end at the next comma, field 7 is the rest of the line.
bool SplitDataLine(std::string_view line, std::array<double, 7>& fields)
{
    // Each pass parses the text before the first comma, then cuts it off together with the comma;
    // the tab and blank after the comma stay at the front of the next field. Fewer than six commas
    // make the line malformed.
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos)
            return false;
        fields[i] = platform::ParseDouble(line.substr(0, comma));
        line.remove_prefix(comma + 1);
    }
    fields[6] = platform::ParseDouble(line);
    return true;
}

} // namespace

bool IsValidDataLine(double channel, double impedance, double inputRange, double frequency, double expected,
                     double measured)
{
    // The channel is tested before truncation: 63.9 passes and becomes 63, while -0.5 is refused
    // although it would truncate to 0. NaN fails every comparison here.
    return channel >= 0.0 && channel < 64.0 && IsDriverValue(impedance) && IsDriverValue(inputRange) &&
           frequency > 0.0 && expected > 0.0 && measured > 0.0;
}

void WritePowerDataFile(const std::filesystem::path& path, const CCalDataSeriesArray& series,
                        const SensorIdentity& sensor, std::chrono::system_clock::time_point when)
{
    platform::TextFile file;
    if (!file.Open(path, platform::TextFile::Mode::Write))
        ThrowFileError(file, path);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The whole text is built in memory and written in one call, so a single check covers the
    // write.
    std::string text = std::string(kHeader) + "\n";
    platform::FormatTo(text, "; %d/%02d/%02d,\t %02d:%02d:%02d\n", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    platform::FormatTo(text, "; %s,\t %s,\t %s\n", OneLine(sensor.manufacturer), OneLine(sensor.model),
                       OneLine(sensor.serialNumber));
    for (const CCalDataSeries* s : series.Items()) {
        for (const CCalDataPoint& point : s->m_points) {
            if (point.IsSkipped() || !IsValidDataLine(s->m_channel, s->m_impedance, s->m_inputRange,
                                                      point.frequency, point.expected, point.measured))
                continue;
            platform::FormatTo(text, "%d,\t %d,\t %d,\t %g,\t %g,\t %g,\t %g\n", s->m_channel, s->m_impedance,
                               s->m_inputRange, point.frequency, point.expected, point.measured, point.error);
        }
    }
    // Closing can also fail, when buffered text is flushed to the disk, so its result counts as
    // much as that of the write.
    if (!file.WriteString(text) || !file.Close())
        ThrowFileError(file, path);
}

FrequencyBounds ReadPowerDataFile(const std::filesystem::path& path, CCalDataSeriesArray& into)
{
    platform::TextFile file;
    if (!file.Open(path, platform::TextFile::Mode::Read))
        throw Tchar_exception("Unable to open power data file.");
    std::string line;
    // ReadLine returns false both at the end of the file and on a read error; Error tells the two
    // apart.
    if (!file.ReadLine(line))
        throw Tchar_exception(file.Error() ? "Unable to open power data file." : "Unexpected EOF.");
    if (line != kHeader)
        throw Tchar_exception("Unexpected data.");

    FrequencyBounds bounds;
    std::unique_ptr<CCalDataSeries> current;
    // An empty line ends the data just as the end of the file does; nothing after it is read.
    while (file.ReadLine(line) && !line.empty()) {
        if (line.front() == ';')
            continue;
        std::array<double, 7> v{};
        if (!SplitDataLine(line, v))
            throw Tchar_exception("Unexpected text line");
        // The seventh value, the error in dB, is taken as it stands and not checked.
        if (!IsValidDataLine(v[0], v[1], v[2], v[3], v[4], v[5]))
            throw Tchar_exception("Unexpected data line");
        const auto channel = static_cast<std::int32_t>(v[0]);
        const auto impedance = static_cast<std::int32_t>(v[1]);
        const auto range = static_cast<std::int32_t>(v[2]);
        // Only neighbouring lines are grouped. Lines with ranges 1, 1, 2, 1 and otherwise equal
        // keys give three series, since a returning key does not reopen its earlier series.
        if (!current || current->m_channel != channel || current->m_impedance != impedance ||
            current->m_inputRange != range) {
            if (current)
                into.Add(std::move(current));
            current = std::make_unique<CCalDataSeries>();
            current->m_channel = channel;
            current->m_coupling = static_cast<std::int32_t>(kCoupling);
            current->m_impedance = impedance;
            current->m_inputRange = range;
        }
        CCalDataPoint point;
        point.frequency = v[3];
        point.expected = v[4];
        point.measured = v[5];
        point.error = v[6];
        point.status = CCalDataPoint::kPass;
        current->Add(point);
        // The first point replaces the 1e100 start value. Highest starts at 1.0, so it stays there
        // when all points lie below 1 Hz.
        bounds.lowest = std::fmin(bounds.lowest, point.frequency);
        bounds.highest = std::fmax(bounds.highest, point.frequency);
    }
    // Checked before the last series is added, so a read error discards the series still being
    // filled.
    if (file.Error())
        ThrowFileError(file, path);
    // No key change follows the last series, so it has to be added here.
    if (current)
        into.Add(std::move(current));
    return bounds;
}

std::filesystem::path PowerDataFileName(const std::filesystem::path& folder, const SensorIdentity& sensor,
                                        const std::string& timestamp)
{
    // The texts are cleaned before joining because a slash in one of them would otherwise be taken
    // as a folder separator.
    return folder / (SafeFileName(sensor.manufacturer) + "_" + SafeFileName(sensor.model) + "_" +
                     SafeFileName(sensor.serialNumber) + "_" + SafeFileName(timestamp) + ".power");
}

} // namespace powerfile
