/*
 * Checks the reports a finished bus benchmark leaves behind. The fixture tests drive a whole run
 * on simulated boards and a test-moved tick, then take Reports()[0] as the HTML page and
 * Reports()[1] as the text file. The page is read back through a Python HTML parser or a headless
 * Chromium, and the text is compared line by line. The BenchmarkReportScheme tests need no run:
 * they hand hand-made series straight to the HTML writer or to the axis range calculation.
 * Expected figures are computed from samples, channels and transfers, not copied from output.
 */
#include "tests/tools/bench/BusBenchmarkFixture.h"

#include "acquisition/RateLog.h"
#include "core/HtmlEscape.h"
#include "core/NumberFormat.h"
#include "resources/StringIds.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/Python.h"
#include "tests/tools/bench/ReportParse.h"
#include "tools/bench/BenchmarkReport.h"

#include <QByteArray>
#include <QImage>

#include <fstream>
#include <sstream>

using namespace korvel::test;

namespace {

class BenchmarkReport : public BusBenchmarkFixture
{
protected:
    // A completed run of 2 K samples and 34 transfers, one per look: three rate points.
    void CompletedRun(const std::function<void()>& configure = {})
    {
        // With one transfer per 100 ms look, a rate point falls on every 11th look, so 34
        // transfers give points at looks 11, 22 and 33, and the run ends on the 34th.
        OpenBoards(2048, 34);
        if (configure)
            configure();
        // The configure step has to come before this call, so that the options it sets are in
        // place for the whole run, and after OpenBoards, which creates the run.
        run->StartBenchmark();
        ASSERT_TRUE(run->Begin());
        RunToEnd(1);
        // One HTML and one text report. Reports() sorts by path, which puts .htm before .txt; the
        // tests index it on that basis.
        ASSERT_EQ(Reports().size(), 2u);
    }
};

TEST_F(BenchmarkReport, TheHtmlReportReadsBackWithItsTablesAndEmbeddedFigure)
{
    // Checked before the run, so a machine without Python skips at once. GTEST_SKIP returns from
    // the test body.
    if (!HavePython("html.parser"))
        GTEST_SKIP() << "no python3";
    CompletedRun();
    const std::string name = System().GetSystemName();
    const auto parsed = Parse(Reports()[0], home.Root());
    ASSERT_GE(parsed.size(), 3u);
    EXPECT_EQ(parsed[0], "DECL DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                         "\"http://www.w3.org/TR/html4/loose.dtd\"");
    EXPECT_EQ(parsed[1], "TITLE KorvelTech Bus Benchmark");
    const auto summary = Rows(parsed, "Table 1. Report summary");
    // Entries without a value, such as the start, the end and the rate, are prefixes only, because
    // those values differ from run to run. The byte counts are 4 channels x 2048 samples x 2 bytes
    // x 34 transfers = 557056.
    const std::vector<std::string> names{"Name\tValue",
                                         "System\t" + name,
                                         "Samples Per Transfer\t2 K",
                                         "Transfers Per Acquisition\t34",
                                         "Enabled Channels\t4",
                                         "Benchmark Start",
                                         "Benchmark End",
                                         "Benchmark Time\t" + FormatDuration(run->TransferTime_ms() * 0.001),
                                         "Bytes To Transfer\t" + FormatByteCount(4 * 2048 * 2 * 34),
                                         "Bytes Transferred\t" + FormatByteCount(4 * 2048 * 2 * 34),
                                         "Average Transfer Rate (bytes/sec)"};
    // The sizes must match before the loop below indexes both lists with the same i.
    ASSERT_EQ(summary.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(summary[i].substr(0, names[i].size()), names[i]) << i;
    const auto system = Rows(parsed, "Table 2. System properties");
    ASSERT_GE(system.size(), 4u);
    // rfind with position 0 is a starts-with test: the board type itself is left open.
    EXPECT_EQ(system[1].rfind("Board Type\t", 0), 0u);
    EXPECT_EQ(system[2], "Board Count\t2");
    EXPECT_NE(std::find(system.begin(), system.end(), "Board 2 Interface Type\tPCI"), system.end());

    // The figure: a PNG of the chart's size in Base64, and no PNG left behind.
    std::string img;
    // Keeps the last IMG line found; img stays empty when there is none, and the next assertion
    // then fails.
    for (const std::string& line : parsed)
        if (line.rfind("IMG ", 0) == 0)
            img = line;
    ASSERT_NE(img.find("alt=Figure 1\tsrc=data:image/png;base64,"), std::string::npos) << img;
    // Skips the 7 characters of "base64," so that only the encoded data is left for decoding.
    const std::string base64 = img.substr(img.find("base64,") + 7);
    QImage png;
    ASSERT_TRUE(png.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(base64)), "PNG"));
    // The chart's 6.5 x 4 inches at 96 dpi, rows padded to 32 pixels.
    EXPECT_EQ(png.width(), 640);
    EXPECT_EQ(png.height(), 4 * 96);
    for (const auto& entry : std::filesystem::directory_iterator(CGlobal::Instance().m_tempFolder))
        EXPECT_NE(entry.path().extension(), ".png") << entry.path();
    // In embedded mode the picture lives inside the page, so no figure folder may appear beside
    // the report.
    EXPECT_FALSE(std::filesystem::exists(benchreport::FigureFolder(Reports()[0])));
}

