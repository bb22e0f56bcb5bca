// The power-supply verification and power sensor tables of reports written from hand-built
// series, read back by python3's html.parser.
#include "board/PsuSensorChannelInfo.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/NumberFormat.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/calibration/wizard/TestCalibrators.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

using Info = CPsuSensorChannelInfo;

constexpr const char* kPassStyle = "background-color:#98FB98";
constexpr const char* kFailStyle = "background-color:#F08080";
// Marks a pass with a warning, which still prints PASS, so only the colour tells it from a plain
// pass.
constexpr const char* kWarningStyle = "background-color:#FFFF00";
constexpr const char* kReadingStyle = "background-color:#AFEEEE";

// Offers builders for hand-made supply boards and power sensor series, and readers for the cells,
// links and footnotes of the parsed report. Supply data goes into context.psuSeries and power
// sensor data into context.extraSeries.
class CalReportPowerTablesTest : public ReportFixture
{
protected:
    // The power sensor tests replace this mask with the frequency response task.
    CalReportPowerTablesTest() { context.taskMask = CalTaskBit(CAL_TASK_POWER_SUPPLY); }

    // The series lives on the heap behind its pointer, so the returned reference stays valid when
    // a later call makes the vector grow.
    CPsuSensorDataSeries& AddBoard(int board)
    {
        auto& series = *context.psuSeries.emplace_back(std::make_unique<CPsuSensorDataSeries>());
        series.board = board;
        return series;
    }
    // A passing 3.3 V channel with limits 10 % to either side, of which tests change single
    // fields. The mean 3.296 prints as 3.30 V, and the spread 3.31 - 3.28 gives the error cell
    // 0.03 V.
    static CPsuSensorDataPoint Sensor(const char* name, std::int32_t type = Info::TypeVoltage,
                                      std::int32_t status = CCalDataPoint::kPass)
    {
        CPsuSensorDataPoint p;
        p.channel = 3;
        p.name = name;
        p.description = "P3V3";
        p.type = type;
        p.status = status;
        p.ideal = 3.3;
        p.limitLow = 2.97;
        p.limitHigh = 3.63;
        p.minimum = 3.28;
        p.mean = 3.296;
        p.maximum = 3.31;
        return p;
    }

    CCalDataSeries& AddPowerSeries(std::int32_t channel)
    {
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = channel;
        series->m_impedance = 2;  // 50 ohm
        series->m_inputRange = 8; // 1 V
        CCalDataSeries& ref = *series;
        context.extraSeries.Add(std::move(series));
        return ref;
    }
    // The two powers have a ratio of 0.891, which is 10 log10(0.891) = -0.5 dB, but the error
    // shown is the one passed in and is not derived from them.
    static CCalDataPoint PowerPoint(double frequency, double error, std::uint32_t status)
    {
        CCalDataPoint p;
        p.frequency = frequency;
        p.expected = 1e-3;
        p.measured = 0.891e-3;
        p.error = error;
        p.status = status;
        return p;
    }

    // The row's cells after the five label cells (or the four of the power sensor table).
    static std::vector<std::string> Values(const nlohmann::json& table, std::size_t row, std::size_t from)
    {
        // The start index must not exceed the row's cell count, as the iterator is advanced
        // without a check.
        const std::vector<std::string> cells = Row(table, row);
        return {cells.begin() + static_cast<std::ptrdiff_t>(from), cells.end()};
    }
    static std::string Style(const nlohmann::json& table, std::size_t row, std::size_t cell)
    {
        return table["rows"][row][cell]["style"];
    }
    static std::vector<std::string> Refs(const nlohmann::json& table, std::size_t row, std::size_t cell)
    {
        return table["rows"][row][cell]["refs"];
    }
    // The captions of the result tables (the figures' left out).
    static std::vector<std::string> TableCaptions(const nlohmann::json& doc)
    {
        std::vector<std::string> captions;
        for (const std::string& caption : Captions(doc))
            if (caption.starts_with("Table "))
                captions.push_back(caption);
        return captions;
    }
    // The footnote's number in the document, read from the footnote block.
    static std::string FootnoteRef(const nlohmann::json& doc, const std::string& text)
    {
        // Looks the number up by text, so that callers need not know the order of the notes. For a
        // note starting with [12] the bracket closes at index 3, so substr(1, 2) gives 12 and the
        // link is #ftn.id12.
        for (std::size_t i = 0; i < doc["footnotes"].size(); ++i) {
            const std::string note = doc["footnotes"][i];
            // The bracket ties the match to the whole text, so a longer note that merely ends the
            // same way is not taken.
            if (note.ends_with("]" + text))
                return "#ftn.id" + note.substr(1, note.find(']') - 1);
        }
        // Differs from the links of the form #ftn.id, so a missing note makes the comparison fail
        // with a readable value.
        return "<no footnote>";
    }
};

