// The summary, calibrator and details tables of reports written from run contexts of known
// series, read back by python3's html.parser.
#include "calibration/report/CalReportWriter.h"

#include "calibration/wizard/CalTaskKind.h"
#include "core/NumberFormat.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/HeadlessChromium.h"

#include <chrono>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// Fills a run context by hand with series, counters and devices, writes the report and compares
// its tables cell by cell with the expected texts. AddSeries() stores a series under a kind and
// selects that kind, Point() supplies a point with fixed readings, and the tests override what
// they want to see. The context lasts for the whole test, so a second WriteReport() reports the
// same series again under whatever mask is set by then.
class CalReportTablesTest : public ReportFixture
{
protected:
    // A series of the kind, its points appended by the caller.
    CCalDataSeries& AddSeries(std::int32_t kind, int channel = 0, bool acMethod = false)
    {
        // One array per kind: a second series of the same kind, such as another channel, joins the
        // first.
        if (!context.results.Slot(kind))
            context.results.AllocCalDataSeriesArray(kind);
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = channel;
        series->m_coupling = 2;   // DC
        series->m_impedance = 2;  // 50 ohm
        series->m_inputRange = 5; // 100 mV
        series->m_acMethod = acMethod ? 1 : 0;
        // Taken before the move empties the pointer; callers add their points through it once the
        // series is stored.
        CCalDataSeries& ref = *series;
        context.results.Slot(kind)->Add(std::move(series));
        context.taskMask |= CalTaskBit(kind);
        return ref;
    }
    static CCalDataPoint Point(double error, std::uint32_t status = CCalDataPoint::kPass)
    {
        // The error is given separately and not worked out from the 0.49 read for 0.5, so a test
        // can choose it freely and see that the report prints the stored value.
        CCalDataPoint p;
        p.frequency = 10e6;
        p.expected = 0.5;
        p.measured = 0.49;
        p.lowerLimit = 0.45;
        p.upperLimit = 0.55;
        p.error = error;
        p.status = status;
        return p;
    }
};

// Covers the summary's derived values: the task list, the elapsed time, the counts and the largest
// error.
TEST_F(CalReportTablesTest, SummaryListsTasksByKindAndCountsTheResults)
{
    // Given in the opposite order to the report's, which goes by kind and puts the frequency
    // response first.
    context.taskMask = CalTaskBit(CAL_TASK_POWER_SUPPLY) | CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE);
    context.startTime = std::chrono::system_clock::now();
    context.endTime =
        context.startTime + std::chrono::hours(26) + std::chrono::minutes(3) + std::chrono::seconds(5);
    context.pointsTotal = 10;
    context.pointsFailed = 2;
    context.pointsSkipped = 1;
    // This counter adds to the skipped points. With one in pointsSkipped, two are skipped, and 10
    // - 2 failed - 2 skipped leaves 6 passed.
    context.footnoteCounters[kFootnoteOutOfBandwidth] = 1;
    context.largestGainError = -0.34;
    const nlohmann::json doc = Parse(WriteReport());
    const nlohmann::json summary = Table(doc, "Table 1. Report summary");
    ASSERT_FALSE(summary.is_null()) << doc.dump();
    EXPECT_EQ(Row(summary, 0), (std::vector<std::string>{"Name", "Value"}));
    EXPECT_EQ(Value(summary, "Calibration mode"), "Measure frequency response\nVerify power supply");
    // The 26 hours show as 02, since the time is written as a clock time and the full day drops
    // out.
    EXPECT_EQ(Value(summary, "Calibration time"), "02:03:05");
    EXPECT_EQ(Value(summary, "Results"), "6 passed, 2 failed, 2 skipped");
    EXPECT_EQ(Value(summary, "Maximum error"), "<none>"); // two tasks
    EXPECT_EQ(summary["width"], "35.0%");
    // Looks at the raw bytes, because the parser turns the line break element into a newline and
    // so hides how the names are separated.
    EXPECT_NE(
        ReadFileBytes(context.reportPath).find("<td>Measure frequency response<br>Verify power supply</td>"),
        std::string::npos);

    // One task: the largest error of its unit.
    struct Case
    {
        std::int32_t kind;
        const char* maximum;
    };
    // Differs from the gain error of -0.34 set above, so each case shows which of the two fields
    // was used.
    context.largestError = 12.25;
    for (const Case c :
         {Case{CAL_TASK_FREQUENCY_RESPONSE, "-0.3 dB"},
          Case{CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND, "-0.3 dB"},
          Case{CAL_TASK_UNIPOLAR_POSITION, "+12.2 %"}, Case{CAL_TASK_VERIFY_CALIBRATION, "<none>"}}) {
        // Assigned, not combined, so that a single task is selected; with two, the row would be
        // missing as above. 12.25 is an exact tie and rounds to the even digit, +12.2.
        context.taskMask = CalTaskBit(c.kind);
        EXPECT_EQ(Value(Table(Parse(WriteReport()), "Table 1. Report summary"), "Maximum error"), c.maximum)
            << c.kind;
    }
}

