// The auxiliary IO and external trigger level tables of reports written from hand-built
// series, read back by python3's html.parser.
#include "board/Board.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/NumberFormat.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

constexpr const char* kPassStyle = "background-color:#98FB98";
constexpr const char* kFailStyle = "background-color:#F08080";
constexpr const char* kReadingStyle = "background-color:#AFEEEE";
// Status bit combined with a result: the result still prints, followed by a footnote mark.
constexpr std::uint32_t kNotConnected = 1u << 26;
// A non-breaking space, the content of a cell without a value. It differs from the empty string
// expected for an unknown range.
const std::string kEmpty = "\u00a0";

// The tables' shared pieces on any base fixture.
template <class Base> class AuxTablesFixture : public ReportFixtureOn<Base>
{
protected:
    // Creates the kind's array on first use, adds a 50 ohm series and sets the kind's task bit
    // while keeping the bits set before. The reference is taken before the move hands over
    // ownership, so callers can go on adding points.
    CCalDataSeries& AddSeries(std::int32_t kind, std::int32_t channel)
    {
        if (!this->context.results.Slot(kind))
            this->context.results.AllocCalDataSeriesArray(kind);
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = channel;
        series->m_impedance = 2; // 50 ohm
        CCalDataSeries& ref = *series;
        this->context.results.Slot(kind)->Add(std::move(series));
        this->context.taskMask |= CalTaskBit(kind);
        return ref;
    }
    static CCalDataPoint Point(double expected, double measured, std::uint32_t status)
    {
        CCalDataPoint p;
        p.expected = expected;
        p.measured = measured;
        p.status = status;
        return p;
    }
    // Row 0 is the header. Indexing a const json does not check bounds, so assert the row count
    // first.
    static std::string Style(const nlohmann::json& table, std::size_t row, std::size_t cell)
    {
        return table["rows"][row][cell]["style"];
    }
    // The result tables' captions in document order (the figures' left out).
    static std::vector<std::string> TableCaptions(const nlohmann::json& doc)
    {
        std::vector<std::string> captions;
        for (const std::string& caption : ReportFixtureOn<Base>::Captions(doc))
            if (caption.starts_with("Table "))
                captions.push_back(caption);
        return captions;
    }
};

// The AUX series are labelled with a system channel: the boards of the stand-in driver give it
// its board.
class CalReportAuxIoTableTest : public AuxTablesFixture<DiagToolFixture>
{
protected:
    static int ChannelsPerBoard()
    {
        return CGlobal::Instance().m_boardSystem->GetMasterBoard()->GetChannelCount();
    }
    // Gives a board three points: a high output within its limits, a low output that reads 0.8 V
    // against a limit of 0.4 V, and an input that should be high but reads low. The statuses are
    // set by hand, not derived from the limits.
    CCalDataSeries& AddAuxBoard(int board)
    {
        // The channel number counts across boards, so board 1 starts at 1 x the channels per
        // board.
        CCalDataSeries& series = AddSeries(CAL_TASK_AUX_IO, board * ChannelsPerBoard());
        CCalDataPoint high = Point(5.0, 3.3, CCalDataPoint::kPass);
        high.lowerLimit = 2.0;
        high.upperLimit = 3.6;
        series.Add(high);
        CCalDataPoint low = Point(0.0, 0.8, CCalDataPoint::kFail);
        low.lowerLimit = 0.0;
        low.upperLimit = 0.4;
        series.Add(low);
        CCalDataPoint input = Point(3.3, 0.0, CCalDataPoint::kFail);
        // A 1 here makes the point an input; points that leave the field alone are reported as
        // outputs.
        input.taskIntegerB = 1;
        series.Add(input);
        return series;
    }
};

