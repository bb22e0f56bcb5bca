/*
 * Checks how settings are saved to and loaded from an INI-like text file, and how startup picks a
 * file. A filled configuration is saved and its text inspected, or it is loaded into a fresh
 * object and compared; a small golden file shows which keys have fall-backs. Broken variants are
 * built by editing good text, and a failed load or save must leave the current object or file as
 * it was. The startup test also uses the global paths and the shared list of recent files, so the
 * order of its steps matters.
 */
#include "core/Config.h"

#include "core/ConfigList.h"
#include "core/Global.h"
#include "tests/core/SettingsFileFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

const fs::path kGolden = fs::path(KORVEL_TEST_DATA_DIR) / "config" / "Golden.ini";

// Splits at line feeds only. The carriage return stays at the end of each line so that callers can
// check for it, and a final line feed adds no extra empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares only the start of each line, because the rest of a message, such as the reason for a
// failure, differs from case to case.
bool HasLineStarting(const LogCapture& log, const std::string& start)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// Removes the first line of the section that starts with the key.
std::string WithoutKey(std::string text, const std::string& section, const std::string& key)
{
    // Both the section and the key must exist, otherwise erase throws. The cut starts at the line
    // break before the key and stops in front of the one after it, so the neighbouring lines stay
    // separate. The key matches as a prefix, and the search runs on past the section if the key is
    // not in it.
    const auto s = text.find("[" + section + "]\r\n");
    const auto k = text.find("\r\n" + key, s);
    const auto end = text.find("\r\n", k + 2);
    return text.erase(k, end - k);
}

// Adds ready-made configurations and a path helper to the shared settings fixture, whose home and
// log members the tests use directly.
class ConfigFileTest : public SettingsFileFixture
{
protected:
    static std::unique_ptr<CConfig> NewConfig() { return std::make_unique<CConfig>(); }

    // Two boards of four channels with something changed in every kind of section.
    static std::unique_ptr<CConfig> Changed()
    {
        auto c = NewConfig();
        // The arguments come back from a round trip as system id 5, 2 boards, 4 channels per board
        // and debug flags 0x802. This call must stay first, since the lines below overwrite some
        // of the defaults it sets.
        c->SetDefaults(5, 2, 4, 0x802);
        c->ScopeBackgroundColor = 0xFFEEDDCC;
        c->ScopeGraticuleStyle = 2;
        c->CursorOffsetsPercent[0] = 12.5;
        c->CursorOffsetsPercent[1] = -3.25;
        c->AutoDmaMode = 2;
        // Loading turns 10 into 11, so this field is the one that does not survive a round trip
        // unchanged.
        c->ExportFormat = 10;
        // The comma shows that the reader keeps the whole rest of the line as a path and does not
        // split it into values.
        c->StreamFolder = "/data/stream, with a comma";
        c->TempFolder.clear();
        c->WindowSize[0] = 1024;
        c->WindowSize[1] = 768;
        c->MathChannelCount = 5;
        c->StmMode = 3;
        c->MemoryAllocPercent = 42.5;
        c->UseSimulator = true;
        // These are positions in lists, not physical values. After a load, item 12 appears as 1e-5
        // seconds per division and item 3 of the frequency scale as 500 Hz per division.
        c->HorzScaleListItem = 12;
        c->FreqScaleListItem = 3;
        c->TrigModeListItem = 1;
        c->PreTrigPercent = 25;
        c->SamplesPerRecord = 4096;
        // Larger than a signed 32-bit integer can hold, so writing or reading it as signed would
        // change it.
        c->TrigDelaySamples = 4000000000u;
        CBoardConfig& b1 = c->Boards[1];
        b1.SamplesPerRecord = 65536;
        b1.TrigOperationListItem = 2;
        b1.TriggerEngine[1].LevelPercent = -37.5;
        b1.TriggerEngine[0].SourceListItem = 4;
        b1.InternalClockMHz = 250.0;
        b1.UseIntClkPll = true;
        b1.GoodClockDuration_ns = 640;
        CChannelConfig& ch = b1.Channels[3];
        ch.Label = "Ch D, inverted";
        ch.Impedance = 1;
        // The file stores a range as volts, here 1.6 peak to peak with an offset of 0.8, and not
        // as this id. Loading has to find the id again from the two numbers.
        ch.InputRangeId = 59; // 0..1.6 V
        ch.Color = 0x00123456;
        ch.CursorOffsetsFraction[0] = -0.25;
        ch.VoltsPerDivListItem = 11;
        ch.FilterLength = 63;
        ch.SimFrequencyHz = 2500.0;
        CMathChannelConfig& m = c->MathChannels[3];
        m.OperationListItem = 4;
        m.Term1ListItem = 5;
        m.Term2ListItem = 6;
        m.HistogramMidLevelPercent = 45.0;
        m.Disabled = false;
        CReferenceChannelConfig& r = c->ReferenceChannels[7];
        r.Path = "/refs/wave 1.txt";
        r.FileInputRangeId = 84; // 0..-5 V
        r.SamplesPerRecord = 1234;
        r.HaveFileParams = true;
        c->EnablePlugins = true;
        c->EnabledPluginNames = "Sumstack;Voltwatch";
        c->WindowPositions[3].x = 10;
        c->WindowPositions[3].y = -20;
        c->RootPath = "/bench";
        c->ValueY = "0.5";
        c->SampleTo = 99;
        c->PmLevel_percent = -12.5;
        return c;
    }

