// The frequency response, power sensor and dynamic response figures of reports written from
// hand-built series: their numbers, captions and order read back by python3's html.parser,
// every image decoded by python3's zlib and loaded by headless Chromium.
#include "calibration/wizard/CalTaskKind.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/support/HeadlessChromium.h"

#include <QByteArray>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// Builds calibration series with known points, has the report writer turn them into an HTML
// report, and compares the figure captions and images read back with the ones those series call
// for. Kind() selects a task and hands out its array, AddSeries() fills it, WriteReport() and
// Parse() make the round trip, and Figures() and Group() supply the two sides of the comparison.
// Settings sit in shared configuration objects and series in the fixture's context, so both carry
// over from one WriteReport() to the next within a test and must be set before the report they
// concern.
constexpr std::int32_t kAc = 1, kDc = 2;
constexpr std::int32_t kOhm1M = 1, kOhm50 = 2;

// Checks each PNG with python3's zlib alone: the signature, every chunk's CRC, an 8-bit RGB
// header and image data that inflates to the rows the header gives. Prints "w h" per file.
constexpr const char* kPngCheck = R"PY(
import struct, sys, zlib
for name in sys.argv[1:]:
    data = open(name, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", name
    pos, idat, size = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])[0], name
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, name
            size = (w, h)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    assert len(zlib.decompress(idat)) == size[1] * (1 + 3 * size[0]), name
    print(size[0], size[1])
)PY";

class CalReportResponseFiguresTest : public ReportFixture
{
protected:
    CalReportResponseFiguresTest() { context.reportFrequencyBounds = {1e6, 2e9, 1e6, 100e6, 1e6, 100e6}; }

    // Hands the new series to the array and returns a reference to it, so a caller can still alter
    // it. Coupling, impedance, range and channel are what decide which series share a chart; the
    // points are alike in all of them.
    CCalDataSeries& AddSeries(CCalDataSeriesArray& array, std::int32_t coupling, std::int32_t impedance,
                              std::int32_t range, std::int32_t channel = 0)
    {
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = channel;
        series->m_coupling = coupling;
        series->m_impedance = impedance;
        series->m_inputRange = range;
        // Three points a decade apart, with errors of -0.1, -1 and -10. The eleven values differ
        // from each other at each point: value 3 is 30.1 at 1 MHz, 31 at 10 MHz and 40 at 100 MHz.
        for (const double hz : {1e6, 10e6, 100e6}) {
            CCalDataPoint p;
            p.frequency = hz;
            p.error = -0.1 * hz / 1e6;
            p.status = CCalDataPoint::kPass;
            for (int v = 0; v < 11; ++v)
                p.values[v] = 10.0 * v + hz / 1e7;
            series->Add(p);
        }
        // Taken before the move, which leaves the unique_ptr null.
        CCalDataSeries& ref = *series;
        array.Add(std::move(series));
        return ref;
    }
    // Selects the task and returns its array, so the mask and the results agree. A second call for
    // the same kind finds the slot filled and gives the same array, which lets a test add series
    // in several steps.
    CCalDataSeriesArray& Kind(std::int32_t kind)
    {
        context.taskMask |= CalTaskBit(kind);
        return context.results.Slot(kind) ? *context.results.Slot(kind)
                                          : context.results.AllocCalDataSeriesArray(kind);
    }

    // The figures' captions in document order.
    static std::vector<std::string> Figures(const nlohmann::json& doc)
    {
        std::vector<std::string> captions;
        // Captions() returns those of the tables as well, so the prefix picks the figures out
        // while keeping their order.
        for (const std::string& caption : Captions(doc))
            if (caption.starts_with("Figure "))
                captions.push_back(caption);
        return captions;
    }
    // "Channel A DC 50 Ohm" and the like, with the range when given.
    static std::string Group(std::int32_t coupling, std::int32_t impedance, std::int32_t range = 0,
                             std::int32_t channel = 0)
    {
        // Must match the writer's wording exactly, so the names come from the writer's own
        // functions. A coupling of 0 drops that word, as in the power sensor captions.
        std::string text = "Channel " + CCalReportWriter::ChannelName(channel);
        if (coupling)
            text += " " + CCalReportWriter::CouplingName(coupling);
        // A range of 0 leaves the range out, which is how a chart holding several ranges is
        // captioned.
        text += " " + CCalReportWriter::ImpedanceName(impedance);
        if (range)
            text += " " + CCalReportWriter::InputRangeName(range);
        return text;
    }

