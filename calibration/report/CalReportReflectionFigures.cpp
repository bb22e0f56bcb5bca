#include "calibration/report/CalReportWriter.h"

#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Base64.h"
#include "core/HtmlEscape.h"
#include "core/LogFile.h"
#include "core/StdioFileUTF8.h"

#include <fmt/format.h>
#include <string>
#include <system_error>

// The reflections, external trigger and cross-talk figures.

namespace {

namespace fs = std::filesystem;

// The file moved to its new name, replacing one there; across file systems it is copied and the
// original removed. The reason when it could not be moved.
std::error_code MoveImage(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return error;
    error.clear();
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) || error) {
        std::error_code ignored;
        fs::remove(to, ignored);
        return error ? error : std::make_error_code(std::errc::io_error);
    }
    fs::remove(from, error);
    return {};
}

std::string PercentsDoubled(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

} // namespace

void CCalReportWriter::WriteReflectionsFigures(CStdioFileUTF8& file)
{
    const CCalDataSeriesArray* array = m_context->results.Slot(CAL_TASK_REFLECTIONS);
    if (!array || array->empty())
        return;
    const bool inline_ = InlineFigures();
    for (std::size_t s = 0; s < array->size(); ++s) {
        const CCalDataSeries& series = (*array)[s];
        for (const CCalDataPoint& point : series.m_points) {
            if (point.IsSkipped())
                continue;
            const fs::path source = GetFigurePath(++m_reflectionImageNumber, true);
            const int n = ++m_figureNumber;
            const fs::path destination = GetFigurePath(n, false);
            if (!inline_) {
                if (const std::error_code error = MoveImage(source, destination)) {
                    // The paths go into the format with their percent signs doubled.
                    const std::string line =
                        fmt::format("[1271] MoveFile {} to {} failed -- %d", PercentsDoubled(source.string()),
                                    PercentsDoubled(destination.string()));
                    LogPrintf(line.c_str(), error.value());
                    std::error_code ignored;
                    if (fs::exists(source, ignored))
                        fs::remove(source, ignored);
                    continue;
                }
            }
            file.WriteString("<table width=\"100%\">\n");
            file.WriteString(fmt::format(
                "<caption>Figure {}. Measure reflections Channel {} {} {} {}</caption>\n", n,
                HtmlEscape(ChannelName(series.m_channel)), HtmlEscape(CouplingName(series.m_coupling)),
                HtmlEscape(ImpedanceName(series.m_impedance)),
                HtmlEscape(InputRangeName(series.m_inputRange))));
            file.WriteString("<tr align=\"center\">");
            if (!inline_) {
                file.WriteString(fmt::format("<td><img src=\"{}\" alt=\"Figure {}\"></td>",
                                             HtmlEscape(GetFigureUrl(n)), n));
            } else {
                std::string text;
                if (Base64EncodeFile(source, text, 80)) {
                    std::error_code ignored;
                    fs::remove(source, ignored);
                    file.WriteString(
                        fmt::format("<td><img alt=\"Figure {}\" src=\"data:image/png;base64,\n", n));
                    file.WriteString(text);
                    file.WriteString("\"></td>");
                }
            }
            file.WriteString("</tr>\n");
            file.WriteString("</table>\n");
            file.WriteString("<p>&nbsp;</p>\n");
        }
    }
}

void CCalReportWriter::WriteExtTriggerFigures(CStdioFileUTF8&) {}

void CCalReportWriter::WriteCrossTalkFigures(CStdioFileUTF8&) {}
