/*
 * Builds the calibration report as one HTML document and provides the helpers that its tables and
 * figures share. Write resets the counters, loads the result texts and numbers the footnotes, then
 * WriteDocument writes head, tables, figures and footnotes in page order to a single file. The
 * order matters: marks in the tables use footnote numbers fixed beforehand, and table captions use
 * the counter that the begin methods have just advanced. Figures are either files in a folder
 * beside the report or images embedded in the page, and InlineFigures decides which for every path
 * and link.
 */
#include "calibration/report/CalReportWriter.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Base64.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/HtmlEscape.h"
#include "core/LocaleDateTime.h"
#include "core/LogFile.h"
#include "core/ReportStyle.h"
#include "core/ResString.h"
#include "core/StdioFileUTF8.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"
#include "resources/StringIds.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The caption texts of the task kinds; 0 for a kind without one.
constexpr std::uint32_t kCaptionIds[kCalTaskCount] = {sid::CalCaptionVerifyCalibration,
                                                      sid::CalCaptionCalibrate,
                                                      sid::CalCaptionFrequencyResponse,
                                                      sid::CalCaptionImpedance,
                                                      sid::CalCaptionCapacitance,
                                                      sid::CalCaptionVerifyOffset,
                                                      sid::CalCaptionNullOffset,
                                                      sid::CalCaptionDynamicResponse,
                                                      sid::CalCaptionReflections,
                                                      sid::CalCaptionFastExtClock,
                                                      sid::CalCaptionSlowExtClock,
                                                      sid::CalCaptionPllExtClock,
                                                      sid::CalCaptionInternalClock,
                                                      sid::CalCaptionUnipolarPosition,
                                                      sid::CalCaptionPowerSupply,
                                                      sid::CalCaptionPllIntClock,
                                                      sid::CalCaptionPllIntClockDes,
                                                      sid::CalCaptionPllExtClockDes,
                                                      sid::CalCaptionFastExtClockDes,
                                                      sid::CalCaptionExtTriggerLevel,
                                                      sid::CalCaptionAuxIo,
                                                      sid::CalCaptionVerifyCalibrationDes,
                                                      sid::CalCaptionCalibrateDes,
                                                      sid::CalCaptionVerifyOffsetDes,
                                                      sid::CalCaptionNullOffsetDes,
                                                      sid::CalCaptionDynamicResponseDes,
                                                      sid::CalCaptionFrequencyResponseDes,
                                                      sid::CalCaptionFrequencyResponseDesWideband,
                                                      sid::CalCaptionDynamicResponseDesWideband,
                                                      0,
                                                      sid::CalCaptionCrossTalk};

// The footnote texts, by CCalReportWriter::Footnote.
constexpr std::uint32_t kFootnoteTextIds[CCalReportWriter::kFootnoteCount + 1] = {
    0,
    sid::CalFootnoteInputNotConnected,
    sid::CalFootnoteMovedFromNyquist,
    sid::CalFootnoteSettingChanged,
    sid::CalFootnoteNotSupported,
    sid::CalFootnoteOutOfBandwidth,
    sid::CalFootnoteReadingOutOfRange,
    sid::CalFootnoteNoPowerData,
    sid::CalFootnoteGainCorrection,
    sid::CalFootnoteOffsetCorrection,
    sid::CalFootnoteNullOffsetCorrection,
    sid::CalFootnotePositionCorrection,
    sid::CalFootnoteImpedanceCorrection};

// The shortest text that reads back as the same double.
std::string ShortestText(double value)
{
    // Far more room than the shortest form of a double needs. to_chars ignores the locale, so the
    // decimal separator is always a point; 50.0 gives "50" and 0.1 gives "0.1".
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : fmt::format("{}", value);
}

// Turns a stored code into the library's name for it by way of the stream operator. A code that
// makes the conversion throw shows as "?", so one odd value does not end the whole report.
template <class T> std::string KvxName(std::int32_t value)
{
    try {
        std::ostringstream text;
        text << kvx::from_c<T>(value);
        return text.str();
    } catch (...) {
        return "?";
    }
}

} // namespace