// Covers the numbering when a table is left out: the tables that follow close the gap.
TEST_F(CalReportTablesTest, TableNumbersRunOnAndAPowerSupplyRunHasNoCalibratorTable)
{
    context.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION);
    AddSeries(CAL_TASK_VERIFY_CALIBRATION).Add(Point(0.1));
    EXPECT_EQ(Captions(Parse(WriteReport())),
              (std::vector<std::string>{"Table 1. Report summary", "Table 2. System information",
                                        "Table 3. Calibrator information",
                                        "Table 4. Verify calibration Channel A"}));

    // The power supply task alone (its results here under another kind): the calibrator table
    // is left out and the details table takes its number.
    context.taskMask = CalTaskBit(CAL_TASK_POWER_SUPPLY);
    // The verification series is still stored and still gets its table. The details follow the
    // stored results, while the calibrator table depends on the mask.
    EXPECT_EQ(Captions(Parse(WriteReport())),
              (std::vector<std::string>{"Table 1. Report summary", "Table 2. System information",
                                        "Table 3. Verify calibration Channel A"}));
}

// Sends markup characters and quotes through the identity and device texts, and expects them back
// unchanged after the HTML has been parsed.
TEST_F(CalReportTablesTest, CalibratorIdentitiesReadBackAsTheirTexts)
{
    TestCalibratorCopy cal = CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, home.Root() / "Plugins" / "Cal.so");
    // Zeroed first, so the text is terminated after the characters copied in.
    CALIBRATOR_IDENTITY_TEXT identity{};
    // The fields are separated by commas: manufacturer, model, serial number and a remainder that
    // is not looked at here.
    const std::u16string text = u"<b>A&B</b>,Model \"7\" <x>,S/N \"12\" & 3,rest";
    std::copy(text.begin(), text.end(), identity.text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&identity);
    // The test plugin replies with raw bytes, so the structure is copied as it lies in memory.
    // This has to happen before Identify() asks for it.
    cal.script->replies[CALIBRATOR_IDENTIFY].assign(bytes, bytes + sizeof identity);
    // Static because the reply carries the pointer and not the characters; the name must stay in
    // place for as long as the plugin uses it.
    static const char kDevice[] = "Probe <1> & \"2\"";
    CALIBRATOR_DEVICE_LIST devices{};
    devices.count = 1;
    // The date is packed into one word: the year in the low 16 bits, the month from bit 16 and the
    // day from bit 24. Month 1 and day 2 differ, so swapping them would show as 2023-02-01.
    devices.devices[0] = {kDevice, 2023u | 1u << 16 | 2u << 24, 0};
    const auto* list = reinterpret_cast<const std::uint8_t*>(&devices);
    cal.script->replies[CALIBRATOR_GET_DEVICES].assign(list, list + sizeof devices);
    CCalPlugin plugin(cal.path);
    plugin.Open();
    plugin.Identify();

    context.taskMask = CalTaskBit(CAL_TASK_FAST_EXT_CLOCK) | CalTaskBit(CAL_TASK_SLOW_EXT_CLOCK);
    // All three roles point to one instrument. The fast clock still gets its manufacturer row,
    // while the slow clock, repeating the fast one, does not.
    context.analogDevice = &plugin;
    context.fastClockDevice = &plugin;
    context.slowClockDevice = &plugin; // the same instrument: its plugin row only
    const nlohmann::json table = Table(Parse(WriteReport()), "Table 3. Calibrator information");
    ASSERT_FALSE(table.is_null());
    EXPECT_EQ(Value(table, "Calibrator manufacturer"), "<b>A&B</b>");
    EXPECT_EQ(Value(table, "Calibrator model"), "Model \"7\" <x>");
    EXPECT_EQ(Value(table, "Calibrator serial number"), "S/N \"12\" & 3");
    EXPECT_EQ(Value(table, "Probe <1> & \"2\" - Calibrator calibration date"), "2023-01-02");
    // The space at the end belongs to the label and is needed for the match.
    EXPECT_EQ(Value(table, "Fast external clock device manufacturer "), "<b>A&B</b>");
    EXPECT_EQ(Value(table, "Slow external clock plugin "), plugin.GetDisplayName());
    EXPECT_EQ(Value(table, "Slow external clock manufacturer "), "<none>");
    EXPECT_EQ(Value(table, "Switch matrix plugin"), "<none>");
    // The plugin is local to this test and the context is not, so the pointers are cleared before
    // the plugin goes away.
    context.analogDevice = context.fastClockDevice = context.slowClockDevice = nullptr;
    plugin.Close();
}

