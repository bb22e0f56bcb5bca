// The external trigger and cross-talk figures of the report, from fixtures of results, in file
// mode; every figure's PNG is decoded. The cross-talk fixture measures both couplings and three
// ranges at 50 ohm of a four-channel model: the combinations without a series write nothing.
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "calibration/report/ChartAxisRanges.h"
#include "calibration/wizard/CalTaskKind.h"
#include "kvx/BoardCapabilities.h"
#include "sim/SimBoardFactory.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/support/PngCheck.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <set>

namespace korvel::test {
namespace {

// Results go straight into the run context through AddSeries, without a calibration run.
// WriteReport then writes the report, Parse reads it back and Figures decodes what it shows. Only
// the cross-talk test opens a board, and the trigger tests work without one.
class TriggerAndCrossTalkFiguresTest : public ReportFixture
{
protected:
    TriggerAndCrossTalkFiguresTest()
    {
        // The base constructor has just turned this off. With it on, the images are files beside
        // the report, named by a relative path, instead of base64 text inside the HTML.
        CConfig::Instance().CreateHtmlDataFiles = true;
        CCalConfig::Instance().ExtTrigCreateOneTablePerBoard = 0;
    }
    // This runs before the base's members go, so the run context is still alive here and
    // SavedReportSettings puts its own values back last. The board system is closed while its
    // parts and hooks are still set.
    ~TriggerAndCrossTalkFiguresTest() override
    {
        // A test that never called OpenSimulated may have no board system, hence the check.
        if (CGlobal::Instance().m_boardSystem)
            CGlobal::Instance().m_boardSystem->Close();
        CGlobal::Instance().SetBoardParts({});
        CBoardSystem::SetSystemHooks({});
        CConfig::Instance() = savedConfig;
    }

    // Adds an empty series of the task kind to the context and marks the task as one that ran. The
    // results array of a kind is made on first use, so several series of one kind land in the same
    // slot in the order of the calls. The total grows by one for each series, not for each point.
    CCalDataSeries& AddSeries(std::int32_t kind)
    {
        if (!context.results.Slot(kind))
            context.results.AllocCalDataSeriesArray(kind);
        auto series = std::make_unique<CCalDataSeries>();
        // The reference is taken before the move, because the pointer is empty afterwards. The
        // slot owns the series from then on, so the reference holds as long as the context's
        // results do.
        CCalDataSeries& added = *series;
        context.results.Slot(kind)->Add(std::move(series));
        context.taskMask |= CalTaskBit(kind);
        ++context.pointsTotal;
        return added;
    }
    // The first argument is the chart's x value. The cross-talk test passes hertz, while the
    // trigger tests pass levels, which may be negative. The victim channel matters only for
    // cross-talk.
    static CCalDataPoint Point(double frequency, double error, std::uint32_t status = CCalDataPoint::kPass,
                               int victim = 0)
    {
        CCalDataPoint p;
        p.frequency = frequency;
        p.error = error;
        p.status = status;
        p.taskIntegerA = victim;
        return p;
    }

    // The figure captions of the report, and each figure's image decoded.
    std::vector<std::string> Figures(const nlohmann::json& doc, std::vector<QImage>* images = nullptr)
    {
        // Only tables whose caption begins with "Figure " count, so the report's other tables may
        // come and go without disturbing these tests.
        std::vector<std::string> captions;
        for (const auto& table : doc["tables"]) {
            const std::string caption = table["caption"];
            if (caption.starts_with("Figure "))
                captions.push_back(caption);
        }
        for (const auto& image : doc["images"]) {
            const std::string src = image["src"];
            // Both ways of storing an image are accepted. In file mode the source is a path
            // relative to the reports folder; otherwise the PNG stands in the source itself, after
            // this prefix.
            const std::string inlinePrefix = "data:image/png;base64,";
            QImage decoded;
            if (src.starts_with(inlinePrefix))
                decoded.loadFromData(
                    QByteArray::fromBase64(QByteArray::fromStdString(src.substr(inlinePrefix.size()))),
                    "PNG");
            else {
                decoded.load(QString::fromStdString((reports / src).string()));
                // And by a reader apart from Qt's.
                EXPECT_EQ(DecodedPngSize(home.Root(), reports / src),
                          std::to_string(decoded.width()) + "x" + std::to_string(decoded.height()));
            }
            EXPECT_FALSE(decoded.isNull()) << src.substr(0, 80);
            if (images)
                images->push_back(decoded);
        }
        // An image without a figure caption, or a caption without its image, makes the counts
        // differ. For a report without figures this also demands that there are no images.
        EXPECT_EQ(doc["images"].size(), captions.size());
        return captions;
    }

