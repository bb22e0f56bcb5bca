/*
 * Checks how the power monitor's settings are read from and written to their file. A table of key
 * and value rows is turned into file text, with single rows replaced to provoke one rule at a
 * time, and then read into a fresh settings object against given board and device counts. A
 * rejected line makes the read fail and puts defaults in place, except for the window position.
 * The log path and the saving switch depend on more than their own rows, so they are checked
 * against real files too.
 */
#include "plugins/Voltwatch/MonitorSettings.h"
#include "tests/plugins/PluginsFixture.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// "Key, value" lines of the power monitor's file in order, each value replaceable.
struct Lines
{
    // File, interval, levels and range differ from the defaults the second test expects, so a
    // fallback can be told from a value that was read. The order is that of the file and has to
    // stay.
    std::vector<std::pair<std::string, std::string>> rows = {
        {"ShowGraph", "1"},
        {"SaveToFile", "1"},
        {"File", "2-1-AIN7 _12V_VI.log"},
        {"Directory", "/data/logs/"},
        {"PositionLeft", "-5"},
        {"PositionTop", "7"},
        {"PositionRight", "900"},
        {"PositionBottom", "400"},
        {"UpdateInterval_ms", "250"},
        {"BoardIndex", "0"},
        {"DeviceIndex", "2"},
        {"ChannelIndex", "9"},
        {"WarningLevel_fraction", "0.02"},
        {"ErrorLevel_fraction", "0.2"},
        {"Range_fraction", "0.5"},
        {"ShowWarningLevel", "1"},
        {"StatusWindowPosX", "10"},
        {"StatusWindowPosY", "-20"},
    };
    // A key that is not in the table changes nothing and gives no error, so a misspelt one would
    // leave the good file in place. Returning the object lets calls be chained.
    Lines& Set(const std::string& key, const std::string& value)
    {
        for (auto& [k, v] : rows)
            if (k == key)
                v = value;
        return *this;
    }
    std::string Text() const
    {
        std::string text = "[Voltwatch.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\n";
        for (const auto& [k, v] : rows)
            text += k + ", " + v + "\r\n";
        return text;
    }
};

class MonitorSettingsTest : public ::testing::Test
{
protected:
    // boards and devices are counts, so the highest valid indexes are one less: 0 and 2 with the
    // values given here.
    bool Read(const Lines& lines, CMonitorSettings& s, int boards = 1, int devices = 3)
    {
        WriteWhole(path, lines.Text());
        return s.Read(path, "Voltwatch", boards, devices, "/user/");
    }

    // Must stand before path, whose initialiser uses it.
    TempHome home;
    std::filesystem::path path = home.Root() / "Plugins" / "Voltwatch.ini";
};

TEST_F(MonitorSettingsTest, ReadsBackWhatItWrites)
{
    CMonitorSettings s;
    ASSERT_TRUE(Read(Lines(), s));
    EXPECT_EQ(s.File, "2-1-AIN7 _12V_VI.log");
    EXPECT_EQ(s.LogPath, "/data/logs/2-1-AIN7 _12V_VI.log");
    EXPECT_EQ(s.SaveToFile, 0); // no such file
    EXPECT_EQ(s.UpdateInterval_ms, 250u);
    EXPECT_EQ(s.RecordedChannel(), 29u);
    EXPECT_DOUBLE_EQ(s.WarningLevel_fraction, 0.02);
    EXPECT_EQ(s.StatusWindowPosY, -20);
    // Any value but 0 is written as 1, so 5 ends up as "SaveToFile, 1" and the rest of the file
    // equals the input.
    s.SaveToFile = 5;
    ASSERT_TRUE(s.Write(path, "Voltwatch", 1, 3));
    EXPECT_EQ(ReadWhole(path), Lines().Set("SaveToFile", "1").Text());

    // Saving stays on only for a writable file.
    const std::filesystem::path log = home.Root() / "1-1-Vdd.log";
    // Has to exist before the read, which otherwise sets SaveToFile to 0 as it did above.
    WriteWhole(log, "");
    CMonitorSettings on;
    ASSERT_TRUE(Read(Lines().Set("Directory", home.Root().string()).Set("File", "1-1-Vdd.log"), on));
    EXPECT_EQ(on.LogPath, log);
    EXPECT_EQ(on.SaveToFile, 1);
    CMonitorSettings folder;
    // With an empty name the path leads to the folder itself, which is no file to write to. The
    // read still succeeds; only saving is turned off.
    ASSERT_TRUE(Read(Lines().Set("Directory", home.Root().string()).Set("File", ""), folder));
    EXPECT_EQ(folder.SaveToFile, 0);
}