TEST_F(CalReportPowerTablesTest, SupplyRowsShowLimitsReadingsAndUnitsByChannelType)
{
    context.footnoteCounters[kFootnoteInputNotConnected] = 1;
    CPsuSensorDataSeries& board = AddBoard(0);
    board.points.push_back(Sensor("VDD"));
    CPsuSensorDataPoint none = Sensor("AIN1");
    // Two limits of zero stand for no limits: both cells print None, while the typical value
    // stays.
    none.limitLow = none.limitHigh = 0.0;
    board.points.push_back(none);
    CPsuSensorDataPoint temperature =
        Sensor("Internal Temperature", Info::TypeInternalTemperature, CCalDataPoint::kPassWarning);
    temperature.channel = 13; // second chip
    temperature.ideal = 45.0;
    temperature.limitLow = -10.0;
    temperature.limitHigh = 100.0;
    // Temperatures print one decimal, but the error uses the unrounded readings: 80.44 - 80.26 =
    // 0.18 gives 0.2, where the printed 80.4 and 80.3 would give 0.1.
    temperature.minimum = 80.26;
    temperature.mean = 80.31;
    temperature.maximum = 80.44;
    board.points.push_back(temperature);
    CPsuSensorDataPoint current = Sensor("AIN3", Info::TypeCurrent, CCalDataPoint::kFail);
    current.ideal = 1.5;
    current.limitLow = 1.0;
    current.limitHigh = 2.0;
    // Equal readings give an error of 0.00 A although 2.126 is far from the ideal 1.5: the column
    // shows the spread of the readings, not their distance from the ideal.
    current.minimum = current.mean = current.maximum = 2.126;
    board.points.push_back(current);
    board.points.push_back(Sensor("")); // unnamed: no row, no item number
    board.points.push_back(Sensor("AIN5", Info::TypeAbsent, CCalDataPoint::kSkip));
    board.points.push_back(
        Sensor("AIN6", Info::TypeUnassigned, CCalDataPoint::kPass | CPsuSensorDataPoint::kNotConnected));
    // Markup characters must come back from the parser unchanged, which needs the writer to escape
    // them.
    CPsuSensorDataPoint named = Sensor("<b>&");
    named.description = "\"P1V8\" & <i>";
    board.points.push_back(named);

    const nlohmann::json doc = Parse(WriteReport());
    // The lookup matches the start of a caption, so the board suffix can be left out here; the
    // full caption is checked below.
    const nlohmann::json table = Table(doc, "Table 3. Verify power supply");
    ASSERT_FALSE(table.is_null()) << doc.dump();
    EXPECT_EQ(table["caption"], "Table 3. Verify power supply Board 1");
    EXPECT_EQ(table["width"], "100%");
    EXPECT_EQ(Row(table, 0), (std::vector<std::string>{"Item", "Board", "Device", "Channel", "Parameter",
                                                       "Minimum", "Typical", "Maximum", "Minimum", "Reading",
                                                       "Maximum", "Error", "Result"}));
    // Eight sensors were added and the unnamed one gives no row, which leaves seven rows and the
    // header.
    ASSERT_EQ(table["rows"].size(), 8u);
    EXPECT_EQ(Row(table, 1),
              (std::vector<std::string>{"1", "1", "1", "VDD", "P3V3", "2.97 V", "3.30 V", "3.63 V", "3.28 V",
                                        "3.30 V", "3.31 V", "0.03 V", "PASS"}));
    for (std::size_t cell : {8u, 9u, 10u})
        EXPECT_EQ(Style(table, 1, cell), kReadingStyle) << cell;
    EXPECT_EQ(Style(table, 1, 11), "");
    EXPECT_EQ(Style(table, 1, 12), kPassStyle);
    EXPECT_EQ(Values(table, 2, 5), (std::vector<std::string>{"None", "3.30 V", "None", "3.28 V", "3.30 V",
                                                             "3.31 V", "0.03 V", "PASS"}));
    EXPECT_EQ(Row(table, 3),
              (std::vector<std::string>{"3", "1", "2", "Internal Temperature", "P3V3", "-10.0 °C", "45.0 °C",
                                        "100.0 °C", "80.3 °C", "80.3 °C", "80.4 °C", "0.2 °C", "PASS"}));
    EXPECT_EQ(Style(table, 3, 12), kWarningStyle);
    EXPECT_EQ(Values(table, 4, 5), (std::vector<std::string>{"1.00 A", "1.50 A", "2.00 A", "2.13 A", "2.13 A",
                                                             "2.13 A", "0.00 A", "FAIL"}));
    EXPECT_EQ(Style(table, 4, 12), kFailStyle);

    // The absent channel: seven empty cells and SKIP without colour; the unconnected input:
    // seven empty cells and PASS marked with its footnote.
    const std::vector<std::string> empty(7, "\u00a0");
    std::vector<std::string> absent = empty;
    absent.push_back("SKIP");
    EXPECT_EQ(Row(table, 5)[0], "5");
    EXPECT_EQ(Values(table, 5, 5), absent);
    EXPECT_EQ(Style(table, 5, 12), "");
    std::vector<std::string> unconnected = empty;
    unconnected.push_back("PASS[1]");
    EXPECT_EQ(Values(table, 6, 5), unconnected);
    EXPECT_EQ(Style(table, 6, 12), kPassStyle);
    EXPECT_EQ(Refs(table, 6, 12), (std::vector<std::string>{FootnoteRef(doc, "Input not connected")}));
    EXPECT_EQ(Row(table, 7)[3], "<b>&");
    EXPECT_EQ(Row(table, 7)[4], "\"P1V8\" & <i>");
}