CCalReportWriter::CCalReportWriter() = default;
CCalReportWriter::~CCalReportWriter() = default;

void CCalReportWriter::Write(CCalRunContext& context, const std::string& basePath)
{
    // The result is dropped here; callers of this form look at the context's reportPath.
    Write(&context, basePath);
}

// Returns 0 only when there is nothing to work with, a null context or an empty path. A return of
// 1 does not mean that the document was written: for that, check reportPath, which is empty after
// a failure.
int CCalReportWriter::Write(CCalRunContext* context, const std::string& basePath)
{
    if (!context || basePath.empty())
        return 0;
    // Has to be set before NumberFootnotes and WriteDocument, which both read the run through this
    // member.
    m_context = context;
    m_tableNumber = 0;
    m_figureNumber = 0;
    m_passText = LoadResString(sid::CalPass);
    m_failText = LoadResString(sid::CalFail);
    m_skipText = LoadResString(sid::CalSkip);
    // Comes before the document because the tables refer to footnotes that are printed only at the
    // end.
    NumberFootnotes();
    // The extension is appended and does not replace one: "run1.5" becomes "run1.5.htm".
    const fs::path path = basePath + ".htm";
    context->reportPath = WriteDocument(path) ? path.string() : std::string();
    return 1;
}

// Gives consecutive numbers to the footnotes that this run needs. If only the second and the fifth
// apply, they become 1 and 2, the others stay 0 and slot 0 ends up as 3.
void CCalReportWriter::NumberFootnotes()
{
    const CCalRunContext& c = *m_context;
    const auto count = [&](CalFootnoteCounter counter) { return c.footnoteCounters[counter]; };
    // The positions must match the Footnote values and the order of kFootnoteTextIds. A new
    // footnote has to be inserted at the same place in all three.
    const bool applies[kFootnoteCount + 1] = {
        false,
        count(kFootnoteInputNotConnected) > 0,
        count(kFootnoteMovedFromNyquist) > 0,
        count(kFootnoteSettingChanged) > 0,
        c.pointsSkipped > 0,
        count(kFootnoteOutOfBandwidth) > 0,
        count(kFootnoteReadingOutOfRange) > 0,
        count(kFootnoteNoPowerData) > 0,
        count(kFootnoteGainCorrection) > 0,
        count(kFootnoteOffsetCorrection) > 0,
        count(kFootnoteNullOffsetCorrection) > 0,
        count(kFootnotePositionCorrection) > 0,
        c.UsesImpedanceCorrection(),
    };
    // 0 marks a footnote that is not used, and numbers from an earlier report must not survive.
    m_footnoteNumbers.fill(0);
    int next = 1;
    for (int i = 1; i <= kFootnoteCount; ++i)
        if (applies[i])
            m_footnoteNumbers[i] = next++;
    // Slot 0 belongs to no footnote and keeps the next free number. A value of 1 thus means that
    // there are none, which WriteFootnotes tests.
    m_footnoteNumbers[0] = next;
}

// One place for the choice between a single page that contains its images and a page with a folder
// beside it. Paths, links and the folder all ask here and so agree.
bool CCalReportWriter::InlineFigures() const
{
    return !CConfig::Instance().CreateHtmlDataFiles;
}