TEST_F(MonitorSettingsTest, ARejectedLineGivesTheDefaultsButTheWindowPosition)
{
    struct Case
    {
        const char* what;
        Lines lines;
        bool ok;
    };
    // The first two cases sit right on the bound: index 1 of one board, index 3 of three devices.
    // The last one is out of range as well, but its key is optional, so the read goes on.
    const Case cases[] = {
        {"BoardIndex 1 on one board", Lines().Set("BoardIndex", "1"), false},
        {"DeviceIndex at the device count", Lines().Set("DeviceIndex", "3"), false},
        {"Range_fraction 0", Lines().Set("Range_fraction", "0"), false},
        {"UpdateInterval_ms 0", Lines().Set("UpdateInterval_ms", "0"), false},
        {"UpdateInterval_ms not a number", Lines().Set("UpdateInterval_ms", "x"), false},
        {"fraction not a number", Lines().Set("ErrorLevel_fraction", "abc"), false},
        {"bad optional status position", Lines().Set("StatusWindowPosX", "2000000"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMonitorSettings s;
        EXPECT_EQ(Read(c.lines, s), c.ok);
        // Only the bad value falls back, to -1; the line after it is still read.
        if (c.ok) {
            EXPECT_EQ(s.StatusWindowPosX, -1);
            EXPECT_EQ(s.StatusWindowPosY, -20);
            continue;
        }
        // ShowGraph, File and Directory stand before the failing line and had valid values, so
        // these checks show that a failure also undoes what was already read.
        EXPECT_EQ(s.ShowGraph, 0);
        EXPECT_EQ(s.File, "1-1-Vdd.log");
        EXPECT_EQ(s.Directory, "/user/");
        EXPECT_EQ(s.LogPath, "/user/1-1-Vdd.log");
        EXPECT_EQ(s.UpdateInterval_ms, 1000u);
        EXPECT_EQ(s.DeviceIndex, 0);
        EXPECT_DOUBLE_EQ(s.ErrorLevel_fraction, 0.1);
        EXPECT_DOUBLE_EQ(s.Range_fraction, 0.12);
        EXPECT_EQ(s.StatusWindowPosX, -1);
        // The window position keeps what was read.
        EXPECT_EQ(s.PositionLeft, -5);
        EXPECT_EQ(s.PositionBottom, 400);
    }
    // Two boards take board index 1; a name right after the comma loses its first character.
    CMonitorSettings two;
    Lines lines = Lines().Set("BoardIndex", "1");
    WriteWhole(path, lines.Text());
    EXPECT_TRUE(two.Read(path, "Voltwatch", 2, 3, "/user/"));
    EXPECT_EQ(two.BoardIndex, 1);
    std::string text = Lines().Text();
    // Takes out the blank after the comma. Searching for "File, 2" with its digit matters, because
    // "File, 1" occurs earlier as the end of "SaveToFile, 1".
    text.replace(text.find("File, 2"), 7, "File,2");
    WriteWhole(path, text);
    CMonitorSettings cut;
    EXPECT_TRUE(cut.Read(path, "Voltwatch", 1, 3, "/user/"));
    EXPECT_EQ(cut.File, "-1-AIN7 _12V_VI.log");
}

} // namespace
} // namespace korvel::test