    // Builds a path below the global user data folder, which startup and the fall-back folders
    // also use. It does not create the file.
    fs::path File(const std::string& name) const { return CGlobal::Instance().m_userDataRoot / name; }
};

TEST_F(ConfigFileTest, SaveWritesEverySectionInOrder)
{
    const auto c = Changed();
    const fs::path path = File("order.ini");
    ASSERT_TRUE(c->Save(path));
    const std::string bytes = ReadFileBytes(path);

    std::vector<std::string> sections;
    // Starts as true so that the first section needs no empty line before it.
    bool previousEmpty = true;
    for (const std::string& line : Lines(bytes)) {
        // Lines come without their line feed, so a proper empty line still holds "\r". A wholly
        // empty string means a bare line feed, and back() must not be called on it.
        ASSERT_FALSE(line.empty()) << "a line without CR LF";
        ASSERT_EQ(line.back(), '\r');
        const std::string text = line.substr(0, line.size() - 1);
        if (!text.empty() && text[0] == '[') {
            EXPECT_TRUE(previousEmpty) << "no empty line before " << text;
            sections.push_back(text);
        }
        previousEmpty = text.empty();
    }
    EXPECT_TRUE(previousEmpty) << "the last section must end in an empty line";

    std::vector<std::string> expected = {"[KorvelDSO]", "[Display]", "[Stream To Memory]", "[Board System]"};
    // Each board adds eight sections: its own, two trigger engines, the horizontal one and four
    // channels. With the 4 before them and the 21 after, the file has 41.
    for (int b = 0; b < 2; ++b) {
        const std::string board = "[Board " + std::to_string(b);
        for (const char* part : {"]", " Trigger Engine J]", " Trigger Engine K]", " Horizontal]",
                                 " Channel A]", " Channel B]", " Channel C]", " Channel D]"})
            expected.push_back(board + part);
    }
    // All eight math channels are written although MathChannelCount is 5. The two spaces before
    // the number are part of the section name.
    for (int i = 0; i < 8; ++i)
        expected.push_back("[Math Channel  " + std::to_string(i) + "]");
    for (int i = 0; i < 8; ++i)
        expected.push_back("[Reference Channel  " + std::to_string(i) + "]");
    for (const char* s :
         {"[Plugins]", "[Window Positions]", "[Benchmark]", "[FindDlg]", "[DataVerification]"})
        expected.push_back(s);
    EXPECT_EQ(sections, expected);

    // Each fragment carries its line breaks, so a key has to match from the start of a line.
    // 0xFFEEDDCC appears as the unsigned decimal 4293844428. The spellings VeritcalSetAll and
    // FgpaEnableDma are the keys as stored; changing them would break reading of existing files.
    for (const char* line :
         {"[KorvelDSO]\r\nFileVersion, 1\r\nCreatorVersion, 2.1.5\r\n\r\n",
          "\r\nScopeBackgroundColor, 4293844428\r\n", "\r\nCursorOffsetsPercent, 12.500000, -3.250000\r\n",
          "\r\nMemoryAllocPercent, 42.5\r\n",
          "\r\nPkPkInputRangeVolts, 1.600000\r\nOffsetVolts, 0.800000\r\n", "\r\nImpedance, 1 MOhm\r\n",
          "\r\nInternalClockMHz, 250.000000\r\n", "\r\nTrigDelaySamples, 4000000000\r\n",
          "\r\nWindowSize, 1024, 768\r\n", "\r\nDebugDlg, 10, -20\r\n", "\r\nVeritcalSetAll, 0\r\n",
          "\r\nFgpaEnableDma, 0\r\n"})
        EXPECT_NE(bytes.find(line), std::string::npos) << line;
}