// Returns true only when everything was written and the file was closed. An exception from one of
// the steps ends the document there, is logged and gives false.
bool CCalReportWriter::WriteDocument(const fs::path& path)
{
    m_reportPath = path;
    const CCalConfig& config = CCalConfig::Instance();
    const CCalRunContext& c = *m_context;
    // Power data needs its series and a source: either a connected sensor, or a data file that is
    // both saved and wanted in the report.
    const bool power =
        !c.extraSeries.empty() &&
        (c.powerSensorDevice || (config.SavePowerDataToFile && config.IncludePowerDataInReport));
    // Declared outside the try block so that the file can still be closed after an exception.
    std::unique_ptr<CStdioFileUTF8> file;
    try {
        file = std::make_unique<CStdioFileUTF8>(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite |
                                                          CStdioFileUTF8::typeText);
        CStdioFileUTF8& f = *file;
        WriteHead(f);
        WriteSummaryTable(f);
        WriteEnvironmentTable(f);
        WriteSystemInfoTable(f);
        WriteCalibratorInfoTable(f);
        WritePowerSupplyTable(f);
        if (power)
            WritePowerSensorTable(f);
        WriteDetailsTables(f);

        const auto wanted = [&](std::int32_t kind) {
            // The mask is tested first, so a folder is made only when some figures were asked for.
            // If it cannot be made, those figures are left out and the report goes on.
            return (c.taskMask & CalTaskBit(kind)) != 0 && EnsureFigureFolder(path);
        };
        // Power sensor figures belong in front of the first frequency response section and must
        // appear once, however many of the three kinds were run. When none was run they are not
        // drawn at all.
        bool powerFiguresDone = false;
        for (const std::int32_t kind : {CAL_TASK_FREQUENCY_RESPONSE, CAL_TASK_FREQUENCY_RESPONSE_DES,
                                        CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND}) {
            if (!wanted(kind))
                continue;
            if (!powerFiguresDone && power)
                WritePowerSensorFigures(f);
            powerFiguresDone = true;
            WriteFrequencyResponseFigures(f, kind);
        }
        for (const std::int32_t kind : {CAL_TASK_DYNAMIC_RESPONSE, CAL_TASK_DYNAMIC_RESPONSE_DES,
                                        CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND})
            if (wanted(kind))
                WriteDynamicResponseFigures(f, kind);
        if (wanted(CAL_TASK_REFLECTIONS))
            WriteReflectionsFigures(f);
        if (wanted(CAL_TASK_EXT_TRIGGER_LEVEL))
            WriteExtTriggerFigures(f);
        if (wanted(CAL_TASK_CROSS_TALK))
            WriteCrossTalkFigures(f);

        WriteFootnotes(f);
        f.WriteString("</body>\n");
        f.WriteString("</html>\n");
        // Closed inside the try block, so an exception raised while closing counts as a failed
        // report too.
        f.Close();
        return true;
    } catch (const Tchar_exception& error) {
        LogPrintf("[878] Create HTML report failed - %s", error.Message().substr(0, 260));
    } catch (const std::exception& error) {
        LogPrintf("[878] Create HTML report failed - %s", std::string(error.what()).substr(0, 260));
    }
    // The incomplete file is closed but not deleted.
    file.reset(); // closes what was written
    return false;
}

