// The reflections figures: the screen images the reflections task left in the temporary folder,
// moved beside the report or embedded in it, one figure per measured point in series order.
#include "calibration/report/CalReportWriter.h"

#include "calibration/report/CalChart.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/StdioFileUTF8.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/support/PngCheck.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// Sets up what the reflections task leaves behind: series in the context and numbered images in
// the temporary folder. The image numbers count measured points across all series, so SaveImages
// needs the total of points not skipped.
class ReflectionFiguresTest : public ReportFixture
{
protected:
    // A reflections series on channel, its points measured (or skipped).
    void AddSeries(int channel, std::int32_t range, std::initializer_list<bool> skipped)
    {
        // The array is allocated only when the slot is empty, so a second call adds its series to
        // the first one's array.
        if (!context.results.Slot(CAL_TASK_REFLECTIONS))
            context.results.AllocCalDataSeriesArray(CAL_TASK_REFLECTIONS);
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = channel;
        series->m_coupling = 2;  // DC
        series->m_impedance = 2; // 50 ohm
        series->m_inputRange = range;
        for (const bool skip : skipped) {
            CCalDataPoint p;
            p.frequency = 1e9;
            p.expected = 0.5;
            p.measured = 0.004;
            // The error is in percent: 0.004 measured against 0.5 expected is 0.8 %, which the
            // details table shows as "+0.8 %".
            p.error = 0.8;
            p.lowerLimit = -0.005;
            p.upperLimit = 0.005;
            p.status = skip ? CCalDataPoint::kSkippedStatus : CCalDataPoint::kPass;
            series->m_points.push_back(p);
        }
        // The slot takes ownership of the series, so the local pointer is empty from here on.
        context.results.Slot(CAL_TASK_REFLECTIONS)->Add(std::move(series));
        context.taskMask |= CalTaskBit(CAL_TASK_REFLECTIONS);
    }

    // The task's saved images figure1.png ... figure<count>.png, each its own size; their bytes.
    std::vector<std::string> SaveImages(int count)
    {
        std::vector<std::string> bytes;
        for (int i = 1; i <= count; ++i) {
            // The width tells the images apart: figure1.png is 21 pixels wide and figure6.png 26,
            // so a swapped pair shows up in the decoded size.
            QImage image(20 + i, 10, QImage::Format_RGB32);
            // Keep count at 6 or below: 40 * 6 is 240, but a seventh image would ask for 280,
            // beyond the colour range of 0 to 255.
            image.fill(QColor(40 * i, 0, 255 - 40 * i));
            const fs::path path = TempFolder() / ("figure" + std::to_string(i) + ".png");
            EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
            bytes.push_back(ReadFileBytes(path));
        }
        return bytes;
    }

    // The names come from the writer's own functions, so the tests check which series and number a
    // figure gets, not how a channel or range is worded. DC and the 2 must match the coupling and
    // impedance set in AddSeries.
    static std::string Caption(int n, int channel, std::int32_t range)
    {
        return "Figure " + std::to_string(n) + ". Measure reflections Channel " +
               CCalReportWriter::ChannelName(channel) + " DC " + CCalReportWriter::ImpedanceName(2) + " " +
               CCalReportWriter::InputRangeName(range);
    }

    std::vector<std::string> FigureCaptions(const nlohmann::json& doc)
    {
        std::vector<std::string> captions;
        // The report holds other tables too, so figures are picked out by how their caption
        // starts. Each table needs a text caption, since get throws on any other type.
        for (const auto& table : doc["tables"])
            if (table["caption"].get<std::string>().starts_with("Figure "))
                captions.push_back(table["caption"]);
        return captions;
    }
};

TEST_F(ReflectionFiguresTest, ThreePointsOnTwoSeriesGiveSixFiguresInOrderBesideTheReport)
{
    CConfig::Instance().CreateHtmlDataFiles = true;
    AddSeries(0, 10, {false, false, true, false}); // the skipped point takes no image
    // The first series uses images 1 to 3 for its first, second and fourth points, so the second
    // series has to start at figure4.png.
    AddSeries(1, 12, {false, false, false});
    const std::vector<std::string> images = SaveImages(6);
    const std::string path = WriteReport("reflections");
    ASSERT_FALSE(path.empty());

    const nlohmann::json doc = Parse(path);
    EXPECT_EQ(FigureCaptions(doc),
              (std::vector<std::string>{Caption(1, 0, 10), Caption(2, 0, 10), Caption(3, 0, 10),
                                        Caption(4, 1, 12), Caption(5, 1, 12), Caption(6, 1, 12)}));
    ASSERT_EQ(doc["images"].size(), 6u);
    const fs::path folder = reports / "reflections_files";
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const auto i = static_cast<std::size_t>(n - 1);
        EXPECT_EQ(doc["images"][i]["src"], "reflections_files/figure" + std::to_string(n) + ".png");
        EXPECT_EQ(doc["images"][i]["alt"], "Figure " + std::to_string(n));
        const fs::path moved = folder / ("figure" + std::to_string(n) + ".png");
        EXPECT_EQ(ReadFileBytes(moved), images[i]);
        EXPECT_EQ(DecodedPngSize(home.Root(), moved), std::to_string(20 + n) + "x10");
        // The images are moved, not copied, so none is left for a later report to pick up.
        EXPECT_FALSE(fs::exists(TempFolder() / ("figure" + std::to_string(n) + ".png")));
    }
    // The details rows show the values the task found.
    bool found = false;
    for (const auto& table : doc["tables"])
        for (const auto& row : table["rows"])
            for (const auto& cell : row)
                found = found || cell["text"] == "+0.8 %";
    EXPECT_TRUE(found);
}