TEST_F(ConfigFileTest, RoundTripKeepsEveryStoredField)
{
    const auto saved = Changed();
    const fs::path path = File("roundtrip.ini");
    ASSERT_TRUE(saved->Save(path));

    // The target is a fresh object, so values that match the saved ones must come from the file or
    // be the same by default.
    auto c = NewConfig();
    ASSERT_TRUE(c->Load(path)) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(c->ChannelsPerBoard, 4); // 8 channels on 2 boards
    EXPECT_EQ(c->SystemId, 5);
    EXPECT_EQ(c->DebugFlags, 0x802u);
    EXPECT_EQ(c->ExportFormat, 11); // 10 is read as 11
    EXPECT_EQ(c->AutoDmaMode, 2);
    EXPECT_TRUE(c->UseSimulator);
    EXPECT_EQ(c->StreamFolder, "/data/stream, with a comma");
    EXPECT_DOUBLE_EQ(c->SecondsPerDivision, 1e-5);
    EXPECT_DOUBLE_EQ(c->HertzPerDivision, 500.0);
    EXPECT_EQ(c->TrigModeId, 1);
    EXPECT_EQ(c->TrigDelaySamples, 4000000000u);
    const CBoardConfig& b1 = c->Boards[1];
    EXPECT_EQ(b1.SamplesPerRecord, 65536u);
    EXPECT_EQ(b1.TrigOperationId, 2);
    EXPECT_EQ(b1.TriggerEngine[1].LevelPercent, -37.5);
    EXPECT_EQ(b1.TriggerEngine[0].SourceListItem, 4);
    EXPECT_EQ(b1.InternalClockMHz, 250.0);
    EXPECT_EQ(b1.GoodClockDuration_ns, 640u);
    const CChannelConfig& ch = b1.Channels[3];
    EXPECT_EQ(ch.Label, "Ch D, inverted");
    EXPECT_EQ(ch.Impedance, 1);
    EXPECT_EQ(ch.InputRangeId, 59);
    EXPECT_EQ(ch.Color, 0x00123456u);
    EXPECT_EQ(ch.VoltsPerDivision, 10.0);
    EXPECT_EQ(ch.FilterLength, 63);
    EXPECT_DOUBLE_EQ(ch.SimPeriodSeconds, 1 / 2500.0);
    // Traces count channels board after board: 1 * 4 + 3 = 7.
    EXPECT_EQ(c->GetTrace(7), &c->Boards[1].Channels[3]);
    const CMathChannelConfig& m = c->MathChannels[3];
    // The id is looked up from the list position and need not equal it: operation item 4 has id 5.
    EXPECT_EQ(m.OperationId, 5);
    EXPECT_EQ(m.Term1Id, 5);
    EXPECT_EQ(m.Label, "6 LSB 0");
    EXPECT_FALSE(m.Disabled);
    EXPECT_EQ(m.InputRangeId, 12); // 16 x 0.5 V per division: +/-4 V
    EXPECT_EQ(c->ReferenceChannels[7].Path, "/refs/wave 1.txt");
    EXPECT_EQ(c->ReferenceChannels[7].FileInputRangeId, 84);
    EXPECT_TRUE(c->ReferenceChannels[7].HaveFileParams);
    EXPECT_EQ(c->EnabledPluginNames, "Sumstack;Voltwatch");
    EXPECT_EQ(c->WindowPositions[3].x, 10);
    EXPECT_EQ(c->WindowPositions[3].y, -20);
    // A window whose position was never set keeps -1.
    EXPECT_EQ(c->WindowPositions[4].x, -1);
    EXPECT_EQ(c->ValueY, "0.5");
    EXPECT_EQ(c->PmLevel_percent, -12.5);

    // Every stored field comes back: saving again gives the same file, but for ExportFormat.
    saved->ExportFormat = 11;
    ASSERT_TRUE(saved->Save(path));
    const fs::path again = File("again.ini");
    ASSERT_TRUE(c->Save(again));
    // Comparing the bytes also covers the stored fields that have no check of their own above.
    EXPECT_EQ(ReadFileBytes(again), ReadFileBytes(path));
}