// Leaves the html and body elements open; WriteDocument closes them after the footnotes.
void CCalReportWriter::WriteHead(CStdioFileUTF8& file)
{
    file.WriteString(std::string(kReportDoctype) + "\n");
    file.WriteString("<html>\n");
    file.WriteString("<head>\n");
    file.WriteString("<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">\n");
    CGlobal& global = CGlobal::Instance();
    file.WriteString(fmt::format("<meta name=\"generator\" content=\"{} {}\">\n", "KorvelDSO",
                                 HtmlEscape(global.m_productVersionText)));

    const CBoardSystem* system = global.m_boardSystem.get();
    std::string title = system ? system->GetSystemName() : std::string();
    const std::uint32_t systemId = static_cast<std::uint32_t>(CConfig::Instance().SystemId);
    const int boards = system ? system->GetBoardCount() : 0;
    // A system without a name is described by its id and its number of boards.
    if (title.empty())
        title = FormatResString(sid::UnknownSystem, static_cast<int>(systemId), boards);
    title += " -";
    CBoardFactory* factory = global.GetBoardFactory(CConfig::Instance().UseSimulator);
    // Simulated boards add no serial numbers, so their title ends with the dash.
    if (factory && !factory->IsSimulator()) {
        for (int board = 1; board <= boards; ++board) {
            std::string serial;
            // A board whose serial number cannot be read is left out of the title without further
            // notice.
            if (factory->GetSerialNumberText(systemId, static_cast<std::uint32_t>(board), serial))
                title += " " + serial;
        }
    }
    file.WriteString(fmt::format("<title>{}</title>\n", HtmlEscape(title)));
    file.WriteString("<style type=\"text/css\">\n");
    for (const char* rule : kReportStyleRules)
        file.WriteString(std::string(rule) + "\n");
    file.WriteString("</style>\n");
    file.WriteString("</head>\n");
    file.WriteString("<body>\n");
    file.WriteString(fmt::format("<h1>{}</h1>\n", LoadResString(sid::CalReportHeading)));
    file.WriteString(fmt::format("<p>{} {}</p>\n", LoadResString(sid::CalReportCreated),
                                 HtmlEscape(LocaleDateTimeText(std::chrono::system_clock::now()))));
}

// Besides making the folder, this stores its name and path for GetFigurePath and GetFigureUrl, so
// with separate image files it must succeed before the first figure. Repeated calls are harmless:
// an existing folder is accepted. The report "run1.htm" gets the folder "run1_files".
bool CCalReportWriter::EnsureFigureFolder(const fs::path& reportPath)
{
    if (InlineFigures())
        return true;
    const std::string name = reportPath.stem().string() + "_files";
    const fs::path folder = reportPath.parent_path() / name;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // A regular file of that name is an error too: create_directory reports it.
        if (!fs::create_directory(folder, ec) || ec) {
            // create_directory can return false with no error set, when a folder of that name
            // already exists by then. The log then names that reason in place of an empty success
            // message.
            LogPrintf("[1092] CreateDirectory failed -- %s",
                      ec ? ec.message() : std::make_error_code(std::errc::file_exists).message());
            return false;
        }
    }
    // Only the bare name goes into links, which keeps them relative: report and folder can be
    // moved together.
    m_figureFolderName = name;
    m_figureFolderPath = folder;
    return true;
}

fs::path CCalReportWriter::GetFigurePath(int figure, bool temporary) const
{
    // The folder applies only to final images kept as files. Everything else goes to the temporary
    // folder, either because it is raw input or because it will be embedded and deleted.
    if (!temporary && !InlineFigures())
        return m_figureFolderPath / fmt::format("figure{}.png", figure);
    // The reflection task's images are "figure<n>.png"; the writer's own charts in inline
    // mode take "figurec<n>.png", so that they never overwrite one not yet embedded.
    const fs::path& temp = CGlobal::Instance().m_tempFolder;
    return temp / (temporary ? fmt::format("figure{}.png", figure) : fmt::format("figurec{}.png", figure));
}

std::string CCalReportWriter::GetFigureUrl(int figure) const
{
    // The file name has to match the one GetFigurePath builds for the same number. Encoding is
    // needed because the report's name may hold characters that a link cannot, such as a space.
    return PercentEncodePath(fmt::format("{}/figure{}.png", m_figureFolderName, figure));
}

// The image is drawn before any markup is written, so a failed drawing leaves no empty table
// behind. Its number is used up all the same, and the next figure takes the following one. Both
// callbacks are called at most once, within this call.
void CCalReportWriter::WriteFigure(CStdioFileUTF8& file, const std::function<std::string(int)>& caption,
                                   const std::function<bool(const fs::path&)>& draw)
{
    const int n = ++m_figureNumber;
    const fs::path path = GetFigurePath(n, false);
    if (!draw(path))
        return;
    file.WriteString("<table width=\"100%\">\n");
    file.WriteString(caption(n));
    file.WriteString("<tr align=\"center\">");
    if (!InlineFigures()) {
        file.WriteString(
            fmt::format("<td><img src=\"{}\" alt=\"Figure {}\"></td>", HtmlEscape(GetFigureUrl(n)), n));
    } else {
        std::string text;
        // The image is only a step on the way when figures are inline, so it is deleted once its
        // content is in the text.
        if (Base64EncodeFile(path, text, 80)) {
            std::error_code ec;
            fs::remove(path, ec);
            file.WriteString(fmt::format("<td><img alt=\"Figure {}\" src=\"data:image/png;base64,\n", n));
            file.WriteString(text);
            file.WriteString("\"></td>");
        }
    }
    file.WriteString("</tr>\n");
    file.WriteString("</table>\n");
    file.WriteString("<p>&nbsp;</p>\n");
}

