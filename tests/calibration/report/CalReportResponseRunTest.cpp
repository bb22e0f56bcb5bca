// A report of real response runs on the simulated board: the frequency response with the
// simulated power sensor (its known -0.5 dB above 1 MHz) and the dynamic response, written by
// the program's writer and read back by python3's html.parser.
#include "calibration/wizard/CalTaskKind.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/calibration/report/ReportFixture.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// Runs the real frequency and dynamic response tasks on the simulated board, writes one report
// from their shared run context, and checks its power sensor table and figures against the series
// the tasks stored. The constructor sets the simulation so that the readings can be predicted, and
// the destructor puts its defaults back. The tasks must run before the writer is called, as they
// fill the results and extraSeries it reads.
class CalReportResponseRunTest : public ReportFixtureOn<CalTaskFixture>
{
protected:
    CalReportResponseRunTest()
    {
        // The report fixture starts from default settings: the bench's own again.
        CCalConfig& cal = CCalConfig::Instance();
        // No settling wait and a single transfer keep the run short; with the noise term off,
        // averaging has nothing to gain.
        cal.SettlingTime_ms = 0;
        cal.TransfersPerAcquisition = 1;
        CSimCalConfig::Instance().MaxFrequency = 1e9;
        // Without noise, the power error is a clean step of -0.5 dB from 1 MHz up, which the table
        // can be compared with as exact text.
        SetSimErrorTerms(CSimErrorTerms{
            .noise = false, .powerReading = true, .powerErrorDb = -0.5, .powerErrorFromHz = 1e6});
    }
    // The simulation's settings are shared by the whole process, so they are reset here to keep
    // them from reaching later tests.
    ~CalReportResponseRunTest() override
    {
        SetSimErrorTerms(CSimErrorTerms{});
        CSimCalConfig::Instance() = CSimCalConfig();
    }
    // The qualified name picks the task fixture's context, the one that the tasks fill and that is
    // later passed to the writer.
    CCalRunContext& Run() { return *CalTaskFixture::context; }
};

TEST_F(CalReportResponseRunTest, PowerSensorRowsAndEveryFigureOfTheRuns)
{
    ASSERT_TRUE(opened);
    CCalConfig& cal = CCalConfig::Instance();
    // A lower limit under 1 MHz leaves room for points on both sides of the step in the simulated
    // power error.
    cal.LowerFrequencyLimit_hz = 0.625e6;
    cal.UpperFrequencyLimit_percent = 50;
    cal.EnablePowerPlugin = 1;
    cal.SavePowerDataToFile = 0;
    Run().powerSensorDevice = Run().analogDevice; // the simulated calibrator has a sensor
    // The tasks are called directly, without a dispatcher, so the test names the current kind
    // itself before each one.
    Run().currentKind = CAL_TASK_FREQUENCY_RESPONSE;
    RunOnWorker([](CCalRunContext& c) { c.FrequencyResponseTask(0); });
    cal.DynLowerFreqLimit_hz = 1e6;
    cal.DynUpperFreqLimit_percent = 10;
    cal.DynPauseBetweenMeasurements_ms = 0;
    // One measure's bit, so the dynamic run adds a single figure.
    cal.DynShowChartMask = 1u << 6; // SNR
    Run().currentKind = CAL_TASK_DYNAMIC_RESPONSE;
    Run().selectedInputRange = 6; // +/-200 mV
    RunOnWorker([](CCalRunContext& c) { c.DynamicResponseTask(0); });
    // Both kinds are selected together only now, so that one report covers the two runs.
    Run().taskMask = CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE) | CalTaskBit(CAL_TASK_DYNAMIC_RESPONSE);
    // The frequency response run leaves its power readings as one extra series. This stops the
    // test if there is none, since element 0 is read below.
    ASSERT_EQ(Run().extraSeries.size(), 1u);

    CCalReportWriter writer;
    ASSERT_EQ(writer.Write(&Run(), (reports / "run").string()), 1);
    ASSERT_FALSE(Run().reportPath.empty());
    const nlohmann::json doc = Parse(Run().reportPath);

    // Stays null when no caption matches, which the assertion after the loop turns into a failure
    // that prints the whole document. The search skips the table number, so it does not depend on
    // the tables in front.
    nlohmann::json power;
    for (const auto& table : doc["tables"])
        if (table["caption"].get<std::string>().find(". Power sensor Ch 1") != std::string::npos)
            power = table;
    ASSERT_FALSE(power.is_null()) << doc.dump();
    const CCalDataSeries& series = Run().extraSeries[0];
    // One row for each point plus the header row, which is why point i is read from row i + 1
    // below.
    ASSERT_EQ(power["rows"].size(), series.m_points.size() + 1);
    int movedPoints = 0;
    for (std::size_t i = 0; i < series.m_points.size(); ++i) {
        const double hz = series.m_points[i].frequency;
        // The expected text follows each point's own frequency, so the check holds wherever the
        // sweep places its points: 0.625 MHz would read +0.0 dB, 1 MHz already -0.5 dB.
        EXPECT_EQ(Cell(power, i + 1, "Error"), hz >= 1e6 ? "-0.5 dB" : "+0.0 dB") << hz;
        // The point moved off the Nyquist frequency carries its footnote, the first of the report.
        const bool moved = (series.m_points[i].status & CCalDataPoint::kMarkMovedFromNyquist) != 0;
        EXPECT_EQ(Cell(power, i + 1, "Result"), moved ? "PASS[1]" : "PASS") << hz;
        movedPoints += moved ? 1 : 0;
    }

    EXPECT_EQ(movedPoints, 1);
    EXPECT_EQ(doc["footnotes"][0], "[1]Signal frequency modifed to avoid Nyquist frequency");

    std::vector<std::string> figures;
    for (const std::string& caption : Captions(doc))
        if (caption.starts_with("Figure "))
            figures.push_back(caption);
    // Ends in a space so that a range name can be appended. The power sensor caption cannot use
    // it, as it names no coupling.
    const std::string group = "Channel " + CCalReportWriter::ChannelName(0) + " " +
                              CCalReportWriter::CouplingName(2) + " " + CCalReportWriter::ImpedanceName(2) +
                              " ";
    // Each of the three groups holds a single range, so every caption names one. The dynamic
    // figure has range 6, as selected above.
    EXPECT_EQ(figures,
              (std::vector<std::string>{
                  "Figure 1. Power sensor Channel " + CCalReportWriter::ChannelName(0) + " " +
                      CCalReportWriter::ImpedanceName(2) + " " + CCalReportWriter::InputRangeName(12),
                  "Figure 2. Normalized frequency response " + group + CCalReportWriter::InputRangeName(12),
                  "Figure 3. Signal to Noise Ratio " + group + CCalReportWriter::InputRangeName(6),
              }));
    // Inline images, each a PNG.
    ASSERT_EQ(doc["images"].size(), 3u);
    for (const auto& image : doc["images"])
        EXPECT_TRUE(image["src"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_FALSE(log.HasLineStarting("[1092]"));
}

} // namespace
} // namespace korvel::test