TEST_F(CalReportAuxIoTableTest, OutputsShowVoltsInputsShowLevelsAndBoardsTheirOwnTables)
{
    // With one channel per board, channel number and board index would be equal and the test could
    // not tell them apart.
    ASSERT_GE(ChannelsPerBoard(), 2);
    context.pointsSkipped = 1;
    context.footnoteCounters[kFootnoteInputNotConnected] = 1;
    CCalDataSeries& first = AddAuxBoard(0);
    CCalDataPoint skipped = Point(7.5, 0.0, CCalDataPoint::kSkippedStatus);
    skipped.taskIntegerB = 1;
    first.Add(skipped);
    CCalDataPoint unconnected = Point(-2.0, 1.0, CCalDataPoint::kPass | kNotConnected);
    unconnected.taskIntegerB = 1;
    first.Add(unconnected);
    AddAuxBoard(1);

    nlohmann::json doc = Parse(WriteReport());
    std::vector<std::string> captions = TableCaptions(doc);
    ASSERT_GE(captions.size(), 2u) << doc.dump();
    // Table numbers are taken from the caption count instead of being spelled out: numbering runs
    // from 1 without gaps, so the last table's number equals the size.
    EXPECT_EQ(
        std::vector<std::string>(captions.end() - 2, captions.end()),
        (std::vector<std::string>{fmt::format("Table {}. Verify auxiliary IO Board 1", captions.size() - 1),
                                  fmt::format("Table {}. Verify auxiliary IO Board 2", captions.size())}));
    nlohmann::json table = Table(doc, captions[captions.size() - 2]);
    // The header, the three points of AddAuxBoard and the two added above.
    ASSERT_EQ(table["rows"].size(), 6u);
    EXPECT_EQ(Row(table, 0), (std::vector<std::string>{"Item", "Board", "Direction", "Setting", "Minimum",
                                                       "Reading", "Maximum", "Result"}));
    EXPECT_EQ(Row(table, 1),
              (std::vector<std::string>{"1", "1", "Output", "High", "2 V", "3.3 V", "3.6 V", "PASS"}));
    EXPECT_EQ(Style(table, 1, 5), kReadingStyle);
    EXPECT_EQ(Style(table, 1, 7), kPassStyle);
    EXPECT_EQ(Row(table, 2), (std::vector<std::string>{"2", "1", "Output", "Low", FormatSiValue(0.0, "V"),
                                                       "800 mV", "400 mV", "FAIL"}));
    EXPECT_EQ(Style(table, 2, 7), kFailStyle);
    // An input shows logic levels. The expected level fills both limit cells, so a 3.3 V setting
    // gives High twice, and the measured 0.0 reads Low.
    EXPECT_EQ(Row(table, 3),
              (std::vector<std::string>{"3", "1", "Input", "3.3 V", "High", "Low", "High", "FAIL"}));
    EXPECT_EQ(Style(table, 3, 5), kReadingStyle);
    // A skipped input keeps its setting, but its limits and reading are blank and it carries no
    // footnote mark.
    EXPECT_EQ(Row(table, 4),
              (std::vector<std::string>{"4", "1", "Input", "7.5 V", kEmpty, kEmpty, kEmpty, "SKIP"}));
    EXPECT_EQ(Style(table, 4, 7), "");
    // This row reads High against an expected Low and still says PASS: the result follows the
    // status, not the levels.
    EXPECT_EQ(Row(table, 5),
              (std::vector<std::string>{"5", "1", "Input", "-2 V", "Low", "High", "Low", "PASS[1]"}));
    EXPECT_EQ(table["rows"][5][7]["refs"], (std::vector<std::string>{"#ftn.id1"}));
    EXPECT_EQ(doc["footnotes"][0], "[1]Input not connected");
    table = Table(doc, captions.back());
    // Items start again at 1 in the new table, and the zero-based board 1 prints as 2.
    ASSERT_EQ(table["rows"].size(), 4u);
    EXPECT_EQ(Row(table, 1)[0], "1");
    EXPECT_EQ(Row(table, 1)[1], "2");

    // Each table closed with its spacer before the next opens.
    const std::string html = ReadFileBytes(context.reportPath);
    const std::size_t second = html.find("Verify auxiliary IO Board 2");
    ASSERT_NE(second, std::string::npos);
    // The search runs backwards from the caption, so the closing tag, spacer and opening tag it
    // finds lie before it.
    EXPECT_NE(html.rfind("</table>\r\n<p>&nbsp;</p>\r\n<table width=\"100%\">\r\n<caption>", second),
              std::string::npos);

    // Without the split both boards share a table of 1 + 5 + 3 rows, and the item numbers run on
    // to 8.
    CCalConfig::Instance().CreateOneTablePerBoard = 0;
    doc = Parse(WriteReport());
    captions = TableCaptions(doc);
    EXPECT_EQ(captions.back(), fmt::format("Table {}. Verify auxiliary IO", captions.size()));
    table = Table(doc, captions.back());
    ASSERT_EQ(table["rows"].size(), 9u);
    EXPECT_EQ(Row(table, 8)[0], "8");
    EXPECT_EQ(Row(table, 8)[1], "2");
}

using CalReportExtTriggerTableTest = AuxTablesFixture<ReportTestBase>;