    // One simulated board of the type, its system open.
    void OpenSimulated(std::int32_t type)
    {
        // Starting from default settings keeps the machine's own configuration out of the test. It
        // also clears the file mode set by the constructor, so that is turned on again below.
        CConfig::Instance() = CConfig();
        CConfig& config = CConfig::Instance();
        config.CreateHtmlDataFiles = true;
        CGlobal::Instance().BuildValueTables();
        CBoardSystem::SystemHooks hooks;
        // Fixed memory figures, 16 GiB and 64 GiB among them, make the result independent of the
        // machine that runs the test.
        hooks.memory = [] { return CBoardSystem::MemoryFacts{16ull << 30, 64ull << 30, 4096}; };
        CBoardSystem::SetSystemHooks(std::move(hooks));
        config.UseSimulator = true;
        config.SystemId = 2;
        config.SimBoardType = type;
        config.SimBoardCount = 1;
        config.SimBoardMaxKSamples = 64;
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        // The simulator settings and the memory hook are in place before the parts are handed over
        // and the system is opened.
        CGlobal::Instance().SetBoardParts(std::move(parts));
        ASSERT_TRUE(CGlobal::Instance().m_boardSystem->Open(nullptr));
        // Set once more so that file mode holds whatever opening the system did to the settings.
        config.CreateHtmlDataFiles = true;
        // The channel count comes from the opened board, so this has to follow Open. With one
        // board the total equals the count per board.
        config.ChannelsPerBoard = CGlobal::Instance().m_boardSystem->GetMasterBoard()->GetChannelCount();
        config.ChannelCount = config.ChannelsPerBoard;
    }

