#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class CChartSeries;

// One Name / Value row of a benchmark report or of a wizard's finish list.
struct BenchmarkRow
{
    std::string name;
    std::string value;
};

struct BenchmarkTable
{
    std::string caption;
    std::vector<BenchmarkRow> rows;
};

// The one figure of a benchmark report: the rate over time of the run.
struct BenchmarkFigure
{
    const CChartSeries* series = nullptr;
    std::string caption;    // "Figure 1. ..."
    std::string chartTitle; // above the plot
    std::string yTitle;     // the y axis title before " (unit)"
    bool interpolate = false;
    bool markers = true;
    // PNG files in "<report>_files" beside the report; else embedded as Base64.
    bool dataFiles = false;
    // Where an embedded figure's PNG is drawn before it is encoded (and removed).
    std::filesystem::path tempFolder;
};

// The numbered log lines of one benchmark's writers ("... %s": the reason).
struct BenchmarkReportLines
{
    const char* createDirectoryFailed;
    const char* htmlFailed;
    const char* textFailed;
};

// The report scheme the benchmark wizards share: an HTML file (head, style sheet, captioned
// Name/Value tables, the rate figure) and a text file (the summary and the rate points as
// columns). Every text from boards, driver, databases and file names is escaped; the figure's
// address is percent-encoded.
namespace benchreport {

// Writes the HTML report; false (logged) after a file error. A figure that cannot be drawn
// or encoded is left out.
bool WriteHtml(const std::filesystem::path& path, const std::string& title,
               const std::vector<BenchmarkTable>& tables, const BenchmarkFigure& figure,
               const BenchmarkReportLines& lines);

// Writes the text report: the title, the summary, the column header and one line per point.
bool WriteText(const std::filesystem::path& path, const std::string& title,
               const std::vector<BenchmarkRow>& summary, const std::string& xColumn,
               const std::string& yColumn, const CChartSeries& series, const BenchmarkReportLines& lines);

// "%c" of local time; empty for a time never taken.
std::string DateTimeText(const std::optional<std::chrono::system_clock::time_point>& when);

// Creates a new empty file base + extension, else base + "-1" + extension, "-2" and so on,
// exclusively and not through a link (report folders may be shared ones); its path, or an
// empty path (errno set) when none could be made.
std::filesystem::path ClaimFreeName(const std::filesystem::path& base, const std::string& extension);

// The figure folder of a report: "<name without extension>_files" beside it.
std::filesystem::path FigureFolder(const std::filesystem::path& report);

} // namespace benchreport