// Reads the current table number without advancing it, so a begin method has to run first.
std::string CCalReportWriter::FormatTableCaption(std::int32_t kind, int index, bool perBoard,
                                                 bool perChannel) const
{
    // Captions are looked up by task kind, so the order of kCaptionIds must follow the kinds. A
    // kind outside the table is treated like the entry of 0 and gets the general caption.
    const std::uint32_t id = kind >= 0 && kind < kCalTaskCount ? kCaptionIds[kind] : 0;
    std::string caption = id ? FormatResMessage(id, m_tableNumber)
                             : FormatResString(sid::CalReportDetailsCaption, m_tableNumber);
    // The board takes precedence if both flags are set. Index 0 is shown as "Board 1", while a
    // channel goes through ChannelName.
    if (perBoard)
        caption += fmt::format(" Board {}", index + 1);
    else if (perChannel)
        caption += fmt::format(" Channel {}", ChannelName(index));
    return caption;
}

void CCalReportWriter::WriteCalibratorDateRows(CStdioFileUTF8& file,
                                               const std::vector<CCalPlugin::Device>& devices)
{
    // YYYY-MM-DD from the packed date (year in bits 0-15, month 16-23, day 24-31); 0 is none.
    const auto dateText = [](CALIBRATOR_DATE date) -> std::string {
        // A device without a date gets an empty cell, not a row of zeros.
        if (date == 0)
            return {};
        return fmt::format("{:04}-{:02}-{:02}", date & 0xFFFFu, (date >> 16) & 0xFFu, date >> 24);
    };
    const std::string calibrated = LoadResString(sid::CalCalibratorDate);
    const std::string due = LoadResString(sid::CalCalibratorDueDate);
    for (const CCalPlugin::Device& device : devices) {
        // Escaped once here and used in both of the device's rows.
        const std::string name = HtmlEscape(device.name);
        file.WriteString("<tr>");
        file.WriteString(fmt::format("<td>{} - {}</td>", name, calibrated));
        file.WriteString(fmt::format("<td>{}</td>", dateText(device.calibrationDate)));
        file.WriteString("</tr>\n");
        file.WriteString("<tr>");
        file.WriteString(fmt::format("<td>{} - {}</td>", name, due));
        file.WriteString(fmt::format("<td>{}</td>", dateText(device.dueDate)));
        file.WriteString("</tr>\n");
    }
}

// Fills a format with the codes %D, %H, %M and %S. With "%D %H:%M:%S" a span of 93784.6 seconds is
// rounded to 93785 and gives "1 02:03:05". A missing span gives an empty text.
std::string CCalReportWriter::FormatTimeSpan(const std::optional<std::chrono::duration<double>>& span,
                                             std::string_view format)
{
    if (!span)
        return {};
    // Whole seconds, half a second rounded away from zero.
    const double seconds = span->count();
    // The cast cuts off towards zero, so the half is added in the direction of the sign: 2.5
    // becomes 3 and -2.5 becomes -3.
    const long long rounded = static_cast<long long>(seconds < 0 ? seconds - 0.5 : seconds + 0.5);
    // The sign is taken after rounding and written once in front, so -0.3 gives no "-0" and the
    // divisions below work on a positive number.
    const bool negative = rounded < 0;
    const long long total = negative ? -rounded : rounded;
    std::string text = negative ? "-" : "";
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has no code after it and is copied like ordinary text;
        // this test also keeps the read below inside the format.
        if (format[i] != '%' || i + 1 == format.size()) {
            text += format[i];
            continue;
        }
        switch (format[++i]) {
        case 'D':
            text += fmt::format("{}", total / 86400);
            break;
        case 'H':
            // Hours within the day: a format that leaves out %D loses whole days, and 25 hours
            // would show as 01.
            text += fmt::format("{:02}", total / 3600 % 24);
            break;
        case 'M':
            text += fmt::format("{:02}", total / 60 % 60);
            break;
        case 'S':
            text += fmt::format("{:02}", total % 60);
            break;
        case '%':
            text += '%';
            break;
        default:
            // An unknown code is kept as written, percent sign included, so a mistake in the
            // format stays visible.
            text += '%';
            text += format[i];
            break;
        }
    }
    return text;
}

