/*
 * Checks the text file of power calibration points from both ends. A run of data series is written
 * to a temporary folder and its bytes are compared, then the file is read back into an array of
 * series, and once more by numpy. Other tests write their bytes by hand to fix how lines group
 * into series and which lines are refused.
 */
#include "calibration/engine/PowerDataFile.h"
#include "calibration/engine/CalDataSeriesArray.h"
#include "core/Tchar_exception.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using korvel::test::ReadFileBytes;
using korvel::test::WriteFileBytes;

namespace {

const powerfile::SensorIdentity kSensor{"Acme", "PS-1", "0042"};

// Coupling is fixed at 2 because the file has no column for it: a line holds channel, impedance,
// range, frequency, expected, measured and error. Series read back are expected to carry 2 as
// well.
std::unique_ptr<CCalDataSeries> Series(int channel, int impedance, int range)
{
    auto s = std::make_unique<CCalDataSeries>();
    s->m_channel = channel;
    s->m_coupling = 2;
    s->m_impedance = impedance;
    s->m_inputRange = range;
    return s;
}

CCalDataPoint Point(double f, double expected, double measured, double error, std::uint32_t status = 1)
{
    CCalDataPoint p;
    p.frequency = f;
    p.expected = expected;
    p.measured = measured;
    p.error = error;
    p.status = status;
    return p;
}

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int h, int m, int s)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    // With -1 mktime decides itself whether daylight saving applies on that date, so the hour
    // given here is the local hour in whatever zone the test runs.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Two series of channel 0 and one of channel 2: a skipped point, a point whose sensor read
// 0 W and one with a negative error among them.
void FillRun(CCalDataSeriesArray& run)
{
    auto a = Series(0, 2, 6);
    a->Add(Point(10, 4.05e-3, 4.05e-3, 0.0));
    // The status has no column either, so this value is lost in the file and the point comes back
    // with 1.
    a->Add(Point(2.5e6, 4.05e-3, 3.6096e-3, -0.5, 2 | (1u << 19)));
    a->Add(Point(5e9, 0, 0, 0, CCalDataPoint::kSkip | CCalDataPoint::kMarkSkipped));
    // Status 1 alone does not bring a point into the file: the reader refuses a measured 0, so the
    // writer has to leave this one out as well.
    a->Add(Point(6e9, 4.05e-3, 0.0, 0.0, 1)); // a sensor that read nothing
    run.Add(std::move(a));
    auto b = Series(0, 2, 7);
    b->Add(Point(1e6, 1.62e-2, 1.7e-2, 0.209, 0));
    run.Add(std::move(b));
    auto c = Series(2, 2, 6);
    // Written with six significant digits, so the file holds 123457 and this frequency does not
    // survive a round trip exactly.
    c->Add(Point(123456.789, 4.05e-3, 4.1e-3, 0.0533));
    run.Add(std::move(c));
}

// Turns the outcome of a read into a text that can be compared: the exception's message, or "read"
// on success. Series completed before a refusal stay in the array passed in, which the callers
// count afterwards.
std::string Reason(const std::filesystem::path& path, CCalDataSeriesArray& into)
{
    try {
        powerfile::ReadPowerDataFile(path, into);
    } catch (const Tchar_exception& e) {
        return e.Message();
    }
    return "read";
}

class PowerDataFileTest : public ::testing::Test
{
protected:
    // Must stay the first member, since the folder and the path below are initialised from it.
    korvel::test::TempHome m_home;
    std::filesystem::path m_folder = m_home.Temp();
    std::filesystem::path m_path = m_folder / "sensor.power";
};

} // namespace

