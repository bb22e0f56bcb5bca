// The report's frame: the document, its head, captions, time spans, footnotes, result cells and
// the figures in both image modes, read back by python3's html.parser and headless Chromium.
#include "calibration/report/CalReportWriter.h"

#include "calibration/report/CalChart.h"
#include "core/ReportStyle.h"
#include "core/StdioFileUTF8.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/support/HeadlessChromium.h"

#include <QByteArray>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// A document of its own: the head, a figure per offset (its chart drawn with the series
// shifted by it) and the end, the way a figure section writes them.
class FigureDocument
{
public:
    FigureDocument(CCalRunContext& context, const fs::path& path) : m_path(path)
    {
        // The document is written piece by piece, without Write, so the context is attached by
        // hand. Only its address is stored, so the context must outlive this object.
        writer.m_context = &context;
        m_file =
            std::make_unique<CStdioFileUTF8>(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite);
        writer.WriteHead(*m_file);
    }

    // One figure; the bytes of the image as drawn, empty when not drawn.
    std::string AddFigure(double offset, bool drawn = true)
    {
        std::string bytes;
        // A false return means the folder for image files could not be made. The figure is then
        // left out before WriteFigure is reached, so it takes no number. In inline mode the call
        // returns true and makes no folder.
        if (!writer.EnsureFigureFolder(m_path))
            return bytes;
        // WriteFigure passes the figure's number to the first callback for the caption and the
        // path to draw to into the second. When the second returns false the figure is dropped,
        // but its number is not given out again.
        writer.WriteFigure(
            *m_file, [](int n) { return "<caption>Figure " + std::to_string(n) + ". Test</caption>\n"; },
            [&](const fs::path& png) {
                if (!drawn)
                    return false;
                CCalDataSeries series;
                // The points lie at 1 to 5 MHz with an error of offset - i, so offset 0 runs from
                // -1 to -5 and offset 2 from 1 down to -3.
                for (int i = 1; i <= 5; ++i) {
                    CCalDataPoint p;
                    p.frequency = i * 1e6;
                    p.error = offset - i;
                    series.Add(p);
                }
                CCalChart chart;
                CCalDataSeries* list[] = {&series};
                if (chart.Draw(png, list) != 1)
                    return false;
                // The image has to be read inside the callback: in inline mode the temporary file
                // is gone once WriteFigure has returned.
                bytes = ReadFileBytes(png);
                return true;
            });
        return bytes;
    }

    // Call this last and before the path is parsed, since it writes the closing tags and closes
    // the file. AddFigure must not follow it.
    void Finish()
    {
        m_file->WriteString("</body>\n</html>\n");
        m_file->Close();
    }

    // One writer serves the whole document, so figure numbers run on from one AddFigure to the
    // next. A new FigureDocument starts again at 1.
    CCalReportWriter writer;

private:
    fs::path m_path;
    std::unique_ptr<CStdioFileUTF8> m_file;
};

using CalReportWriterTest = ReportFixture;

// A return of 0 stands for arguments that cannot be used. A report that fails while its file is
// being created still returns 1, as the last test here shows.
TEST_F(CalReportWriterTest, NothingIsWrittenWithoutContextOrBasePath)
{
    CCalReportWriter writer;
    EXPECT_EQ(writer.Write(nullptr, (reports / "r").string()), 0);
    EXPECT_EQ(writer.Write(&context, ""), 0);
    EXPECT_TRUE(fs::is_empty(reports));
}