void CCalReportWriter::WriteFootnotes(CStdioFileUTF8& file)
{
    // Nothing was numbered, so not even the surrounding block is written.
    if (m_footnoteNumbers[0] <= 1)
        return;
    file.WriteString("<div class=\"footnote\">\n");
    for (int i = 1; i <= kFootnoteCount; ++i) {
        const int n = m_footnoteNumbers[i];
        if (n == 0)
            continue;
        // The anchor name is the target of the links that FootnoteMark puts into the tables, so
        // both must build it in the same way.
        file.WriteString(fmt::format("<p><sup>[<a name=\"ftn.id{}\">{}</a>]</sup>", n, n));
        // The one footnote that carries a value: a correction of 50 is printed as "50 Ohm" behind
        // its text.
        if (i == FootnoteImpedanceCorrection)
            file.WriteString(fmt::format("{} {} Ohm</p>\n", LoadResString(kFootnoteTextIds[i]),
                                         ShortestText(CCalConfig::Instance().ImpedanceCorrection_ohms)));
        else
            file.WriteString(LoadResString(kFootnoteTextIds[i]) + "</p>\n");
    }
    file.WriteString("</div>\n");
}

// The small linked number behind a table entry. An unused footnote gives an empty text, so callers
// can append the result without asking first.
std::string CCalReportWriter::FootnoteMark(Footnote footnote) const
{
    const int n = m_footnoteNumbers[footnote];
    if (n == 0)
        return {};
    return fmt::format("<sup>[<a name=\"id{}\" href=\"#ftn.id{}\">{}</a>]</sup>", n, n, n);
}

std::string CCalReportWriter::StatusMarks(std::uint32_t status) const
{
    struct Mark
    {
        std::uint32_t bit;
        Footnote footnote;
    };
    // Ties status bits to footnotes. The marks come out in the order of this list, which is also
    // the order of the footnote numbers, so they read upwards, as in [1][3].
    static constexpr Mark kMarks[] = {
        {CCalDataPoint::kMarkMovedFromNyquist, FootnoteMovedFromNyquist},
        {CCalDataPoint::kMarkSettingChanged, FootnoteSettingChanged},
        {CCalDataPoint::kMarkReadingOutOfRange, FootnoteReadingOutOfRange},
        {CCalDataPoint::kMarkGainCorrection, FootnoteGainCorrection},
        {CCalDataPoint::kMarkOffsetCorrection, FootnoteOffsetCorrection},
        {CCalDataPoint::kMarkNullOffsetCorrection, FootnoteNullOffsetCorrection},
        {CCalDataPoint::kMarkPositionCorrection, FootnotePositionCorrection},
    };
    std::string marks;
    for (const Mark& mark : kMarks)
        if (status & mark.bit)
            marks += FootnoteMark(mark.footnote);
    return marks;
}

// For the usual case, where the marks follow from the status alone. The other form takes marks
// that the caller has put together.
std::string CCalReportWriter::ResultCell(std::uint32_t status) const
{
    return ResultCell(status, StatusMarks(status));
}

std::string CCalReportWriter::ResultCell(std::uint32_t status, std::string_view marks) const
{
    // The outcome is in the low 16 bits; the rest is masked off so that it cannot upset the
    // comparisons.
    const std::uint32_t result = status & 0xFFFFu;
    // A pass with a warning has its own colour but keeps the pass text. A result that is neither a
    // failure nor a warning is shown as passed.
    const std::uint32_t colour = result == CCalDataPoint::kFail          ? m_failColour
                                 : result == CCalDataPoint::kPassWarning ? m_warningColour
                                                                         : m_passColour;
    const std::string& text = result == CCalDataPoint::kFail ? m_failText : m_passText;
    // Six digits with leading zeros, as the style needs: 0xFF00 must come out as 00FF00. The marks
    // are inserted as they are because they contain links.
    return fmt::format("<td style=\"background-color:#{:06X}\">{}{}</td>", colour, text, marks);
}