TEST_F(BenchmarkReport, FileModePutsTheFigureBesideTheReport)
{
    if (!HavePython("html.parser"))
        GTEST_SKIP() << "no python3";
    CompletedRun([] { Config().CreateHtmlDataFiles = true; });
    const auto html = Reports()[0];
    const auto parsed = Parse(html, home.Root());
    std::string img;
    for (const std::string& line : parsed)
        if (line.rfind("IMG ", 0) == 0)
            img = line;
    // The folder takes the report's name without its extension, so r.htm would get r_files.
    const std::string folder = html.stem().string() + "_files";
    // The address is relative to the report and percent-encoded, while the load below uses the
    // plain name on disk.
    EXPECT_EQ(img, "IMG src=" + PercentEncodePath(folder + "/figure1.png") + "\talt=Figure 1");
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString((html.parent_path() / folder / "figure1.png").string())));
    // 6.5 inches x 96 dpi is 624 pixels, rounded up to 640, the next multiple of 32.
    EXPECT_EQ(png.width(), 640);
}

// A user's browser: the report of each image mode opens with its chart loaded and its tables.
void ExpectOpensInChromium(const std::filesystem::path& html, const std::string& shot)
{
    const ChromiumPage page = OpenInHeadlessChromium(html, shot);
    // Asserted first: the checks below mean nothing if the browser could not open the page.
    ASSERT_EQ(page.error, "");
    EXPECT_EQ(page.images, 1);
    EXPECT_EQ(page.imagesLoaded, 1);
    EXPECT_NE(page.dom.find("Table 1. Report summary"), std::string::npos);
    EXPECT_NE(page.dom.find("Table 2. System properties"), std::string::npos);
}

TEST_F(BenchmarkReport, TheEmbeddedReportOpensInARealBrowserWithItsChart)
{
    KORVEL_SKIP_WITHOUT_CHROMIUM();
    CompletedRun();
    ExpectOpensInChromium(Reports()[0], "bus-benchmark-report-inline");
}

TEST_F(BenchmarkReport, TheFileModeReportOpensInARealBrowserWithItsChart)
{
    KORVEL_SKIP_WITHOUT_CHROMIUM();
    CompletedRun([] { Config().CreateHtmlDataFiles = true; });
    ExpectOpensInChromium(Reports()[0], "bus-benchmark-report-files");
}

TEST_F(BenchmarkReport, TheTextReportMatchesLineForLine)
{
    CompletedRun();
    // ReadFile opens the file in binary mode, so the CR of each line ending is still there to be
    // checked.
    const std::string text = ReadFile(Reports()[1]);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline removes the LF, so a proper blank line arrives as a lone CR. An empty string
        // here means a bare LF, and testing for it first keeps back() off an empty string.
        ASSERT_FALSE(line.empty() || line.back() != '\r') << "line without CR LF: " << line;
        line.pop_back();
        lines.push_back(line);
    }
    const auto row = [](const char* name, const std::string& value) {
        // Pads the name to 18 columns, then adds a space and a tab. Longer names are not cut:
        // "Samples Per Transfer" has 20 characters and simply pushes its value to the right.
        return platform::Format("%-*s \t%s", 18, name, value);
    };
    // 16384 bytes per transfer, held as a double for the rate arithmetic below.
    const double bpt = 4.0 * 2048 * 2;
    const std::int64_t bytes = 4 * 2048 * 2 * 34;
    std::vector<std::string> expected{
        "KorvelTech Bus Benchmark",
        row("System", System().GetSystemName()),
        row("Samples Per Transfer", "2048"),
        row("Transfers Per Acquisition", "34"),
        row("Enabled Channels", "4"),
        row("Benchmark Start", benchreport::DateTimeText(run->BenchmarkStart())),
        row("Benchmark End", benchreport::DateTimeText(run->BenchmarkEnd())),
        row("Benchmark Time", FormatDuration(run->TransferTime_ms() * 0.001)),
        row("Bytes To Transfer", FormatByteCount(bytes)),
        row("Bytes Transferred", FormatByteCount(bytes)),
        row("Average Transfer Rate (bytes/sec)",
            FormatSiValue(double(bytes) * 1000.0 / run->TransferTime_ms(), "")),
        "",
        row("Time sec", "Bytes per sec"),
        row("--------", "-------------"),
    };
    // Each point covers 11 transfers in 1100 ms: 11 x 16384 x 1000 / 1100 = 163840 bytes per
    // second, printed with four significant digits as 1.638e+05 after the times 1.100, 2.200 and
    // 3.300.
    for (int i = 1; i <= 3; ++i)
        expected.push_back(platform::Format("%-*.3lf \t%.4lg", 18, 1.1 * i, 11 * bpt * 1000.0 / 1100.0));
    // The file ends with two blank lines, each with its own CR LF.
    expected.push_back("");
    expected.push_back("");
    EXPECT_EQ(lines, expected);
}