    // Copied after the base constructor has run, so it holds the file mode already switched off.
    // The value from before the test comes back later, through SavedReportSettings.
    CConfig savedConfig = CConfig::Instance();
};

TEST(ExtTriggerChartAxes, ErrorsOnBothSidesOfZeroGiveASymmetricRange)
{
    // The range from -3 to 3 holds both -0.8 and 2.3 and keeps zero in the middle. A step of 1.5
    // divides it into four equal parts: -3, -1.5, 0, 1.5, 3.
    const ChartAxisRange y = PowerSensorYAxis(-0.8, 2.3, {});
    EXPECT_EQ(y.minimum, -3.0);
    EXPECT_EQ(y.maximum, 3.0);
    EXPECT_EQ(y.step, 1.5);
}

TEST_F(TriggerAndCrossTalkFiguresTest, ExtTriggerChartsGroupByRangeAndLeaveOutTheSkipped)
{
    // Range 1 rising and falling share a chart; range 3 has one level; range 0 only skips.
    for (const std::int32_t slope : {1, 2}) {
        // The two series differ only in their slope word, which must not split the chart.
        CCalDataSeries& s = AddSeries(CAL_TASK_EXT_TRIGGER_LEVEL);
        s.m_impedance = 2;
        s.m_coupling = 2;
        s.m_inputRange = 12;
        s.m_taskWordA = 1;
        s.m_taskWordB = 2;
        s.m_taskWordC = slope;
        // The levels run from -0.4 to 0.4 and the errors are -0.8, -0.025, 0.75, 1.525 and 2.3,
        // the same span as in the axis test above.
        for (int j = 0; j < 5; ++j)
            s.Add(Point(-0.4 + 0.2 * j, -0.8 + 3.1 * j / 4.0));
        // One skipped level among measured ones must not cost the series its chart.
        s.Add(Point(0.6, 0.0, CCalDataPoint::kSkippedStatus));
    }
    // A single point has no width on either axis, yet it still has to give a chart that decodes.
    CCalDataSeries& one = AddSeries(CAL_TASK_EXT_TRIGGER_LEVEL);
    one.m_taskWordA = 3;
    one.m_taskWordB = 2;
    one.m_impedance = 2;
    one.m_coupling = 2;
    one.Add(Point(0.0, 0.4));
    CCalDataSeries& skipped = AddSeries(CAL_TASK_EXT_TRIGGER_LEVEL);
    skipped.m_taskWordA = 0;
    skipped.m_taskWordB = 2;
    skipped.m_impedance = 2;
    skipped.Add(Point(0.0, 0.0, CCalDataPoint::kSkippedStatus));

    const nlohmann::json doc = Parse(WriteReport());
    const std::vector<std::string> captions = Figures(doc);
    // Four series give two figures. The series with nothing but a skipped point takes no number,
    // so the numbering has no gap.
    EXPECT_EQ(captions, (std::vector<std::string>{"Figure 1. External trigger level Channel A DC",
                                                  "Figure 2. External trigger level Channel A DC 2.5 V"}));
}

TEST_F(TriggerAndCrossTalkFiguresTest, AllSkippedTriggerDataHasNoFigure)
{
    // The report must still be written, with no figure and no image in it.
    CCalDataSeries& skipped = AddSeries(CAL_TASK_EXT_TRIGGER_LEVEL);
    skipped.m_taskWordA = 1;
    skipped.Add(Point(0.0, 0.0, CCalDataPoint::kSkippedStatus));
    const nlohmann::json doc = Parse(WriteReport());
    EXPECT_TRUE(Figures(doc).empty());
}

// A board type of four channels, two couplings and at least three ranges at 50 ohm (no
// four-channel model has 1 Mohm ranges).
std::int32_t CrossTalkModel()
{
    // Takes the first type that fits. Both sources of the channel count must say four. Three
    // ranges are the least that will do, because the test cuts the list to three and a shorter one
    // would be padded with made-up entries.
    for (std::uint32_t t = 1; t <= 58; ++t) {
        const auto type = static_cast<kvx::board_type_t>(t);
        if (GetChannelCountOfKind(t) == 4 && kvu::supported_channels(type).size() == 4 &&
            kvu::supported_couplings(type, {1, 4}).size() == 2 &&
            kvu::supported_input_ranges(type, kvx::impedance_t::ohm_50, true, {1, 4}).size() >= 3)
            return static_cast<std::int32_t>(t);
    }
    // Zero means that no type fits; the search starts at 1, so it cannot be a match.
    return 0;
}

TEST_F(TriggerAndCrossTalkFiguresTest, CrossTalkHasAFigureOfThreeVictimsPerMeasuredCombination)
{
    const std::int32_t model = CrossTalkModel();
    if (model == 0)
        GTEST_SKIP() << "no model of four channels, two couplings and three ranges";
    OpenSimulated(model);
    const auto type = static_cast<kvx::board_type_t>(model);
    std::vector<kvx::input_range_t> ranges =
        kvu::supported_input_ranges(type, kvx::impedance_t::ohm_50, true, {1, 4});
    // Three ranges are enough to show that each range has its own chart, and they fix the number
    // of charts whatever the model offers.
    ranges.resize(3);
    int combinations = 0;
    for (int c = 0; c < 4; ++c)
        for (const kvx::coupling_t k : kvu::supported_couplings(type, {1, 4}))
            for (const kvx::input_range_t r : ranges) {
                CCalDataSeries& s = AddSeries(CAL_TASK_CROSS_TALK);
                s.m_channel = c;
                s.m_coupling = static_cast<std::int32_t>(kvx::to_c(k));
                s.m_impedance = 2;
                s.m_inputRange = static_cast<std::int32_t>(kvx::to_c(r));
                // Nine points a series: three frequencies for each of the three victims. At 10 MHz
                // victim 1 gets -60 + 3 + 1 = -56, at 50 MHz victim 3 gets -60 + 9 + 5 = -46. The
                // 3 dB between neighbouring victims keeps their curves apart, so that each colour
                // can be found.
                for (const double f : {10e6, 20e6, 50e6})
                    for (int v = 0; v < 4; ++v)
                        if (v != c)
                            s.Add(Point(f, -60.0 + 3 * v + f / 10e6, CCalDataPoint::kPass, v));
                ++combinations;
            }
    // 4 channels x 2 couplings x 3 ranges. The figure count and the division by 6 below depend on
    // this number.
    ASSERT_EQ(combinations, 24);
    // Cross-talk that is not a number leaves the axes finite.
    (*context.results.Slot(CAL_TASK_CROSS_TALK))[0].Add(
        Point(20e6, -std::numeric_limits<double>::infinity(), CCalDataPoint::kPass, 1));
    (*context.results.Slot(CAL_TASK_CROSS_TALK))[0].Add(Point(20e6, std::nan(""), CCalDataPoint::kFail, 2));

    std::vector<QImage> images;
    const nlohmann::json doc = Parse(WriteReport());
    const std::vector<std::string> captions = Figures(doc, &images);
    // An assertion that ends the test, since the first and the last caption are indexed next.
    ASSERT_EQ(captions.size(), 24u);
    EXPECT_TRUE(captions[0].starts_with("Figure 1. Cross-talk results Channel A ")) << captions[0];
    EXPECT_TRUE(captions[23].starts_with("Figure 24. Cross-talk results Channel D ")) << captions[23];
    // Each chart draws its three victims in their channels' colours, not the aggressor's.
    const std::array<std::uint32_t, 4> colours{0xFF0000, 0xFF00FF, 0x00FFFF, 0xFFFF00};
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Channels are the outermost loop above, so each has 2 x 3 = 6 charts in a row: image 13
        // gives 13 / 6 = 2, channel C.
        const int aggressor = static_cast<int>(i / 6);
        for (int v = 0; v < 4; ++v) {
            const QColor want = platform::ColorRefToQColor(colours[static_cast<std::size_t>(v)]);
            int pixels = 0;
            // A format without alpha makes every pixel opaque, so that it can equal the wanted
            // colour. The match is exact, and blended edge pixels do not count.
            const QImage image = images[i].convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    pixels += image.pixelColor(x, y) == want;
            // A few stray pixels of the aggressor's colour are tolerated, while a victim's curve
            // needs more than ten. Exactly ten fails either way.
            if (v == aggressor)
                EXPECT_LT(pixels, 10) << i << " " << v;
            else
                EXPECT_GT(pixels, 10) << i << " " << v;
        }
    }
}

} // namespace
} // namespace korvel::test