std::string CCalReportWriter::ColouredCell(std::uint32_t colour, std::string_view text)
{
    // The text goes in unescaped, so it may hold markup, and plain text must be escaped by the
    // caller.
    return fmt::format("<td style=\"background-color:#{:06X}\">{}</td>", colour, text);
}

void CCalReportWriter::BeginResultTable(CStdioFileUTF8& file, std::int32_t kind, int index, bool perBoard,
                                        bool perChannel)
{
    // Advanced before the caption is made, which prints this number. The table is left open for
    // its rows and is finished by EndTable.
    ++m_tableNumber;
    file.WriteString("<table width=\"100%\">\n");
    file.WriteString(
        fmt::format("<caption>{}</caption>\n", FormatTableCaption(kind, index, perBoard, perChannel)));
}

void CCalReportWriter::BeginTwoColumnTable(CStdioFileUTF8& file, std::uint32_t captionId)
{
    // Shares the counter with the result tables, so all tables of the report are numbered in one
    // sequence.
    ++m_tableNumber;
    file.WriteString(fmt::format("<table width=\"{:.1f}%\">\n", m_twoColumnWidth));
    file.WriteString(fmt::format("<caption>{}</caption>\n", FormatResString(captionId, m_tableNumber)));
    file.WriteString(fmt::format("<tr><th>{}</th><th>{}</th></tr>\n", "Name", "Value"));
}

void CCalReportWriter::EndTable(CStdioFileUTF8& file)
{
    file.WriteString("</table>\n");
    // The empty paragraph keeps a distance to whatever follows.
    file.WriteString("<p>&nbsp;</p>\n");
}

void CCalReportWriter::WriteRow(CStdioFileUTF8& file, std::string_view label, std::string_view value)
{
    // Label and value are written unescaped, so the caller has to escape what may contain special
    // characters.
    file.WriteString(fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", label, value));
}

// Takes a 0-based index, while the library wants a single bit: index 3 becomes 8. The limit is 30
// because bit 31 would make the signed code negative.
std::string CCalReportWriter::ChannelName(int channelIndex)
{
    if (channelIndex < 0 || channelIndex > 30)
        return "?";
    return KvxName<kvx::channel_t>(static_cast<std::int32_t>(1u << channelIndex));
}

std::string CCalReportWriter::CouplingName(std::int32_t coupling)
{
    // Coupling, impedance and input range are stored as the library's own codes, so unlike a
    // channel they need no conversion.
    return KvxName<kvx::coupling_t>(coupling);
}

std::string CCalReportWriter::ImpedanceName(std::int32_t impedance)
{
    return KvxName<kvx::impedance_t>(impedance);
}

std::string CCalReportWriter::InputRangeName(std::int32_t inputRange)
{
    return KvxName<kvx::input_range_t>(inputRange);
}

// Assumes that every board has as many channels as the master board: with four each, channel 6 is
// on board index 1. Without a system or a master board, or for a negative channel, the answer is
// index 0.
int CCalReportWriter::BoardIndexOfChannel(int systemChannel)
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    const CBoard* master = system ? system->GetMasterBoard() : nullptr;
    const int perBoard = master ? master->GetChannelCount() : 0;
    return perBoard > 0 && systemChannel >= 0 ? systemChannel / perBoard : 0;
}

std::string CCalReportWriter::PowerDataFileName()
{
    // The name and extension only, whichever separator the setting was written with.
    std::string name = CCalConfig::Instance().PowerDataFilePath;
    // A name without a separator is returned unchanged; "data/run.csv" and "data\run.csv" both
    // give "run.csv".
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    return name;
}