TEST_F(ConfigFileTest, GoldenFileWithOnlyTheRequiredKeys)
{
    auto c = NewConfig();
    // On failure the captured log is printed, as it names the reason the load was refused.
    ASSERT_TRUE(c->Load(kGolden)) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(c->ScopeBackgroundColor, 0x00102030u);
    EXPECT_EQ(c->ScopeGraticuleStyle, 3);
    EXPECT_EQ(c->DebugFlags, 0x800u);
    EXPECT_EQ(c->AutoDmaMode, 2);
    EXPECT_EQ(c->FFTWindowId, 1);
    EXPECT_EQ(c->MathChannelCount, 4);
    EXPECT_EQ(c->StreamFolder, "/data/stream, with a comma");
    EXPECT_EQ(c->SystemId, 3);
    EXPECT_EQ(c->BoardCount, 1);
    EXPECT_EQ(c->ChannelsPerBoard, 2);
    EXPECT_DOUBLE_EQ(c->SecondsPerDivision, 2e-6);
    EXPECT_DOUBLE_EQ(c->HertzPerDivision, 5e5);
    EXPECT_EQ(c->TrigModeId, 2);
    EXPECT_EQ(c->PreTrigPercent, 12.5);
    const CBoardConfig& b = c->Boards[0];
    EXPECT_EQ(b.TrigOperationId, 4);
    EXPECT_EQ(b.TriggerEngine[1].LevelPercent, -25.5);
    EXPECT_EQ(b.InternalClockMHz, 125.0);
    const CChannelConfig& a = b.Channels[0];
    EXPECT_EQ(a.Label, "Probe A");
    EXPECT_EQ(a.Impedance, 1);
    EXPECT_EQ(a.InputRangeId, 10);
    EXPECT_EQ(a.VoltsPerDivision, 2.0);
    EXPECT_EQ(a.FFTWindowId, 1); // from the global FFT settings
    EXPECT_DOUBLE_EQ(a.SimPeriodSeconds, 4e-6);
    EXPECT_EQ(b.Channels[1].Impedance, 2);
    const CMathChannelConfig& m = c->MathChannels[0];
    EXPECT_EQ(m.OperationId, 4);
    EXPECT_EQ(m.Label, "HIST 2");
    EXPECT_EQ(m.InputRangeId, 9); // 16 x 0.1 V per division: +/-0.8 V
    EXPECT_EQ(m.ProbeAttenuation, 1.0);
    EXPECT_EQ(c->ReferenceChannels[1].Path, "/home/u/ref.txt");
    EXPECT_EQ(c->ReferenceChannels[1].FileInputRangeId, 79);
    EXPECT_EQ(c->EnabledPluginNames, "Voltwatch"); // the older key
    EXPECT_EQ(c->WindowPositions[0].x, 100);
    EXPECT_EQ(c->WindowPositions[0].y, 200);
    EXPECT_EQ(c->WindowPositions[28].x, 5); // LogDlg
    EXPECT_EQ(c->WindowPositions[28].y, 6);
    EXPECT_EQ(c->WindowPositions[1].x, -1);

    // The optional keys take their fall-backs.
    const std::string userData = CGlobal::Instance().m_userDataRoot.string();
    // Most of these fall-backs are not zero, so a reader that merely cleared absent fields would
    // fail here.
    EXPECT_EQ(c->ExportFormat, 6);
    EXPECT_EQ(c->SimBoardType, 9);
    EXPECT_EQ(c->StreamSamplesPerRecord, 1024u);
    EXPECT_EQ(c->StreamSamplePackingModeId, 1);
    EXPECT_TRUE(c->FgpaEnableDma);
    // An absent data folder becomes the user data folder of this run, which is why the expected
    // value is read from the global object.
    EXPECT_EQ(c->DacDataDir, userData);
    EXPECT_EQ(c->CpfDataDir, userData);
    EXPECT_EQ(c->InterpolationFilterTapCount, 8);
    EXPECT_EQ(b.GoodClockDuration_ns, 1280u);
    EXPECT_EQ(b.BadClockDuration_ns, 1280u);
    EXPECT_EQ(b.AuxInputMode, 1);
    EXPECT_EQ(b.ExternalClockReferenceLevel_percent, 50);
    EXPECT_EQ(a.FilterLength, 37);
    EXPECT_EQ(a.FilterType, 0);
    EXPECT_EQ(a.TransFreq1_percentFs, 10.0);
    EXPECT_EQ(a.TransWidth_percentFs, 1.0);
    EXPECT_TRUE(a.FilterDisabled);
    // This fall-back is another field of the same channel, so VerticalPosFraction has to hold its
    // loaded value before it is copied.
    EXPECT_EQ(a.SpectrumViewVerticalPosFraction, a.VerticalPosFraction);
    // Without [Benchmark], [FindDlg] and [DataVerification] their fields keep the defaults.
    EXPECT_EQ(c->BytesPerBlock, 4194304u);
    EXPECT_EQ(c->ValueY, "1");
    EXPECT_EQ(c->VerifyMaxErrors, 1000u);
}