TEST_F(ReflectionFiguresTest, InlineImagesAreEmbeddedIntactAfterTheEarlierCharts)
{
    // Inline mode is the setting's state when the test starts; nothing here turns it on.
    AddSeries(0, 10, {false, false});
    const std::vector<std::string> images = SaveImages(2);
    const fs::path path = reports / "inline.htm";
    std::string chart;
    {
        CCalReportWriter writer;
        writer.m_context = &context;
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite);
        writer.WriteHead(file);
        // An earlier section's chart: drawn under a temporary name of its own.
        writer.WriteFigure(
            file, [](int n) { return "<caption>Figure " + std::to_string(n) + ". Chart</caption>\n"; },
            [&](const fs::path& png) {
                CCalDataSeries series;
                for (int i = 1; i <= 4; ++i) {
                    CCalDataPoint p;
                    p.frequency = i * 1e6;
                    p.error = i;
                    series.Add(p);
                }
                CCalChart c;
                CCalDataSeries* list[] = {&series};
                const bool drawn = c.Draw(png, list) == 1;
                // Read the chart now, because its temporary file is removed once it has been
                // embedded.
                chart = ReadFileBytes(png);
                return drawn;
            });
        // The figure numbers go on from the chart while the image files keep their own count, so
        // figure1.png becomes Figure 2 and figure2.png Figure 3.
        writer.WriteReflectionsFigures(file);
        file.WriteString("</body>\n</html>\n");
        file.Close();
    }
    const nlohmann::json doc = Parse(path);
    EXPECT_EQ(FigureCaptions(doc),
              (std::vector<std::string>{"Figure 1. Chart", Caption(2, 0, 10), Caption(3, 0, 10)}));
    ASSERT_EQ(doc["images"].size(), 3u);
    const std::string prefix = "data:image/png;base64,";
    const std::string expected[] = {chart, images[0], images[1]};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string src = doc["images"][i]["src"];
        ASSERT_TRUE(src.starts_with(prefix));
        const std::string png =
            QByteArray::fromBase64(QByteArray::fromStdString(src.substr(prefix.size()))).toStdString();
        EXPECT_EQ(png, expected[i]);
        const fs::path decoded = home.Root() / ("decoded" + std::to_string(i) + ".png");
        WriteFileBytes(decoded, png);
        // An empty size means that the image could not be decoded.
        EXPECT_NE(DecodedPngSize(home.Root(), decoded), "");
    }
    // Both the reflection images and the chart's temporary file have to be gone after embedding.
    for (const char* name : {"figure1.png", "figure2.png", "figurec1.png"})
        EXPECT_FALSE(fs::exists(TempFolder() / name)) << name;
}

TEST_F(ReflectionFiguresTest, AFailedMoveLogsItAndDropsThatPointOnly)
{
    CConfig::Instance().CreateHtmlDataFiles = true;
    AddSeries(0, 10, {false, false, false});
    SaveImages(3);
    // Something that is no file where the second figure goes; a percent sign in the names.
    const fs::path folder = reports / "moves 100%_files";
    // The target is a folder with something in it, so a file cannot be moved over it.
    fs::create_directories(folder / "figure2.png" / "in the way");
    const std::string path = WriteReport("moves 100%");
    ASSERT_FALSE(path.empty());

    const std::string from = (TempFolder() / "figure2.png").string();
    const std::string to = (folder / "figure2.png").string();
    // The percent sign in the report's name has to reach the log line unchanged, while the image
    // address below carries it as %25.
    EXPECT_TRUE(log.HasLineStarting("[1271] MoveFile " + from + " to " + to + " failed -- "))
        << testing::PrintToString(log.Lines());
    // The image that could not be moved is removed from the temporary folder as well.
    EXPECT_FALSE(fs::exists(from));
    const nlohmann::json doc = Parse(path);
    // Figure 2 stays used.
    EXPECT_EQ(FigureCaptions(doc), (std::vector<std::string>{Caption(1, 0, 10), Caption(3, 0, 10)}));
    ASSERT_EQ(doc["images"].size(), 2u);
    EXPECT_EQ(doc["images"][1]["src"], "moves%20100%25_files/figure3.png");
    EXPECT_TRUE(fs::exists(folder / "figure3.png"));

    // A missing image fails its move as well.
    context.FreeSeries();
    AddSeries(0, 10, {false});
    const std::string again = WriteReport("missing");
    // A report whose only figure fails is still written and returns its path.
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(log.HasLineStarting("[1271] MoveFile " + (TempFolder() / "figure1.png").string()));
    EXPECT_TRUE(FigureCaptions(Parse(again)).empty());
}

TEST_F(ReflectionFiguresTest, NoReflectionsSeriesWritesNoFigure)
{
    // The task is marked as run and its array exists, but it holds no series.
    context.taskMask |= CalTaskBit(CAL_TASK_REFLECTIONS);
    context.results.AllocCalDataSeriesArray(CAL_TASK_REFLECTIONS);
    SaveImages(1);
    const std::string path = WriteReport("none");
    EXPECT_TRUE(FigureCaptions(Parse(path)).empty());
    // An image that belongs to no measured point is neither moved nor deleted.
    EXPECT_TRUE(fs::exists(TempFolder() / "figure1.png"));
}

} // namespace
} // namespace korvel::test