// The directory is cut off at the backslash, which is not a separator for the standard path
// functions on this platform, and the markup characters in the name must survive.
TEST_F(CalReportTablesTest, ThePowerDataFileShowsItsNameAlone)
{
    CCalConfig::Instance().LoadPowerDataFromFile = 1;
    CCalConfig::Instance().PowerDataFilePath = "C:\\Data\\<sensor> & co.power";
    context.taskMask = CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE);
    // A series without points is enough here; the row under test needs no power readings.
    context.extraSeries.Add(std::make_unique<CCalDataSeries>());
    const nlohmann::json table = Table(Parse(WriteReport()), "Table 3. Calibrator information");
    EXPECT_EQ(Value(table, "Power calibration data file"), "<sensor> & co.power");
}

// Stores series of eight kinds in one report and checks how each kind picks its title, its
// columns, its units and its split into tables.
TEST_F(CalReportTablesTest, DetailsTablesFollowTheKindsChoices)
{
    CCalConfig& config = CCalConfig::Instance();
    config.CreateOneTablePerChannel = 1;
    // The frequency response has its own switch, so it keeps both channels in one table while the
    // other kinds split by channel.
    config.FreqCreateOneTablePerChannel = 0;
    // Bits 4 and 9 are SFDR and ENOB. The mask selects the columns of the dynamic table as well as
    // the charts.
    config.DynShowChartMask = 1u << 4 | 1u << 9;
    // Kinds stored out of order are reported in ascending order.
    CCalDataSeries& cross = AddSeries(CAL_TASK_CROSS_TALK, 1);
    CCalDataPoint victim = Point(-61.27);
    // The victim is a channel index counted from 0, so 2 is shown as C. The series' own channel,
    // 1, gives the B in the caption.
    victim.taskIntegerA = 2;
    cross.Add(victim);
    AddSeries(CAL_TASK_VERIFY_CALIBRATION, 0).Add(Point(0.049));
    AddSeries(CAL_TASK_VERIFY_CALIBRATION, 1).Add(Point(-1.25, CCalDataPoint::kFail));
    // The AC method flag makes the report give this series' settings as RMS voltages.
    CCalDataSeries& freq = AddSeries(CAL_TASK_FREQUENCY_RESPONSE, 0, true);
    freq.Add(Point(-0.26));
    // Built without Point(), so it has no reading or limits of its own, like a point that was not
    // measured.
    CCalDataPoint skipped;
    skipped.frequency = 2.5e9;
    skipped.expected = 0.25;
    skipped.status = CCalDataPoint::kSkippedStatus;
    freq.Add(skipped);
    AddSeries(CAL_TASK_FREQUENCY_RESPONSE, 1).Add(Point(0.04));
    CCalDataSeries& dyn = AddSeries(CAL_TASK_DYNAMIC_RESPONSE, 0);
    CCalDataPoint d = Point(0);
    // Index 1 holds the fundamental, 5 the SFDR and 9 the ENOB. These positions are not the bit
    // numbers of the mask: SFDR is bit 4 but value 5.
    d.values[1] = -1.23456;
    d.values[5] = 71.234;
    d.values[9] = 9.876;
    dyn.Add(d);
    CCalDataSeries& imp = AddSeries(CAL_TASK_IMPEDANCE, 0);
    CCalDataPoint ohms = Point(0.5);
    // For this kind the setting and the reading are resistances, so the 0.5 and 0.49 from Point()
    // are replaced.
    ohms.expected = 50;
    ohms.measured = 50.25;
    imp.Add(ohms);
    CCalDataSeries& unipolar = AddSeries(CAL_TASK_UNIPOLAR_POSITION, 0);
    CCalDataPoint position = Point(3.26);
    position.expected = 50;
    unipolar.Add(position);
    AddSeries(CAL_TASK_2GSPS_ACQUISITION, 0).Add(Point(0.0));
    // Counted by hand, as no task has run to do it for the skipped point above.
    context.pointsSkipped = 1;

    const nlohmann::json doc = Parse(WriteReport());
    std::vector<std::string> captions = Captions(doc);
    // Drops the summary, system and calibrator tables, whose captions are checked elsewhere. The
    // figures go next, so that just the details tables remain.
    captions.erase(captions.begin(), captions.begin() + 3);
    std::erase_if(captions, [](const std::string& caption) { return caption.starts_with("Figure "); });
    // Cross-talk was stored first and comes last. The 2GSPS kind is captioned "Report details"
    // instead of by a task name.
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "Table 4. Verify calibration Channel A", "Table 5. Verify calibration Channel B",
                            "Table 6. Measure frequency response", "Table 7. Measure impedance Channel A",
                            "Table 8. Measure dynamic response Channel A",
                            "Table 9. Measure unipolar position Channel A",
                            "Table 10. Report details Channel A", "Table 11. Cross-talk Channel B"}));

    const nlohmann::json verify = Table(doc, "Table 4.");
    EXPECT_EQ(Row(verify, 0),
              (std::vector<std::string>{"Item", "Channel", "Coupling", "Impedance", "Range", "Setting",
                                        "Minimum", "Reading", "Maximum", "Error", "Result"}));
    // 0.049 rounds to zero at one decimal and keeps its plus sign.
    EXPECT_EQ(Cell(verify, 1, "Error"), "+0.0 %");
    EXPECT_EQ(Cell(verify, 1, "Setting"), FormatSiValue(0.5, "V"));
    // Cell 7 is the reading, which has a background of its own even when the point passes.
    EXPECT_EQ(verify["rows"][1][7]["style"], "background-color:#AFEEEE");
    EXPECT_EQ(Cell(verify, 1, "Channel"), "A");
    EXPECT_EQ(Cell(verify, 1, "Impedance"), CCalReportWriter::ImpedanceName(2));
    EXPECT_EQ(Cell(verify, 1, "Range"), CCalReportWriter::InputRangeName(5));
    EXPECT_EQ(Cell(Table(doc, "Table 5."), 1, "Result"), "FAIL");
    // The last cell of a row is the result; a failed one is shown in red.
    EXPECT_EQ(Table(doc, "Table 5.")["rows"][1].back()["style"], "background-color:#F08080");

    const nlohmann::json response = Table(doc, "Table 6.");
    EXPECT_EQ(Row(response, 0),
              (std::vector<std::string>{"Item", "Channel", "Coupling", "Impedance", "Range", "Frequency",
                                        "Setting", "Reading", "Error", "Result"}));
    // The header, two points of channel A and one of channel B.
    EXPECT_EQ(response["rows"].size(), 4u); // both channels in one table, the item counter running on
    EXPECT_EQ(Cell(response, 1, "Error"), "-0.3 dB");
    EXPECT_EQ(Cell(response, 1, "Frequency"), "10.0MHz");
    EXPECT_EQ(Cell(response, 1, "Setting"), "500 mVRMS");
    // A skipped point keeps its frequency and setting, but its reading and error hold just a
    // no-break space, written here as its UTF-8 bytes. The result refers to the first footnote.
    EXPECT_EQ(Row(response, 2), (std::vector<std::string>{"2", "A", "DC", CCalReportWriter::ImpedanceName(2),
                                                          CCalReportWriter::InputRangeName(5), "2.5GHz",
                                                          "250 mVRMS", "\xC2\xA0", "\xC2\xA0", "SKIP[1]"}));
    EXPECT_EQ(response["rows"][2].back()["refs"], nlohmann::json::array({"#ftn.id1"}));
    EXPECT_EQ(Cell(response, 3, "Item"), "3");

    const nlohmann::json impedance = Table(doc, "Table 7.");
    // There is no impedance column, as the impedance is what this table measures. The escape in
    // the expected reading is the omega sign in UTF-8.
    EXPECT_EQ(Row(impedance, 0),
              (std::vector<std::string>{"Item", "Channel", "Coupling", "Range", "Setting", "Minimum",
                                        "Reading", "Maximum", "Error", "Result"}));
    EXPECT_EQ(Cell(impedance, 1, "Reading"), FormatSiValue(50.25, "\xCE\xA9"));

    const nlohmann::json dynamic = Table(doc, "Table 8.");
    // The fundamental is shown without being one of the two measures chosen by the mask.
    EXPECT_EQ(Row(dynamic, 0),
              (std::vector<std::string>{"Item", "Channel", "Coupling", "Impedance", "Range", "Frequency",
                                        "Setting", "Reading", "Fundamental", "SFDR", "ENOB", "Result"}));
    // The decimals depend on the measure: three for the fundamental, two for SFDR and ENOB, so
    // 9.876 becomes 9.88.
    EXPECT_EQ(Cell(dynamic, 1, "Fundamental"), "-1.235 dBfs");
    EXPECT_EQ(Cell(dynamic, 1, "SFDR"), "71.23 dBc");
    EXPECT_EQ(Cell(dynamic, 1, "ENOB"), "9.88");

    const nlohmann::json positionTable = Table(doc, "Table 9.");
    EXPECT_EQ(Row(positionTable, 0),
              (std::vector<std::string>{"Item", "Channel", "Coupling", "Impedance", "Range", "Setting",
                                        "Reading", "Position", "Minimum", "Result"}));
    EXPECT_EQ(Row(positionTable, 1)[5], "50 %");
    // The position column prints the point's error, 3.26, with one decimal and a sign.
    EXPECT_EQ(Row(positionTable, 1)[7], "+3.3 %");
    EXPECT_EQ(Row(positionTable, 1)[8], "+110.0 %");

    const nlohmann::json crossTalk = Table(doc, "Table 11.");
    EXPECT_EQ(Row(crossTalk, 0),
              (std::vector<std::string>{"Item", "Channel", "Coupling", "Impedance", "Range", "Frequency",
                                        "Victim", "Cross-talk", "Result"}));
    EXPECT_EQ(Cell(crossTalk, 1, "Victim"), "C");
    EXPECT_EQ(Cell(crossTalk, 1, "Cross-talk"), "-61.3 dB");

    // A real browser shows the same tables.
    KORVEL_SKIP_WITHOUT_CHROMIUM();
    const ChromiumPage page = OpenInHeadlessChromium(context.reportPath, "calibration-report-details");
    ASSERT_EQ(page.error, "");
    for (const auto& table : doc["tables"])
        EXPECT_NE(page.dom.find("<caption>" + table["caption"].get<std::string>() + "</caption>"),
                  std::string::npos)
            << table["caption"];
    // Read from the page source, because the parsed cell text runs the unit together as "mVRMS"
    // and cannot show that RMS is a subscript.
    EXPECT_NE(page.dom.find("<td>2.5GHz</td><td>250 mV<sub>RMS</sub></td>"), std::string::npos);
}