TEST_F(ConfigFileTest, FailedLoadKeepsTheCurrentSettings)
{
    const std::string golden = ReadFileBytes(kGolden);
    // Text of a complete, valid file, made by saving the changed configuration and reading it
    // back. Two of the cases below start from it.
    const std::string saved = [&] {
        const fs::path p = File("full.ini");
        Changed()->Save(p);
        return ReadFileBytes(p);
    }();
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Each entry spoils one thing. Copies of the golden text are edited because replace works in
    // place, and the lengths passed to it must match the text searched for: "[Math Channel  5]"
    // has 17 characters. Text added at the end reopens a section that already exists, and its keys
    // count: the saved file has 2 boards and 8 channels, so the added BoardCount of 9 must be
    // refused.
    const Case cases[] = {
        {"missing required key", WithoutKey(golden, "Display", "DisplayStyle")},
        {"missing required channel key", WithoutKey(golden, "Board 0 Channel B", "Impedance")},
        {"missing required section",
         std::string(golden).replace(golden.find("[Math Channel  5]"), 17, "[Math Channel 5]")},
        {"value out of range",
         WithoutKey(golden, "Board System", "BoardId") + "[Board System]\r\nBoardId, 33\r\n"},
        {"file version 2", std::string(golden).replace(golden.find("FileVersion, 1"), 14, "FileVersion, 2")},
        {"no [KorvelDSO]", std::string(golden).replace(0, 11, "[Korvel]")},
        {"list item outside its table",
         WithoutKey(golden, "Display", "FFTWindowListItem") + "[Display]\r\nFFTWindowListItem, 6\r\n"},
        {"internal clock that is no driver rate",
         std::string(golden).replace(golden.find("InternalClockMHz, 125"), 21, "InternalClockMHz, 123")},
        {"no input range with these volts",
         std::string(golden).replace(golden.find("PkPkInputRangeVolts, 2.0"), 24,
                                     "PkPkInputRangeVolts, 2.1")},
        {"more boards than channels", saved + "[Board System]\r\nBoardCount, 9\r\n"},
        {"truncated", saved.substr(0, saved.size() / 2)},
        {"empty", ""},
    };

    // One object goes through all the cases, so a partial change by any load would show. Its
    // values differ from both sources: system id 2, against 3 in the golden file and 5 in the
    // saved one.
    auto c = NewConfig();
    c->SetDefaults(2, 1, 2, 0);
    c->ViewMode = 2;
    c->Boards[0].Channels[0].Label = "mine";
    c->MathChannels[1].OperationId = 6;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const fs::path path = File("bad.ini");
        WriteFileBytes(path, t.text);
        // Drops the messages of the previous case, which use the same path and would otherwise
        // satisfy the check below.
        log.Clear();
        EXPECT_FALSE(c->Load(path));
        EXPECT_TRUE(HasLineStarting(log, "[074] Read \"" + path.string() + "\" failed -- "));
        EXPECT_EQ(c->SystemId, 2);
        EXPECT_EQ(c->ViewMode, 2);
        EXPECT_EQ(c->Boards[0].Channels[0].Label, "mine");
        EXPECT_EQ(c->MathChannels[1].OperationId, 6);
    }

    log.Clear();
    // A file that does not exist is reported with a message of its own, not as a failed read.
    EXPECT_FALSE(c->Load(File("missing.ini")));
    EXPECT_TRUE(log.Has("[391] File \"" + File("missing.ini").string() + "\" not found"));
}