TEST_F(CalReportPowerTablesTest, BoardsGetTablesOfTheirOwnOnlyWhenAsked)
{
    for (int b : {0, 1}) {
        CPsuSensorDataSeries& series = AddBoard(b);
        series.points.push_back(Sensor("VDD"));
        series.points.push_back(Sensor("AIN1"));
    }
    AddBoard(1); // a second series of board 2 without points stays in its table

    nlohmann::json doc = Parse(WriteReport());
    // Comparing the full list also shows that the empty series opened no table, which would appear
    // as one more caption.
    EXPECT_EQ(TableCaptions(doc),
              (std::vector<std::string>{"Table 1. Report summary", "Table 2. System information",
                                        "Table 3. Verify power supply Board 1",
                                        "Table 4. Verify power supply Board 2"}));
    for (const char* caption : {"Table 3.", "Table 4."}) {
        const nlohmann::json table = Table(doc, caption);
        // The header and two sensors; the items start again at 1 for each board.
        ASSERT_EQ(table["rows"].size(), 3u) << caption;
        EXPECT_EQ(Row(table, 1)[0], "1");
        EXPECT_EQ(Row(table, 2)[0], "2");
    }
    EXPECT_EQ(Row(Table(doc, "Table 4."), 2)[1], "2");
    // Each table closed with its spacer before the next opens.
    const std::string html = ReadFileBytes(context.reportPath);
    const std::size_t second = html.find("Table 4. Verify power supply");
    ASSERT_NE(second, std::string::npos);
    // Searching backwards from the second caption, this finds the table end, the spacer and the
    // next table's opening as one unbroken run.
    EXPECT_NE(html.rfind("</table>\r\n<p>&nbsp;</p>\r\n<table width=\"100%\">\r\n<caption>", second),
              std::string::npos);

    // With the setting off the boards share one table without a suffix: 1 + 2 + 2 rows, items
    // running on to 4, and the Board column telling them apart.
    CCalConfig::Instance().CreateOneTablePerBoard = 0;
    doc = Parse(WriteReport());
    const nlohmann::json one = Table(doc, "Table 3. Verify power supply");
    EXPECT_EQ(one["caption"], "Table 3. Verify power supply");
    ASSERT_EQ(one["rows"].size(), 5u);
    EXPECT_EQ(Row(one, 4)[0], "4");
    EXPECT_EQ(Row(one, 4)[1], "2");

    // The task bit is still set, so it is the lack of series that keeps the table out.
    context.psuSeries.clear();
    EXPECT_TRUE(Table(Parse(WriteReport()), "Table 3.").is_null());
}