    // Every PNG decodes; their count.
    int CheckPngs(const fs::path& folder)
    {
        std::vector<std::string> files;
        // Takes in whatever the folder holds, so a file there that is not a PNG fails the
        // signature check in the script.
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().string());
        // A missing python3 counts as a failure, not a skip; the 0 returned then also fails the
        // caller's comparison of the count.
        if (!HavePython("zlib,struct")) {
            ADD_FAILURE() << "/usr/bin/python3 is needed to decode the figures";
            return 0;
        }
        // The paths travel inside the script instead of on a command line. The empty first entry
        // fills the place of the program name, because the check starts at sys.argv[1:]; the raw
        // triple quotes keep backslashes and single quotes in a path literal.
        std::string script = "import sys\nsys.argv = ['']\n";
        for (const std::string& file : files)
            script += "sys.argv.append(r'''" + file + "''')\n";
        std::string out;
        // A failed assert ends python3 with a non-zero exit code, so one bad chunk or header in
        // one file is enough to fail here.
        EXPECT_EQ(RunPythonScript(home.Root(), script + kPngCheck, &out), 0) << out;
        // The script prints one line per file it has checked to the end, so the number of newlines
        // must equal the number of files.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<long>(files.size())) << out;
        // The report page's 6.5 by 4 inches, as the chart lays them out.
        EXPECT_EQ(out.substr(0, out.find('\n')), "640 384");
        return static_cast<int>(files.size());
    }
};

// Covers how series are merged into charts. Series that differ in range alone share one, while
// another coupling, impedance, channel or kind starts a new one.
TEST_F(CalReportResponseFiguresTest, FrequencyResponseChartsGroupRangesAndFollowThePowerSensorCharts)
{
    CCalDataSeriesArray& response = Kind(CAL_TASK_FREQUENCY_RESPONSE);
    for (const std::int32_t impedance : {kOhm50, kOhm1M})
        for (const std::int32_t range : {5, 6, 7})
            AddSeries(response, kDc, impedance, range);
    AddSeries(response, kAc, kOhm1M, 7); // differs in coupling only: a chart of its own
    AddSeries(Kind(CAL_TASK_FREQUENCY_RESPONSE_DES), kDc, kOhm50, 5);
    AddSeries(Kind(CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND), kDc, kOhm50, 6);
    // The power sensor series live in extraSeries, outside the per-kind results, so they need no
    // Kind() call and set no task bit. The first two differ in range alone and share a chart; the
    // third is on another channel.
    AddSeries(context.extraSeries, 0, kOhm50, 5);
    AddSeries(context.extraSeries, 0, kOhm50, 6);
    AddSeries(context.extraSeries, 0, kOhm50, 7, 1);
    // A skipped point must not cost the series its chart, which is still expected as Figure 2.
    context.extraSeries[2].m_points[0].status = CCalDataPoint::kSkippedStatus;
    // Puts the images into files beside the report instead of embedding them, so that they can be
    // checked on disk.
    CConfig::Instance().CreateHtmlDataFiles = true;

    const std::string path = WriteReport("response");
    nlohmann::json doc = Parse(path);
    const std::string name = "Normalized frequency response";
    // Eleven series... become seven charts: three power series give two, seven plain response
    // series give three, and the two DES kinds give one each. The power charts come first although
    // their series were added last. Captions of merged charts name no range; those of single
    // series do.
    EXPECT_EQ(Figures(doc), (std::vector<std::string>{
                                "Figure 1. Power sensor " + Group(0, kOhm50),
                                "Figure 2. Power sensor " + Group(0, kOhm50, 7, 1),
                                "Figure 3. " + name + " " + Group(kDc, kOhm50),
                                "Figure 4. " + name + " " + Group(kDc, kOhm1M),
                                "Figure 5. " + name + " " + Group(kAc, kOhm1M, 7),
                                "Figure 6. " + name + " DES " + Group(kDc, kOhm50, 5),
                                "Figure 7. " + name + " DES wideband " + Group(kDc, kOhm50, 6),
                            }));
    ASSERT_EQ(doc["images"].size(), 7u);
    // The files are numbered like the captions, from 1, so the image at index 6 is figure7.png.
    EXPECT_EQ(doc["images"][6]["src"], "response_files/figure7.png");
    EXPECT_EQ(CheckPngs(reports / "response_files"), 7);

    // Placed after the checks that need no browser, so those have run even where Chromium is
    // absent.
    KORVEL_SKIP_WITHOUT_CHROMIUM();
    const ChromiumPage page = OpenInHeadlessChromium(path, "calibration-report-response");
    ASSERT_EQ(page.error, "");
    EXPECT_EQ(page.images, 7);
    // An img element counts as an image even if its source cannot be read, so the number loaded is
    // compared separately.
    EXPECT_EQ(page.imagesLoaded, 7);
}