// The file as the reader and the instruments' users see it: the header, the time and the
// sensor, then one line per point the reader accepts, in "C" form with CR LF.
TEST_F(PowerDataFileTest, WritesTheLinesTheReaderAccepts)
{
    CCalDataSeriesArray run;
    FillRun(run);
    // The line break inside the maker's name has to become two blanks. Written as it is, it would
    // end the comment line early and leave "Inc" to be read as data.
    powerfile::WritePowerDataFile(m_path, run, {"Acme\r\nInc", "PS-1", "0042"},
                                  LocalTime(2026, 3, 4, 5, 6, 7));
    EXPECT_EQ(ReadFileBytes(m_path), "Korvel Power Calibration Data\r\n"
                                     "; 2026/03/04,\t 05:06:07\r\n"
                                     "; Acme  Inc,\t PS-1,\t 0042\r\n"
                                     "0,\t 2,\t 6,\t 10,\t 0.00405,\t 0.00405,\t 0\r\n"
                                     "0,\t 2,\t 6,\t 2.5e+06,\t 0.00405,\t 0.0036096,\t -0.5\r\n"
                                     "0,\t 2,\t 7,\t 1e+06,\t 0.0162,\t 0.017,\t 0.209\r\n"
                                     "2,\t 2,\t 6,\t 123457,\t 0.00405,\t 0.0041,\t 0.0533\r\n");

    CCalDataSeriesArray back;
    const powerfile::FrequencyBounds bounds = powerfile::ReadPowerDataFile(m_path, back);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(bounds.lowest, 10.0);
    EXPECT_EQ(bounds.highest, 2.5e6);
    const CCalDataSeries& first = back[0];
    EXPECT_EQ(first.m_channel, 0);
    EXPECT_EQ(first.m_coupling, 2);
    EXPECT_EQ(first.m_impedance, 2);
    EXPECT_EQ(first.m_inputRange, 6);
    ASSERT_EQ(first.m_points.size(), 2u);
    // Exact comparison works because these figures need no more than six significant digits, so
    // the text gives the same double as the literal.
    EXPECT_EQ(first.m_points[1].frequency, 2.5e6);
    EXPECT_EQ(first.m_points[1].measured, 3.6096e-3);
    EXPECT_EQ(first.m_points[1].error, -0.5);
    EXPECT_EQ(first.m_points[1].status, 1u); // every point read is PASS
    EXPECT_EQ(back[1].m_inputRange, 7);
    EXPECT_EQ(back[1].m_points[0].status, 1u);
    EXPECT_EQ(back[2].m_channel, 2);
}

// Every point skipped: the file still holds its three header lines, and reads as no series.
TEST_F(PowerDataFileTest, OnlySkippedPointsWriteTheHeader)
{
    CCalDataSeriesArray run;
    auto s = Series(0, 2, 6);
    s->Add(Point(10, 0, 0, 0, CCalDataPoint::kSkippedStatus));
    run.Add(std::move(s));
    powerfile::WritePowerDataFile(m_path, run, kSensor, std::chrono::system_clock::now());
    const std::string bytes = ReadFileBytes(m_path);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
    CCalDataSeriesArray back;
    powerfile::ReadPowerDataFile(m_path, back);
    EXPECT_TRUE(back.empty());
}

// Series break wherever channel, impedance or range change, also when a triple comes back;
// comments are skipped and the first empty line ends the data.
TEST_F(PowerDataFileTest, GroupsLinesIntoSeries)
{
    // Fractions are cut off: 0.9 is channel 0 and 6.7 is range 6, so the second point joins the
    // first series across the remark. Units after a number, as in "40 Hz", are ignored. The last
    // line would be refused if the empty line did not end the data.
    WriteFileBytes(m_path, "Korvel Power Calibration Data\r\n"
                           "0, 2, 6, 10, 1, 1, 0\r\n"
                           "; a remark\r\n"
                           "0.9, 2, 6.7, 20, 1, 1, -0.25\r\n"
                           "0, 2, 7, 10, 1, 1, 0\r\n"
                           "1, 2, 7, 10, 1, 1, 0\r\n"
                           "0,\t 2,\t 6,\t 40 Hz,\t 1,\t 1,\t 0 dB\r\n"
                           "\r\n"
                           "this is not read\r\n");
    CCalDataSeriesArray back;
    const powerfile::FrequencyBounds bounds = powerfile::ReadPowerDataFile(m_path, back);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].m_points.size(), 2u);
    EXPECT_EQ(back[0].m_points[1].error, -0.25);
    EXPECT_EQ(back[1].m_inputRange, 7);
    EXPECT_EQ(back[2].m_channel, 1);
    EXPECT_EQ(back[3].m_inputRange, 6);
    EXPECT_EQ(back[3].m_points[0].frequency, 40.0);
    EXPECT_EQ(bounds.lowest, 10.0);
    EXPECT_EQ(bounds.highest, 40.0);
}