TEST(BenchmarkReportScheme, OutsideTextsParseBackAsTextAndTheFigureAddressIsEncoded)
{
    if (!HavePython("html.parser"))
        GTEST_SKIP() << "no python3";
    TempHome home;
    const auto folder = home.Root() / "a b#";
    std::filesystem::create_directories(folder);
    CChartSeries series;
    series.m_points = {{1.0, 2e6}, {2.0, 3e6}};
    BenchmarkFigure figure;
    figure.series = &series;
    figure.caption = "Figure 1. Transfer Rate";
    figure.chartTitle = "Sim <1>";
    figure.yTitle = "Transfer Rate";
    figure.dataFiles = true;
    const BenchmarkReportLines lines{"[1149] %s", "[1150] %s", "[1151] %s"};
    // Holds the characters that HTML would take as markup. Written unescaped, they would come back
    // from the parser as tags or broken text instead of this same string.
    const std::string odd = "<b>&\"x";
    const auto path = folder / "r&d 1.htm";
    ASSERT_TRUE(
        benchreport::WriteHtml(path, "T<i>", {{"Table 1. <x>", {{"Board 1 " + odd, odd}}}}, figure, lines));
    const auto parsed = Parse(path, home.Root());
    EXPECT_EQ(parsed[1], "TITLE T<i>");
    EXPECT_EQ(Rows(parsed, "Table 1. <x>"),
              (std::vector<std::string>{"Name\tValue", "Board 1 " + odd + "\t" + odd}));
    std::string img;
    for (const std::string& line : parsed)
        if (line.rfind("IMG ", 0) == 0)
            img = line;
    // Only the address is encoded: & becomes %26 and the space %20. The folder on disk keeps the
    // plain name, as the next check shows.
    EXPECT_EQ(img, "IMG src=r%26d%201_files/figure1.png\talt=Figure 1");
    EXPECT_TRUE(std::filesystem::exists(folder / "r&d 1_files" / "figure1.png"));
}

TEST(BenchmarkReportScheme, AFolderThatCannotBeMadeLeavesTheFigureOut)
{
    TempHome home;
    // An ordinary file takes the name the figure folder of r.htm needs, so creating the folder
    // must fail. The temporary stream closes at the end of the statement, before the report is
    // written.
    std::ofstream(home.Root() / "r_files") << "in the way";
    CChartSeries series;
    series.m_points = {{1.0, 5.0}};
    BenchmarkFigure figure;
    figure.series = &series;
    figure.dataFiles = true;
    LogCapture log;
    // Losing the figure does not fail the report: the call still returns true, the reason goes to
    // the log and the page has no img tag.
    ASSERT_TRUE(benchreport::WriteHtml(home.Root() / "r.htm", "T", {}, figure,
                                       {"[1149] CreateDirectory failed -- %s", "[1150] %s", "[1151] %s"}));
    EXPECT_TRUE(log.HasLineStarting("[1149] CreateDirectory failed -- "));
    EXPECT_EQ(ReadFile(home.Root() / "r.htm").find("<img"), std::string::npos);
}

} // namespace

namespace {

TEST(BenchmarkReportScheme, TheFigureAxesSwitchUnitsAndNeverGoBelowZero)
{
    struct Case
    {
        double lastX;
        std::uint32_t title;
    };
    // The last x value, in seconds, picks the unit, and the limits belong to the larger unit: 59
    // is still seconds, 60 is already minutes and 3600 is hours.
    for (const Case& c :
         {Case{59, sid::RateTimeSeconds}, Case{60, sid::RateTimeMinutes}, Case{3600, sid::RateTimeHours}}) {
        CChartSeries series;
        series.m_points = {{1.0, 1e6}, {c.lastX, 2e6}};
        EXPECT_EQ(CRateLog::ComputeRanges(series).xTitleId, c.title) << c.lastX;
    }
    CChartSeries slow;
    // The lowest rate, 0.01, lies so close to zero that a margin below it could turn negative. The
    // axis must start at exactly 0 and still leave room above the highest rate, 0.5.
    slow.m_points = {{1.0, 0.2}, {2.0, 0.5}, {3.0, 0.01}};
    const CRateLog::Ranges r = CRateLog::ComputeRanges(slow);
    EXPECT_EQ(r.yMin, 0.0);
    EXPECT_GT(r.yMax, 0.5);
}

} // namespace