TEST_F(ConfigFileTest, TempFolderIsCheckedWhenRead)
{
    const std::string golden = ReadFileBytes(kGolden);
    // This folder does not exist yet. The first case has the loader create it and the second finds
    // it in place, so their order matters.
    const fs::path work = home.Root() / "work";
    const fs::path plain = home.Root() / "plain";
    // A regular file can serve neither as the folder itself nor as the parent of one; the last two
    // cases cover these two failures.
    WriteFileBytes(plain, "x");
    struct Case
    {
        std::string value, expected, logLine;
    };
    const Case cases[] = {
        {work.string() + "/", work.string() + "/", ""},                       // created, one slash
        {work.string(), work.string() + "/", ""},                             // exists now
        {(work / "a" / "b").string(), (work / "a" / "b").string() + "/", ""}, // every level made
        {plain.string(), "", "[1016] Invalid directory \"" + plain.string() + "\""},
        {(plain / "sub").string(), "",
         "[1017] Create directory \"" + (plain / "sub").string() + "\" failed."},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.value);
        const fs::path path = File("temp.ini");
        // The appended section supplies TempFolder to an otherwise valid file.
        WriteFileBytes(path, golden + "[Display]\r\nTempFolder, " + t.value + "\r\n");
        log.Clear();
        auto c = NewConfig();
        // An unusable folder does not fail the load. The field is left empty and the reason goes
        // to the log.
        ASSERT_TRUE(c->Load(path));
        EXPECT_EQ(c->TempFolder, t.expected);
        // An empty logLine means the case makes no demand on the log.
        if (!t.logLine.empty()) {
            EXPECT_TRUE(log.Has(t.logLine));
        }
    }
    EXPECT_TRUE(fs::is_directory(work / "a" / "b"));
}