// Each refusal keeps the series completed before the bad line and drops the one being read.
TEST_F(PowerDataFileTest, RefusalsKeepTheSeriesReadBefore)
{
    const std::string header = "Korvel Power Calibration Data\r\n";
    // The channel 1 line completes the series of channel 0 and opens another. A bad line after
    // these two therefore leaves one series, while a good one for channel 1 leaves two.
    const std::string before = "0, 2, 6, 10, 1, 1, 0\r\n1, 2, 6, 10, 1, 1, 0\r\n";
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason;
        std::size_t kept;
    } const cases[] = {
        {"empty file", "", "Unexpected EOF.", 0},
        {"header with a trailing blank", "Korvel Power Calibration Data \r\n" + before, "Unexpected data.",
         0},
        {"header in another case", "korvel power calibration data\r\n", "Unexpected data.", 0},
        {"six fields", header + before + "1, 2, 6, 20, 1, 1\r\n", "Unexpected text line", 1},
        {"channel 64", header + before + "64, 2, 6, 20, 1, 1, 0\r\n", "Unexpected data line", 1},
        {"negative channel", header + before + "-1, 2, 6, 20, 1, 1, 0\r\n", "Unexpected data line", 1},
        {"impedance truncated to 0", header + before + "1, 0.5, 6, 20, 1, 1, 0\r\n", "Unexpected data line", 1},
        {"frequency 0", header + before + "1, 2, 6, 0, 1, 1, 0\r\n", "Unexpected data line", 1},
        {"measured 0", header + before + "1, 2, 6, 20, 1, 0, 0\r\n", "Unexpected data line", 1},
        {"no number", header + before + "1, 2, x, 20, 1, 1, 0\r\n", "Unexpected data line", 1},
        {"impedance beyond a driver value", header + "0, 1e300, 6, 20, 1, 1, 0\r\n", "Unexpected data line",
         0},
        {"range not a number", header + "0, 2, nan, 20, 1, 1, 0\r\n", "Unexpected data line", 0},
        {"negative error", header + before + "1, 2, 6, 20, 1, 1, -3.5\r\n", "read", 2},
    };
    for (const Case& c : cases) {
        WriteFileBytes(m_path, c.bytes);
        CCalDataSeriesArray back;
        // The array is new for each case, so the count below shows what this read alone has kept.
        EXPECT_EQ(Reason(m_path, back), c.reason) << c.what;
        EXPECT_EQ(back.size(), c.kept) << c.what;
    }
    CCalDataSeriesArray none;
    EXPECT_EQ(Reason(m_folder / "missing.power", none), "Unable to open power data file.");
    EXPECT_EQ(Reason(m_folder, none), "Unable to open power data file.");
}

// The sensor's identity texts name the file; none of them can lead out of the folder.
TEST_F(PowerDataFileTest, FileNameStaysInItsFolder)
{
    const std::filesystem::path name =
        powerfile::PowerDataFileName(m_folder, {"../Acme", "PS/1", "a:b"}, "2026.03.04_05.06.07");
    // A separator surviving from "../Acme" or "PS/1" would add a folder level and change the
    // parent.
    EXPECT_EQ(name.parent_path(), m_folder);
    EXPECT_EQ(name.filename().string(), ".Acme_PS1_ab_2026.03.04_05.06.07.power");
}

// numpy reads the same numbers, also from a file written under a decimal-comma locale.
TEST_F(PowerDataFileTest, NumpyReadsTheSameNumbers)
{
    if (!korvel::test::HavePython("numpy"))
        GTEST_SKIP() << "no numpy for " << korvel::test::kPython;
    CCalDataSeriesArray run;
    FillRun(run);
    powerfile::WritePowerDataFile(m_path, run, kSensor, std::chrono::system_clock::now());

    // A later setlocale call may overwrite the text this pointer refers to, so it is copied before
    // the loop tries other locales.
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string restore = saved ? saved : "C";
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if ((comma = std::setlocale(LC_ALL, name)))
            break;
    const std::filesystem::path commaPath = m_folder / "comma.power";
    if (comma)
        powerfile::WritePowerDataFile(commaPath, run, kSensor, std::chrono::system_clock::now());
    // The locale belongs to the whole process; left in place it would change how later tests
    // format numbers.
    std::setlocale(LC_ALL, restore.c_str());

    std::string names = "['" + m_path.string() + "'";
    if (comma)
        names += ", '" + commaPath.string() + "'";
    names += "]";
    // The title line has no semicolon and is passed over by skip_header; the two lines after it
    // count as comments. Any difference in shape or value makes the script exit with 1.
    const std::string script = "names = " + names + R"(
import numpy, sys
expected = numpy.array([
    [0, 2, 6, 10, 4.05e-3, 4.05e-3, 0],
    [0, 2, 6, 2.5e6, 4.05e-3, 3.6096e-3, -0.5],
    [0, 2, 7, 1e6, 1.62e-2, 1.7e-2, 0.209],
    [2, 2, 6, 123457, 4.05e-3, 4.1e-3, 0.0533]])
for name in names:
    data = numpy.genfromtxt(name, delimiter=',', comments=';', skip_header=1)
    if data.shape != expected.shape or not numpy.array_equal(data, expected):
        print(name, data)
        sys.exit(1)
)";
    EXPECT_EQ(korvel::test::RunPythonScript(m_folder, script), 0);
    // Checked after the script, so the file written under the first locale is verified even where
    // the comma locale is not installed.
    if (!comma)
        GTEST_SKIP()
            << "no de_DE.UTF-8 locale (localedef -i de_DE -f UTF-8 de_DE.UTF-8): comma form not checked";
    // The two files are written at different moments and may differ in their time line, so the
    // comparison starts at the first data line. A decimal comma would show there as "0,00405".
    EXPECT_EQ(ReadFileBytes(commaPath).substr(ReadFileBytes(commaPath).find("\r\n0,")),
              ReadFileBytes(m_path).substr(ReadFileBytes(m_path).find("\r\n0,")));
}