TEST_F(CalReportPowerTablesTest, PowerSensorPointsWithTheirMarksAndOneTablePerChannel)
{
    context.taskMask = CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE);
    context.pointsSkipped = 1;
    // Set by hand to go with the marks on the points below, as no calibration run has counted
    // them.
    context.footnoteCounters[kFootnoteSettingChanged] = 1;
    context.footnoteCounters[kFootnoteMovedFromNyquist] = 1;
    CCalDataSeries& a = AddPowerSeries(0);
    a.Add(PowerPoint(1e6, -0.5, CCalDataPoint::kPass));
    a.Add(PowerPoint(2.5e6, 0.0, CCalDataPoint::kSkippedStatus));
    // One point with two marks. Its error of 0.04 prints as +0.0 dB, rounded to one decimal with
    // the sign kept.
    a.Add(PowerPoint(62.5e6, 0.04,
                     CCalDataPoint::kPass | CCalDataPoint::kMarkSettingChanged |
                         CCalDataPoint::kMarkMovedFromNyquist));
    AddPowerSeries(1).Add(PowerPoint(1e6, -3.25, CCalDataPoint::kFail));

    nlohmann::json doc = Parse(WriteReport());
    // The calibrator table takes number 3 here, so the power sensor tables start at 4.
    EXPECT_EQ(TableCaptions(doc),
              (std::vector<std::string>{"Table 1. Report summary", "Table 2. System information",
                                        "Table 3. Calibrator information", "Table 4. Power sensor Ch 1",
                                        "Table 5. Power sensor Ch 2"}));
    nlohmann::json table = Table(doc, "Table 4. Power sensor");
    ASSERT_EQ(table["rows"].size(), 4u) << doc.dump();
    EXPECT_EQ(Row(table, 0), (std::vector<std::string>{"Item", "Channel", "Impedance", "Range", "Frequency",
                                                       "Setting", "Reading", "Error", "Result"}));
    // The label texts come from the writer's own name functions, so this row checks where they are
    // placed, not how they are worded.
    EXPECT_EQ(Row(table, 1), (std::vector<std::string>{
                                 "1", CCalReportWriter::ChannelName(0), CCalReportWriter::ImpedanceName(2),
                                 CCalReportWriter::InputRangeName(8), FormatSiPrefixed(1e6, 1) + "Hz",
                                 FormatSiValue(1e-3, "W"), FormatSiValue(0.891e-3, "W"), "-0.5 dB", "PASS"}));
    EXPECT_EQ(Style(table, 1, 6), kReadingStyle);
    EXPECT_EQ(Style(table, 1, 8), kPassStyle);
    // A skipped point hides its setting as well as reading and error, so only the result and its
    // footnote mark remain.
    EXPECT_EQ(Values(table, 2, 5), (std::vector<std::string>{"\u00a0", "\u00a0", "\u00a0", "SKIP[3]"}));
    EXPECT_EQ(Refs(table, 2, 8),
              (std::vector<std::string>{FootnoteRef(doc, "Setting not supported by calibrator.")}));
    EXPECT_EQ(Cell(table, 3, "Error"), "+0.0 dB");
    // The links follow the order of the marks in the cell, setting change first, although that
    // note has the higher number.
    EXPECT_EQ(Refs(table, 3, 8),
              (std::vector<std::string>{
                  FootnoteRef(doc, "Setting changed to not exceed the output range of calibrator."),
                  FootnoteRef(doc, "Signal frequency modifed to avoid Nyquist frequency")}));
    EXPECT_EQ(Cell(table, 3, "Result"), "PASS[2][1]"); // setting changed (2), then moved from Nyquist (1)
    table = Table(doc, "Table 5. Power sensor Ch 2");
    EXPECT_EQ(Row(table, 1)[0], "1");
    EXPECT_EQ(Cell(table, 1, "Result"), "FAIL");
    EXPECT_EQ(Style(table, 1, 8), kFailStyle);

    // Merged, the table has 1 + 3 + 1 rows, and the point of the second channel continues as item
    // 4.
    CCalConfig::Instance().FreqCreateOneTablePerChannel = 0;
    doc = Parse(WriteReport());
    table = Table(doc, "Table 4.");
    EXPECT_EQ(table["caption"], "Table 4. Power sensor");
    ASSERT_EQ(table["rows"].size(), 5u);
    EXPECT_EQ(Row(table, 4)[0], "4");
    EXPECT_TRUE(Table(doc, "Table 5.").is_null());
}

TEST_F(CalReportPowerTablesTest, ThePowerSensorTableNeedsASensorOrBothPowerReportSettings)
{
    context.taskMask = CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE);
    AddPowerSeries(0).Add(PowerPoint(1e6, -0.5, CCalDataPoint::kPass));
    CCalConfig& config = CCalConfig::Instance();
    struct Case
    {
        int save, include;
        bool table;
    };
    // The case with both settings off must stay last: they are still off below, so the table there
    // can come only from the sensor.
    for (const Case c : {Case{1, 1, true}, Case{1, 0, false}, Case{0, 1, false}, Case{0, 0, false}}) {
        config.SavePowerDataToFile = c.save;
        config.IncludePowerDataInReport = c.include;
        // A failure prints the two settings as digits, for example 10 for save without include.
        EXPECT_EQ(Table(Parse(WriteReport()), "Table 4. Power sensor").is_object(), c.table)
            << c.save << c.include;
    }

    TestCalibratorCopy cal =
        CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, home.Root() / "Plugins" / "Sensor.so");
    CCalPlugin sensor(cal.path);
    sensor.Open();
    context.powerSensorDevice = &sensor;
    EXPECT_TRUE(Table(Parse(WriteReport()), "Table 4. Power sensor").is_object());
    // The context holds a plain pointer to a local object, so it is cleared before the sensor is
    // closed and destroyed.
    context.powerSensorDevice = nullptr;
    sensor.Close();
}

} // namespace
} // namespace korvel::test
