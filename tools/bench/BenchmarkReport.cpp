/*
 * Writes benchmark results as an HTML report and as a plain text file, and reserves unused names
 * for such files. The HTML writer puts out head, tables and figure in order; the figure is either
 * a PNG in a folder beside the report or Base64 text inside it. Exceptions thrown while a report
 * is written end in a log line and a false result, while a figure that cannot be made is skipped
 * and the report goes on.
 */
#include "tools/bench/BenchmarkReport.h"

#include "acquisition/RateLog.h"
#include "core/Base64.h"
#include "core/ChartSeries.h"
#include "core/Global.h"
#include "core/HtmlEscape.h"
#include "core/LogFile.h"
#include "core/ReportStyle.h"
#include "core/StdioFileUTF8.h"
#include "platform/Format.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace benchreport {
namespace {

// A minimum width, not a limit: shorter names are padded on the right, longer ones push the tab
// along.
constexpr int kNameWidth = 18;

// An embedded figure's PNG lives only until it is encoded: a name of its own, so that two
// reports written at once, or a file left by another program, cannot meet it.
std::filesystem::path ScratchPng(const std::filesystem::path& folder)
{
    static std::atomic<unsigned> counter{0};
    // The process id separates programs running at once, the counter separates calls within one
    // process, and the clock guards against a leftover file from an earlier process with the same
    // id.
    return folder / platform::Format(
                        "figure-%d-%u-%lld.png", static_cast<int>(::getpid()), ++counter,
                        static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// The picture is finished before the first line of HTML goes out, so each early return leaves the
// report without a figure but never with half a table.
void WriteFigure(CStdioFileUTF8& file, const std::filesystem::path& report, const BenchmarkFigure& figure,
                 const BenchmarkReportLines& lines)
{
    if (!figure.series || figure.series->m_points.empty())
        return;
    const std::filesystem::path folder = FigureFolder(report);
    const std::string pngName = platform::Format("figure%d.png", 1);
    std::filesystem::path png;
    if (figure.dataFiles) {
        // An existing folder is no error, so a report can be written again under the same name.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            LogPrintf(lines.createDirectoryFailed, error.message());
            return;
        }
        png = folder / pngName;
    } else {
        png = ScratchPng(figure.tempFolder.empty() ? CGlobal::Instance().m_tempFolder : figure.tempFolder);
    }
    if (!CRateLog::RenderChart(png, *figure.series, figure.chartTitle, figure.yTitle, figure.interpolate,
                               figure.markers)) {
        // Removes a partly drawn file; whether the removal works does not matter, as the figure is
        // dropped anyway.
        std::error_code ignored;
        std::filesystem::remove(png, ignored);
        return;
    }
    std::string cell;
    if (figure.dataFiles) {
        // The address is relative, just the folder name and the file, so report and folder can be
        // moved together: run.html refers to run_files/figure1.png.
        const std::string src = folder.filename().string() + "/" + pngName;
        // Percent-encoding comes first because it belongs to the address; HTML escaping then
        // protects the finished address inside the attribute.
        cell = platform::Format("<td><img src=\"%s\" alt=\"Figure %d\"></td>",
                                HtmlEscape(PercentEncodePath(src)), 1);
    } else {
        std::string base64;
        const bool encoded = Base64EncodeFile(png, base64, 80) != 0;
        std::error_code ignored;
        // Removed before the result is checked, so a failed encoding leaves no scratch file behind
        // either.
        std::filesystem::remove(png, ignored);
        if (!encoded)
            return;
        cell = platform::Format("<td><img alt=\"Figure %d\" src=\"data:image/png;base64,\n", 1) + base64 +
               "\"></td>";
    }
    file.WriteString("<table width=\"100%\">\n");
    file.WriteString("<caption>" + HtmlEscape(figure.caption) + "</caption>\n");
    file.WriteString("<tr align=\"center\">" + cell + "</tr>\n");
    file.WriteString("</table>\n<p>&nbsp;</p>\n");
}

} // namespace

std::filesystem::path FigureFolder(const std::filesystem::path& report)
{
    // Only the last extension is dropped: a.b.html gets the folder a.b_files.
    return report.parent_path() / (report.stem().string() + "_files");
}

std::string DateTimeText(const std::optional<std::chrono::system_clock::time_point>& when)
{
    if (!when)
        return {};
    const std::time_t t = std::chrono::system_clock::to_time_t(*when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[128];
    // strftime returns 0 when the text does not fit, and the buffer is then unspecified; building
    // the string from n gives an empty text in that case.
    const std::size_t n = std::strftime(text, sizeof text, "%c", &local);
    return std::string(text, n);
}

bool WriteHtml(const std::filesystem::path& path, const std::string& title,
               const std::vector<BenchmarkTable>& tables, const BenchmarkFigure& figure,
               const BenchmarkReportLines& lines)
{
    try {
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite |
                                      CStdioFileUTF8::typeText);
        const std::string t = HtmlEscape(title);
        file.WriteString(std::string(kReportDoctype) + "\n<html>\n<head>\n");
        file.WriteString("<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">\n");
        file.WriteString(platform::Format("<meta name=\"generator\" content=\"%s %s\">\n", "KorvelDSO",
                                          HtmlEscape(CGlobal::Instance().m_productVersionText)));
        file.WriteString("<title>" + t + "</title>\n");
        file.WriteString("<style type=\"text/css\">\n");
        for (const char* rule : kReportStyleRules)
            file.WriteString(std::string(rule) + "\n");
        file.WriteString("</style>\n</head>\n<body>\n");
        file.WriteString("<h1>" + t + "</h1>\n");
        file.WriteString("<p>Created " + HtmlEscape(DateTimeText(std::chrono::system_clock::now())) +
                         "</p>\n");
        for (const BenchmarkTable& table : tables) {
            file.WriteString("<table width=\"50%\">\n");
            file.WriteString("<caption>" + HtmlEscape(table.caption) + "</caption>\n");
            file.WriteString("<tr><th>Name</th><th>Value</th></tr>\n");
            for (const BenchmarkRow& row : table.rows)
                file.WriteString("<tr><td>" + HtmlEscape(row.name) + "</td><td>" + HtmlEscape(row.value) +
                                 "</td></tr>\n");
            file.WriteString("</table>\n<p>&nbsp;</p>\n");
        }
        // The report's path goes along because the figure folder is derived from it.
        WriteFigure(file, path, figure, lines);
        file.WriteString("</body>\n</html>\n");
        // Closed inside the try block, so an exception at this point is logged and returns false
        // instead of being lost after a reported success.
        file.Close();
        return true;
    } catch (const std::exception& e) {
        // The reason is cut to 260 bytes to keep the log line bounded.
        LogPrintf(lines.htmlFailed, std::string(e.what()).substr(0, 260));
        return false;
    }
}

// Nothing is escaped here, as the output is plain text. Summary rows, headings and points share
// one layout of padded first column, tab and second column.
bool WriteText(const std::filesystem::path& path, const std::string& title,
               const std::vector<BenchmarkRow>& summary, const std::string& xColumn,
               const std::string& yColumn, const CChartSeries& series, const BenchmarkReportLines& lines)
{
    try {
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite |
                                      CStdioFileUTF8::typeText);
        file.WriteString(title + "\n");
        for (const BenchmarkRow& row : summary)
            file.WriteString(platform::Format("%-*s \t%s\n", kNameWidth, row.name, row.value));
        file.WriteString("\n");
        file.WriteString(platform::Format("%-*s \t%s\n", kNameWidth, xColumn, yColumn));
        file.WriteString(platform::Format("%-*s \t%s\n", kNameWidth, "--------", "-------------"));
        for (const CChartPoint& point : series.m_points)
            file.WriteString(platform::Format("%-*.3lf \t%.4lg\n", kNameWidth, point.x, point.y));
        file.WriteString("\n\n");
        file.Close();
        return true;
    } catch (const std::exception& e) {
        LogPrintf(lines.textFailed, std::string(e.what()).substr(0, 260));
        return false;
    }
}

std::filesystem::path ClaimFreeName(const std::filesystem::path& base, const std::string& extension)
{
    for (int n = 0; n < 100000; ++n) {
        std::filesystem::path path = base;
        // Text is appended to the name as it stands, so a dot in the base survives: run.5 becomes
        // run.5.html, then run.5-1.html.
        path += (n == 0 ? std::string() : platform::Format("-%d", n)) + extension;
        // O_EXCL makes the check and the creation one step, so two programs looking for a name at
        // the same time cannot both get the same one.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays on disk after closing; it is what keeps the name reserved for
            // the caller.
            return path;
        }
        // Only a taken name is worth another number. Other errors, such as a folder without write
        // permission, would come back for each candidate, so the search stops with errno giving
        // the reason.
        if (errno != EEXIST && errno != ELOOP)
            return {};
    }
    // Reached when the plain name and the numbers 1 to 99999 are all taken; the last attempt may
    // have left ELOOP, so errno is set to one fixed value.
    errno = EEXIST;
    return {};
}

} // namespace benchreport
