// Feeds arbitrary bytes to the power data file reader. Every point it reads must be one the
// writer would write, and what it read, written and read again, must write the same file.
#include "calibration/engine/CalDataSeriesArray.h"
#include "calibration/engine/PowerDataFile.h"
#include "core/FileException.h"
#include "core/Tchar_exception.h"
#include "tests/fuzz/FuzzFiles.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    korvel::fuzz::OpenScratchLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = korvel::fuzz::InputFile(data, size);
    // An empty path means the input could not be stored, which says nothing about the reader.
    if (path.empty())
        return 0;
    CCalDataSeriesArray series;
    try {
        // Refusing the input with either exception is a normal outcome; only an accepted file goes
        // on to the checks.
        powerfile::ReadPowerDataFile(path, series);
    } catch (const Tchar_exception&) {
        return 0;
    } catch (const CFileException&) {
        return 0;
    }
    for (const CCalDataSeries* s : series.Items()) {
        // An accepted series must hold at least one point and have coupling 2.
        if (s->m_points.empty() || s->m_coupling != 2)
            __builtin_trap();
        // Channel, impedance and input range are kept once per series, so each point is checked
        // together with those of its series.
        for (const CCalDataPoint& p : s->m_points)
            if (p.status != CCalDataPoint::kPass ||
                !powerfile::IsValidDataLine(s->m_channel, s->m_impedance, s->m_inputRange, p.frequency,
                                            p.expected, p.measured))
                __builtin_trap();
    }
    if (korvel::fuzz::ScratchFolder().empty())
        return 0;
    const std::filesystem::path first = korvel::fuzz::ScratchFolder() / "first.power";
    const std::filesystem::path second = korvel::fuzz::ScratchFolder() / "second.power";
    // Both writes get the same fixed time and sensor, so neither can make the two files differ.
    const auto when = std::chrono::system_clock::time_point{};
    const powerfile::SensorIdentity sensor{"M", "N", "S"};
    try {
        powerfile::WritePowerDataFile(first, series, sensor, when);
        CCalDataSeriesArray back;
        powerfile::ReadPowerDataFile(first, back);
        // Only the number of series is compared here; their contents are covered by the byte
        // comparison at the end.
        if (back.size() != series.size())
            __builtin_trap();
        powerfile::WritePowerDataFile(second, back, sensor, when);
    } catch (const Tchar_exception&) {
        __builtin_trap(); // the writer wrote a file its reader refuses
    } catch (const CFileException&) {
        return 0;
    }
    // The second file is compared with the first, not with the input, so an accepted input need
    // not be laid out as the writer would do it.
    if (korvel::fuzz::ReadAll(first) != korvel::fuzz::ReadAll(second))
        __builtin_trap();
    return 0;
}
