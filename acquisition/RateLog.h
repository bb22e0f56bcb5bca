#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CChartSeries;

// The transfer-rate log of a Stream To Disk run without a capture file: the measured series as a
// text table (".txt") and as a line chart (".png") under one base name in the Benchmark folder.
class CRateLog
{
public:
    // The chart's axes for a series of (seconds, bytes per second) points.
    struct Ranges
    {
        std::uint32_t xTitleId = 0; // string id: seconds, minutes or hours
        double xFactor = 1.0;       // seconds to the x unit
        double xMax = 0.0;          // the x axis runs 0 .. xMax in the x unit
        double xStep = 0.0;
        std::uint32_t yUnitId = 0; // string id: "GB/s", "MB/s", "KB/s" or "B/s"
        double yFactor = 1.0;      // bytes per second to the y unit
        double yMin = 0.0;         // in bytes per second
        double yMax = 0.0;
        double yStep = 0.0;
    };

    // Pure: the x unit from the longest time, the y unit from the highest rate, with a tenth of
    // the rate span as margin on both sides; the y axis spans at least one unit, so a flat series
    // still has a step.
    static Ranges ComputeRanges(const CChartSeries& series);

    // folder, the system name, "_" and each board's serial text, "_" and the time stamp; the names
    // are made safe for file names.
    static std::filesystem::path BaseName(const std::filesystem::path& folder, const std::string& systemName,
                                          const std::vector<std::string>& serials, const std::string& stamp);

    // Both files for a non-empty series (an empty one writes nothing and is true).
    static bool WriteRateLog(const std::filesystem::path& base, const CChartSeries& series,
                             std::int64_t bytesPerTransfer, const std::string& systemName, bool interpolate,
                             bool markers);
    static bool WriteRateTable(const std::filesystem::path& path, const CChartSeries& series);
    // The series as a chart of ComputeRanges's axes: the title, the y axis titled "yTitle (unit)".
    static bool RenderChart(const std::filesystem::path& path, const CChartSeries& series,
                            const std::string& title, const std::string& yTitle, bool interpolate,
                            bool markers);
    static bool WriteRateChart(const std::filesystem::path& path, const CChartSeries& series,
                               std::int64_t bytesPerTransfer, const std::string& systemName, bool interpolate,
                               bool markers);
};