TEST_F(CalReportWriterTest, TheHeadCarriesDoctypeStyleTitleAndCreationLine)
{
    const std::string path = WriteReport("head");
    ASSERT_EQ(path, (reports / "head.htm").string());
    const std::string bytes = ReadFileBytes(path);
    // The line ends are compared as bytes: the file holds \r\n even where the code passes only \n,
    // as Finish does with the closing tags.
    EXPECT_TRUE(
        bytes.starts_with(std::string(kReportDoctype) +
                          "\r\n<html>\r\n<head>\r\n"
                          "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">\r\n"));
    EXPECT_TRUE(bytes.ends_with("</body>\r\n</html>\r\n"));
    // Two line feeds in a row would mean a line end without its carriage return. A proper blank
    // line is \r\n\r\n and does not match.
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);

    const nlohmann::json doc = Parse(path);
    ASSERT_FALSE(doc.is_null());
    EXPECT_EQ(doc["doctype"], "DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                              "\"http://www.w3.org/TR/html4/loose.dtd\"");
    EXPECT_EQ(doc["generator"], "KorvelDSO " + CGlobal::Instance().m_productVersionText);
    EXPECT_TRUE(doc["title"].get<std::string>().ends_with(" -")) << doc["title"];
    // The expected text starts with the line end after the opening style tag, then takes one rule
    // per line. Comparing the whole text catches a rule that is missing, added or out of order.
    std::string style = "\r\n";
    for (const char* rule : kReportStyleRules)
        style += std::string(rule) + "\r\n";
    EXPECT_EQ(doc["style"], style);
    EXPECT_EQ(doc["h1"], nlohmann::json::array({"KorvelTech Performance Verification Report"}));
    // Reading element 0 of an empty const json array is undefined behaviour, so the test stops
    // here if there is no paragraph.
    ASSERT_FALSE(doc["p"].empty());
    EXPECT_TRUE(doc["p"][0].get<std::string>().starts_with("Created ")) << doc["p"][0];
    // With nothing counted for a footnote, the block itself is left out too, not just its entries.
    EXPECT_TRUE(doc["footnotes"].empty());
    EXPECT_EQ(bytes.find("<div class=\"footnote\">"), std::string::npos);
}

TEST_F(CalReportWriterTest, CaptionsTakeTheTableNumberAndTheBoardOrChannel)
{
    CCalReportWriter writer;
    // FormatTableCaption uses the number as it stands and does not advance it, so each case below
    // expects 7.
    writer.m_tableNumber = 7;
    struct Case
    {
        std::int32_t kind;
        int index;
        bool perBoard, perChannel;
        const char* caption;
    };
    // The index counts from 0: 1 becomes Channel B or Board 2, and 3 becomes Channel D. The board
    // wins when both flags are set, and neither is named when both are clear. Kinds with no
    // caption of their own, 31 among them, fall back to "Report details". The DES clock caption
    // ends in a space, which the comparison includes.
    const Case cases[] = {
        {CAL_TASK_VERIFY_CALIBRATION, 0, false, false, "Table 7. Verify calibration"},
        {CAL_TASK_FREQUENCY_RESPONSE, 1, false, true, "Table 7. Measure frequency response Channel B"},
        {CAL_TASK_POWER_SUPPLY, 1, true, true, "Table 7. Verify power supply Board 2"},
        {CAL_TASK_PLL_INT_CLOCK_DES, 0, false, false, "Table 7. Verify PLL internal DES clock "},
        {CAL_TASK_2GSPS_ACQUISITION, 0, false, false, "Table 7. Report details"},
        {CAL_TASK_CROSS_TALK, 3, false, true, "Table 7. Cross-talk Channel D"},
        {31, 0, false, false, "Table 7. Report details"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writer.FormatTableCaption(c.kind, c.index, c.perBoard, c.perChannel), c.caption) << c.kind;
}

TEST_F(CalReportWriterTest, TimeSpansAreRoundedToWholeSeconds)
{
    using std::chrono::duration;
    struct Case
    {
        double seconds;
        const char* format;
        const char* text;
    };
    // The first span is 93785 s, or 1 day 02:03:05. %H holds only the hours left after whole days,
    // so a format without %D drops the day, and %% prints one percent sign. Rounding comes before
    // the split into fields: 59.5 s becomes 60 s and carries into the minutes as 01:00, while
    // 59.49 s stays at 00:59.
    const Case cases[] = {
        {26 * 3600 + 3 * 60 + 5, "%H:%M:%S", "02:03:05"},
        {26 * 3600 + 3 * 60 + 5, "%D days %H:%M:%S %%", "1 days 02:03:05 %"},
        {59.5, "%M:%S", "01:00"},
        {59.49, "%M:%S", "00:59"},
        {0.0, "%H:%M:%S", "00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCalReportWriter::FormatTimeSpan(duration<double>(c.seconds), c.format), c.text)
            << c.seconds;
    // A span that is not known gives empty text, unlike a span of zero, which prints as 00:00:00.
    EXPECT_EQ(CCalReportWriter::FormatTimeSpan(std::nullopt, "%H:%M:%S"), "");
}

TEST_F(CalReportWriterTest, FootnotesAreNumberedInTheirOrderAndMarkedInResultCells)
{
    // The counters are set with the gain correction first and higher, yet it becomes footnote 2.
    // Numbers follow the report's own order of footnotes, not the counts, and a footnote whose
    // counter is zero takes no number.
    context.footnoteCounters[kFootnoteGainCorrection] = 2;
    context.footnoteCounters[kFootnoteReadingOutOfRange] = 1;
    CCalReportWriter writer;
    ASSERT_EQ(writer.Write(&context, (reports / "notes").string()), 1);
    const nlohmann::json doc = Parse(context.reportPath);
    EXPECT_EQ(doc["footnotes"],
              nlohmann::json::array({"[1]Reading out of range.", "[2]Gain correction out of range"}));
    const std::string bytes = ReadFileBytes(context.reportPath);
    EXPECT_NE(bytes.find("<p><sup>[<a name=\"ftn.id1\">1</a>]</sup>Reading out of range.</p>\r\n"),
              std::string::npos);

    // Each mark is both a link and a target: its href leads to the ftn.id anchor in the footnote
    // list, and its own name id1 or id2 gives the footnote something to point back to. The names
    // must therefore agree with the number printed.
    const std::string mark1 = "<sup>[<a name=\"id1\" href=\"#ftn.id1\">1</a>]</sup>";
    const std::string mark2 = "<sup>[<a name=\"id2\" href=\"#ftn.id2\">2</a>]</sup>";
    // The gain mark after the reading mark; the Nyquist footnote is not in the document.
    EXPECT_EQ(writer.ResultCell(CCalDataPoint::kFail | CCalDataPoint::kMarkGainCorrection |
                                CCalDataPoint::kMarkReadingOutOfRange | CCalDataPoint::kMarkMovedFromNyquist),
              "<td style=\"background-color:#F08080\">FAIL" + mark1 + mark2 + "</td>");
    // A pass with a warning still reads PASS and differs from a plain pass only in its background
    // colour.
    EXPECT_EQ(writer.ResultCell(CCalDataPoint::kPassWarning),
              "<td style=\"background-color:#FFFF00\">PASS</td>");
    EXPECT_EQ(writer.ResultCell(CCalDataPoint::kPass), "<td style=\"background-color:#98FB98\">PASS</td>");
    // Number 0 means that the footnote is not in this report, and its mark is then empty, so a
    // cell never links to a missing anchor.
    EXPECT_EQ(writer.FootnoteNumber(CCalReportWriter::FootnoteNotSupported), 0);
    EXPECT_EQ(writer.FootnoteMark(CCalReportWriter::FootnoteNotSupported), "");
}

TEST_F(CalReportWriterTest, TheImpedanceFootnoteShowsTheSettingsShortestExactForm)
{
    // In double arithmetic 0.1 + 0.2 is not 0.3 but 0.30000000000000004. Printing fewer digits
    // would show 0.3, which reads back as a different value.
    CCalConfig::Instance().ImpedanceCorrection_ohms = 0.1 + 0.2;
    // One skipped point brings in the footnote on unsupported settings, so the impedance footnote
    // has to take number 2.
    context.pointsSkipped = 1;
    const nlohmann::json doc = Parse(WriteReport("impedance"));
    EXPECT_EQ(
        doc["footnotes"],
        nlohmann::json::array({"[1]Setting not supported by calibrator.",
                               "[2]Parasitic impedance compensation value used:  0.30000000000000004 Ohm"}));
    // Within a hundredth of an ohm the compensation is not in use.
    CCalConfig::Instance().ImpedanceCorrection_ohms = -0.01;
    // The context is used again for the second report, so the count has to be cleared or its
    // footnote would appear there too.
    context.pointsSkipped = 0;
    EXPECT_TRUE(Parse(WriteReport("none"))["footnotes"].empty());
}

TEST_F(CalReportWriterTest, CalibratorDateRowsShowEscapedNamesAndIsoDates)
{
    const fs::path path = reports / "dates.htm";
    {
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite);
        file.WriteString("<table>\n");
        CCalReportWriter writer;
        writer.WriteCalibratorDateRows(file, {});
        // A date is packed with the year in the low 16 bits, the month from bit 16 and the day
        // from bit 24, so 2024, 3 and 9 read as 2024-03-09. Zero means no date and leaves the cell
        // empty.
        writer.WriteCalibratorDateRows(file, {{"<Fluke & \"Co\">", 2024u | 3u << 16 | 9u << 24, 0},
                                              {"B", 0, 1999u | 12u << 16 | 31u << 24}});
        file.WriteString("</table>\n");
    }
    const nlohmann::json rows = Parse(path)["tables"][0]["rows"];
    // Each calibrator gives two rows, the calibration date and then the due date. The empty list
    // passed first adds none, so two entries make four.
    ASSERT_EQ(rows.size(), 4u);
    const auto row = [&](int i) {
        return rows[i][0]["text"].get<std::string>() + "|" + rows[i][1]["text"].get<std::string>();
    };
    // The parser turns entities back into characters. Without escaping, "<Fluke" would be taken
    // for a tag and be lost from the text.
    EXPECT_EQ(row(0), "<Fluke & \"Co\"> - Calibrator calibration date|2024-03-09");
    EXPECT_EQ(row(1), "<Fluke & \"Co\"> - Calibrator calibration due date|");
    EXPECT_EQ(row(2), "B - Calibrator calibration date|");
    EXPECT_EQ(row(3), "B - Calibrator calibration due date|1999-12-31");
}

TEST_F(CalReportWriterTest, FileModeMakesTheFolderOnceAndEveryAddressResolves)
{
    CConfig::Instance().CreateHtmlDataFiles = true;
    // The space in the name stays as it is in the folder's name but has to become %20 in the image
    // addresses.
    const fs::path path = reports / "cal report.htm";
    std::string second;
    {
        FigureDocument doc(context, path);
        doc.AddFigure(0);
        EXPECT_EQ(doc.AddFigure(1, false), ""); // not drawn: its number stays used
        second = doc.AddFigure(2);
        doc.Finish();
    }
    const fs::path folder = reports / "cal report_files";
    EXPECT_EQ(ReadFileBytes(folder / "figure3.png"), second);
    EXPECT_FALSE(fs::exists(folder / "figure2.png"));
    const nlohmann::json parsed = Parse(path);
    // The figure that was not drawn leaves no image or table, so index 1 is Figure 3.
    ASSERT_EQ(parsed["images"].size(), 2u);
    EXPECT_EQ(parsed["images"][0]["src"], "cal%20report_files/figure1.png");
    EXPECT_EQ(parsed["images"][1]["alt"], "Figure 3");
    ASSERT_EQ(parsed["tables"].size(), 2u);
    EXPECT_EQ(parsed["tables"][1]["caption"], "Figure 3. Test");
    EXPECT_EQ(parsed["tables"][1]["width"], "100%");

    // A second report of the same name reuses the folder and overwrites its images.
    {
        FigureDocument doc(context, path);
        const std::string again = doc.AddFigure(5);
        doc.Finish();
        ASSERT_NE(again, "");
        EXPECT_EQ(ReadFileBytes(folder / "figure1.png"), again);
    }
    // A folder that already exists must not be reported as a failed creation, which is logged
    // under [1092].
    EXPECT_TRUE(log.Lines().empty() || !log.HasLineStarting("[1092]"));

    // The browser checks come last so that the checks above still run on a machine without
    // Chromium.
    KORVEL_SKIP_WITHOUT_CHROMIUM();
    const ChromiumPage page = OpenInHeadlessChromium(path, "calibration-report-files");
    ASSERT_EQ(page.error, "");
    // The second document replaced the first at the same path and holds a single figure.
    EXPECT_EQ(page.images, 1);
    EXPECT_EQ(page.imagesLoaded, 1);
}

TEST_F(CalReportWriterTest, InlineFiguresAreEmbeddedUnderNamesOfTheirOwn)
{
    // A reflection image the reflections section has not embedded yet.
    WriteFileBytes(TempFolder() / "figure1.png", "reflection");
    const fs::path path = reports / "inline.htm";
    std::string first, second;
    {
        FigureDocument doc(context, path);
        first = doc.AddFigure(0);
        second = doc.AddFigure(3);
        doc.Finish();
    }
    // Charts are drawn under figurec names in the temporary folder and removed once embedded.
    // Under the plain name figure1.png the first chart would have overwritten the waiting
    // reflection image.
    EXPECT_EQ(ReadFileBytes(TempFolder() / "figure1.png"), "reflection");
    EXPECT_FALSE(fs::exists(TempFolder() / "figurec1.png"));
    EXPECT_FALSE(fs::exists(TempFolder() / "figurec2.png"));
    EXPECT_FALSE(fs::exists(reports / "inline_files"));

    const nlohmann::json parsed = Parse(path);
    ASSERT_EQ(parsed["images"].size(), 2u);
    const std::string prefix = "data:image/png;base64,";
    int i = 0;
    for (const std::string& drawn : {first, second}) {
        const std::string src = parsed["images"][i]["src"];
        ASSERT_TRUE(src.starts_with(prefix + "\r\n")); // the line end as written
        // With its default options fromBase64 skips characters outside the alphabet, so the line
        // ends inside the address need not be removed first.
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(src.substr(prefix.size()))).toStdString(),
                  drawn);
        EXPECT_EQ(parsed["images"][i]["alt"], "Figure " + std::to_string(i + 1));
        ++i;
    }
    // Lines of 80 characters.
    const std::string bytes = ReadFileBytes(path);
    // The 2 steps over the \r\n that follows the prefix. A line of 80 base64 characters carries 60
    // bytes of the image.
    const std::size_t start = bytes.find(prefix) + prefix.size() + 2;
    EXPECT_EQ(bytes.find("\r\n", start), start + 80);

    KORVEL_SKIP_WITHOUT_CHROMIUM();
    const ChromiumPage page = OpenInHeadlessChromium(path, "calibration-report-inline");
    ASSERT_EQ(page.error, "");
    EXPECT_EQ(page.images, 2);
    EXPECT_EQ(page.imagesLoaded, 2);
}

TEST_F(CalReportWriterTest, AFileWhereTheFigureFolderGoesSkipsTheSection)
{
    CConfig::Instance().CreateHtmlDataFiles = true;
    // A plain file already has the name the folder needs, so the folder cannot be created.
    WriteFileBytes(reports / "blocked_files", "in the way");
    CCalReportWriter writer;
    EXPECT_FALSE(writer.EnsureFigureFolder(reports / "blocked.htm"));
    EXPECT_TRUE(log.HasLineStarting("[1092] CreateDirectory failed -- "))
        << testing::PrintToString(log.Lines());
    // Inline mode needs no folder.
    CConfig::Instance().CreateHtmlDataFiles = false;
    EXPECT_TRUE(writer.EnsureFigureFolder(reports / "blocked.htm"));
}

TEST_F(CalReportWriterTest, AnUnwritableReportLeavesAnEmptyPathAndTheLogLine)
{
    // A path below a plain file cannot be opened, whatever rights the user running the test has.
    WriteFileBytes(home.Root() / "plain", "a file");
    // A path left from an earlier report has to be cleared, or a caller would take the old report
    // for the new one.
    context.reportPath = "old";
    CCalReportWriter writer;
    // The return value is 1 although no report was made, so callers must look at reportPath to
    // learn whether it succeeded.
    EXPECT_EQ(writer.Write(&context, (home.Root() / "plain" / "report").string()), 1);
    EXPECT_EQ(context.reportPath, "");
    EXPECT_TRUE(log.HasLineStarting("[878] Create HTML report failed - "))
        << testing::PrintToString(log.Lines());
}

} // namespace
} // namespace korvel::test