// With one chart per range, the six series that made two charts in the test above make six, and
// each caption names its range.
TEST_F(CalReportResponseFiguresTest, OneChartPerRangeAndNoPowerChartsWithoutThePowerFlag)
{
    CCalDataSeriesArray& response = Kind(CAL_TASK_FREQUENCY_RESPONSE);
    for (const std::int32_t impedance : {kOhm50, kOhm1M})
        for (const std::int32_t range : {5, 6, 7})
            AddSeries(response, kDc, impedance, range);
    AddSeries(context.extraSeries, 0, kOhm50, 5);
    CCalConfig& config = CCalConfig::Instance();
    config.CreateOneChartPerInputRange = 1;
    config.IncludePowerDataInReport = 0; // no power sensor: no power table or charts
    // Turning the chart title off must leave the captions as they are; the expected texts below
    // are the usual ones.
    config.ShowChartTitle = 0;

    const nlohmann::json doc = Parse(WriteReport());
    std::vector<std::string> expected;
    // Numbering starts at 1 with the response charts, since the power series in extraSeries takes
    // no figure number. The loops repeat the order in which the series were added.
    int n = 0;
    for (const std::int32_t impedance : {kOhm50, kOhm1M})
        for (const std::int32_t range : {5, 6, 7})
            expected.push_back(fmt::format("Figure {}. Normalized frequency response {}", ++n,
                                           Group(kDc, impedance, range)));
    EXPECT_EQ(Figures(doc), expected);
    EXPECT_EQ(doc["images"].size(), 6u);

    // A kind that left no series array writes no figures, though selected.
    context.results.FreeAll();
    // The mask is set directly instead of through Kind(), which would allocate the arrays whose
    // absence is being tested.
    context.taskMask = CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE) | CalTaskBit(CAL_TASK_DYNAMIC_RESPONSE);
    EXPECT_TRUE(Figures(Parse(WriteReport())).empty());
}

// Covers the dynamic figures, where one group of series gives a chart for each measure that the
// mask selects.
TEST_F(CalReportResponseFiguresTest, DynamicChartsPerMeasureInTableOrderAsTheMaskChooses)
{
    AddSeries(Kind(CAL_TASK_DYNAMIC_RESPONSE), kDc, kOhm50, 5);
    // Compared with the captions character for character, so the spelling and the order here
    // follow the writer's output.
    const std::vector<std::string> measures = {"Worst Spur",
                                               "Spurious Free Dynamic Range",
                                               "Total Harmonic Distortion",
                                               "Signal to Noise Ratio",
                                               "Signal to Noise Ration Full Scale",
                                               "Signal to Noise and Distortion",
                                               "Effective Number of Bits",
                                               "Noise Floor"};
    // The mask is still at the fixture's default here, which lets all eight measures through.
    nlohmann::json doc = Parse(WriteReport());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < measures.size(); ++i)
        expected.push_back(fmt::format("Figure {}. {} {}", i + 1, measures[i], Group(kDc, kOhm50, 5)));
    EXPECT_EQ(Figures(doc), expected);
    // Inline: each image embedded as a PNG.
    ASSERT_EQ(doc["images"].size(), 8u);
    for (const auto& image : doc["images"]) {
        // The prefix is asserted before it is cut off, because substr() throws when the start lies
        // beyond the end of the string.
        const std::string src = image["src"];
        const std::string prefix = "data:image/png;base64,";
        ASSERT_TRUE(src.starts_with(prefix));
        EXPECT_TRUE(QByteArray::fromBase64(QByteArray::fromStdString(src.substr(prefix.size())))
                        .startsWith("\x89PNG\r\n\x1a\n"));
    }

    // Only SFDR; a dual-edge kind's captions take " DES" once each; two channels, two charts.
    CCalConfig::Instance().DynShowChartMask = 0x10;
    // The series added at the top of the test is still in the context and supplies Figure 1 of
    // this report too.
    CCalDataSeriesArray& des = Kind(CAL_TASK_DYNAMIC_RESPONSE_DES);
    AddSeries(des, kDc, kOhm50, 5);
    AddSeries(des, kDc, kOhm50, 6);
    AddSeries(des, kDc, kOhm50, 5, 1);
    AddSeries(Kind(CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND), kDc, kOhm50, 5);
    doc = Parse(WriteReport());
    const std::string sfdr = "Spurious Free Dynamic Range";
    // With one measure selected, each group gives one figure. The DES series of ranges 5 and 6 on
    // channel 0 merge and lose the range from their caption; the one on channel 1 keeps it.
    EXPECT_EQ(Figures(doc), (std::vector<std::string>{
                                "Figure 1. " + sfdr + " " + Group(kDc, kOhm50, 5),
                                "Figure 2. " + sfdr + " DES " + Group(kDc, kOhm50),
                                "Figure 3. " + sfdr + " DES " + Group(kDc, kOhm50, 5, 1),
                                "Figure 4. " + sfdr + " DES wideband " + Group(kDc, kOhm50, 5),
                            }));

    // Bits 0 to 2 are set, while SFDR, for one, is chosen by bit 4. The series are all still
    // there, so the mask alone empties the list.
    CCalConfig::Instance().DynShowChartMask = 0x7; // no measure's bit
    EXPECT_TRUE(Figures(Parse(WriteReport())).empty());
}

} // namespace
} // namespace korvel::test