TEST_F(CalReportExtTriggerTableTest, RangesSlopesAndCodesAndOneTableUnlessPerBoard)
{
    context.pointsSkipped = 1;
    struct SeriesCase
    {
        int board, range, slope;
    };
    // Covers range ids 3 for 5V, 0 for 10V and 7 for none. Slope 1 is Rising, while 2 and 0 both
    // print as Falling.
    for (const SeriesCase c : {SeriesCase{0, 3, 1}, SeriesCase{0, 0, 2}, SeriesCase{1, 7, 0}}) {
        CCalDataSeries& series = AddSeries(CAL_TASK_EXT_TRIGGER_LEVEL, c.board);
        series.m_taskWordA = c.range;
        series.m_taskWordB = 2;
        series.m_taskWordC = c.slope;
        // The reading is shown as a whole code, so 511.6 becomes 512.
        CCalDataPoint point = Point(0.25, 511.6, CCalDataPoint::kPass);
        // 1.25 is exact in binary, so printing one decimal meets a tie, which goes to the even
        // digit: +1.2, not +1.3.
        point.error = 1.25;
        series.Add(point);
    }
    (*context.results.Slot(CAL_TASK_EXT_TRIGGER_LEVEL))[1].Add(
        Point(-0.5, 0.0, CCalDataPoint::kSkippedStatus));
    // The AUX table follows the external trigger table.
    AddSeries(CAL_TASK_AUX_IO, 0).Add(Point(5.0, 3.3, CCalDataPoint::kPass));

    nlohmann::json doc = Parse(WriteReport());
    std::vector<std::string> captions = TableCaptions(doc);
    ASSERT_GE(captions.size(), 2u) << doc.dump();
    const std::size_t n = captions.size();
    // The trigger table covers both boards here while the AUX table is split, since separate
    // settings control the two.
    EXPECT_EQ(captions[n - 2], fmt::format("Table {}. Measure external trigger level", n - 1));
    EXPECT_EQ(captions[n - 1], fmt::format("Table {}. Verify auxiliary IO Board 1", n));
    nlohmann::json table = Table(doc, captions[n - 2]);
    ASSERT_EQ(table["rows"].size(), 5u);
    EXPECT_EQ(Row(table, 0), (std::vector<std::string>{"Item", "Board", "Impedance", "Range", "Slope",
                                                       "Setting", "Reading", "Error", "Result"}));
    const std::string ohm50 = CCalReportWriter::ImpedanceName(2);
    EXPECT_EQ(Row(table, 1), (std::vector<std::string>{"1", "1", ohm50, "5V", "Rising", "250 mV", "512 lsb",
                                                       "+1.2 %", "PASS"}));
    EXPECT_EQ(Style(table, 1, 6), kReadingStyle);
    EXPECT_EQ(Style(table, 1, 8), kPassStyle);
    EXPECT_EQ(Row(table, 2), (std::vector<std::string>{"2", "1", ohm50, "10V", "Falling", "250 mV", "512 lsb",
                                                       "+1.2 %", "PASS"}));
    // The skipped point went to the second series, so it follows that series' first point as item
    // 3 and pushes board 2 to item 4. Unlike a skipped AUX input, it carries a footnote mark.
    EXPECT_EQ(Row(table, 3), (std::vector<std::string>{"3", "1", ohm50, "10V", "Falling", "-500 mV", kEmpty,
                                                       kEmpty, "SKIP[1]"}));
    EXPECT_EQ(table["rows"][3][8]["refs"], (std::vector<std::string>{"#ftn.id1"}));
    EXPECT_EQ(doc["footnotes"][0], "[1]Setting not supported by calibrator.");
    EXPECT_EQ(Row(table, 4)[1], "2");
    EXPECT_EQ(Row(table, 4)[3], ""); // range id 7 is none
    EXPECT_EQ(Row(table, 4)[4], "Falling");

    // The last three tables are now two trigger tables and the AUX table, hence the offsets from
    // the end.
    CCalConfig::Instance().ExtTrigCreateOneTablePerBoard = 1;
    doc = Parse(WriteReport());
    captions = TableCaptions(doc);
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(captions[captions.size() - 3],
              fmt::format("Table {}. Measure external trigger level Board 1", captions.size() - 2));
    EXPECT_EQ(captions[captions.size() - 2],
              fmt::format("Table {}. Measure external trigger level Board 2", captions.size() - 1));
    EXPECT_EQ(Row(Table(doc, captions[captions.size() - 2]), 1)[0], "1");

    // Kinds with an empty array write nothing.
    context.results.Slot(CAL_TASK_EXT_TRIGGER_LEVEL)->RemoveAll();
    // The arrays and task bits remain, so this differs from kinds that were never added.
    context.results.Slot(CAL_TASK_AUX_IO)->RemoveAll();
    // The captions are returned by value, so the loop does not depend on the parsed document, a
    // temporary that may be gone before the first pass.
    for (const std::string& caption : TableCaptions(Parse(WriteReport())))
        EXPECT_FALSE(caption.find("auxiliary") != std::string::npos ||
                     caption.find("trigger") != std::string::npos)
            << caption;
}

} // namespace
} // namespace korvel::test