TEST_F(ConfigFileTest, FailedSaveKeepsThePreviousFile)
{
    auto c = Changed();
    const fs::path path = File("settings.ini");
    // The first save stores a plain configuration, so its text differs from that of c and an
    // overwritten file would be noticed.
    ASSERT_TRUE(NewConfig()->Save(path));
    const std::string before = ReadFileBytes(path);

    // Disk full half-way through the new text.
    {
        // Half the size of the old file is too little for the new text, so writing stops part-way.
        // The braces end the limit before the checks and later writes.
        FileSizeLimit limit(before.size() / 2);
        EXPECT_FALSE(c->Save(path));
    }
    // The old content can only survive if the new text does not go straight into the existing
    // file.
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(HasLineStarting(log, "[075] Write config failed - "));
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(path.parent_path()))
        ++files;
    // Just settings.ini may remain in the folder; a partly written helper file would raise the
    // count.
    EXPECT_EQ(files, 1);

    // A folder that cannot exist: its parent is a regular file. Nothing is left behind.
    const fs::path plain = home.Root() / "plain";
    WriteFileBytes(plain, "x");
    log.Clear();
    EXPECT_FALSE(c->Save(plain / "settings.ini"));
    EXPECT_TRUE(HasLineStarting(log, "[075] Write config failed - "));
    // Save does not create a missing folder, it fails and leaves the disk as it was.
    EXPECT_FALSE(c->Save(home.Root() / "missing" / "settings.ini"));
    EXPECT_FALSE(fs::exists(home.Root() / "missing"));
}

TEST_F(ConfigFileTest, StartupTakesTheNewestFileThatLoads)
{
    CGlobal& global = CGlobal::Instance();
    const fs::path good = File("good.ini");
    const fs::path bad = File("bad.ini");
    auto saved = Changed();
    ASSERT_TRUE(saved->Save(good));
    // The version is accepted, but the required keys are absent, so this file exists and still
    // does not load.
    WriteFileBytes(bad, "[KorvelDSO]\r\nFileVersion, 1\r\n");
    CConfigList& list = CConfigList::Instance();
    // The entry added last is at the head and is tried first. Startup therefore meets the bad
    // file, goes on to the good one, and drops the bad one from the list.
    list.AddHead(good.string());
    list.AddHead(bad.string());
    global.m_currentSettingsFile = good;

    auto c = NewConfig();
    EXPECT_TRUE(c->LoadStartup());
    EXPECT_EQ(c->SystemId, 5);
    // The settings come from good.ini, but the current file becomes the default one, so a later
    // save to the current file would not touch good.ini.
    EXPECT_EQ(global.m_currentSettingsFile, global.m_defaultSettingsFile);
    const std::list<std::string> expected = {global.m_defaultSettingsFile.string(), good.string()};
    EXPECT_EQ(list.Entries(), expected);
    EXPECT_EQ(global.m_defaultSettingsFile.filename(), "KorvelDSO-2.1.5.ini");

    // Nothing that loads: the defaults.
    list = CConfigList();
    // list refers to the shared instance, so assigning a new list empties the one LoadStartup
    // reads. No default file that loads may exist at this point; it is saved only further down.
    list.AddHead(bad.string());
    // Neither this value nor the system id 5 from the load above is a default, so the checks below
    // show that both are reset.
    c->ViewMode = 2;
    EXPECT_FALSE(c->LoadStartup());
    EXPECT_EQ(c->ViewMode, 0);
    EXPECT_EQ(c->SystemId, 1);
    EXPECT_EQ(list.Entries(), std::list<std::string>{global.m_defaultSettingsFile.string()});

    // A list that is empty or names no file that reads: the default file, as at a first start.
    ASSERT_TRUE(saved->Save(global.m_defaultSettingsFile));
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        list = CConfigList();
        if (!empty)
            list.AddHead(bad.string());
        // Puts the id back to its default before each round, so a 5 afterwards can only come from
        // the default file.
        c->SystemId = 1;
        EXPECT_TRUE(c->LoadStartup());
        EXPECT_EQ(c->SystemId, 5);
        EXPECT_EQ(list.Entries(), std::list<std::string>{global.m_defaultSettingsFile.string()});
    }
    // A default file left behind would be found by any later startup that uses the same folder.
    fs::remove(global.m_defaultSettingsFile);
}

} // namespace