// Covers the gain and position columns, which appear when DAC values are switched on, and the
// colours their marks produce.
TEST_F(CalReportTablesTest, DacCodesAreColouredByTheirMarks)
{
    CCalConfig::Instance().ShowDacValues = 1;
    CCalDataSeries& series = AddSeries(CAL_TASK_CALIBRATE_CHANNELS);
    // The mark concerns the gain code alone, so the gain cell turns red and the position cell
    // beside it stays plain.
    CCalDataPoint gain = Point(0.2, CCalDataPoint::kFail | CCalDataPoint::kMarkGainCorrection);
    gain.gainCode = 4095;
    gain.positionCode = 17;
    series.Add(gain);
    // A pass with a warning: the position cell and the result are both yellow, not red.
    CCalDataPoint warning = Point(0.2, CCalDataPoint::kPassWarning | CCalDataPoint::kMarkPositionCodeNearEnd);
    warning.gainCode = 100;
    warning.positionCode = 4000;
    series.Add(warning);
    // Set by hand, since no task has run to count the mark. The near-end mark gets no count, and
    // one footnote is expected in all.
    context.footnoteCounters[kFootnoteGainCorrection] = 1;
    const nlohmann::json doc = Parse(WriteReport());
    const nlohmann::json table = Table(doc, "Table 4. Calibrate");
    ASSERT_FALSE(table.is_null());
    // No board system here: no offset calibration, so no Offset column.
    EXPECT_EQ(Row(table, 0), (std::vector<std::string>{"Item", "Channel", "Coupling", "Impedance", "Range",
                                                       "Gain", "Position", "Setting", "Minimum", "Reading",
                                                       "Maximum", "Error", "Result"}));
    EXPECT_EQ(Cell(table, 1, "Gain"), "4095");
    // Cells 5 and 6 are the gain and position columns in the header order above.
    EXPECT_EQ(table["rows"][1][5]["style"], "background-color:#F08080");
    EXPECT_EQ(table["rows"][1][6]["style"], "");
    EXPECT_EQ(Cell(table, 1, "Result"), "FAIL[1]");
    EXPECT_EQ(table["rows"][1].back()["refs"], nlohmann::json::array({"#ftn.id1"}));
    EXPECT_EQ(table["rows"][2][6]["style"], "background-color:#FFFF00");
    EXPECT_EQ(table["rows"][2].back()["style"], "background-color:#FFFF00");
    EXPECT_EQ(doc["footnotes"], nlohmann::json::array({"[1]Gain correction out of range"}));
}

} // namespace
} // namespace korvel::test
