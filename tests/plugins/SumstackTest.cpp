/*
 * Drives the Sumstack plugin from outside, through its commands, its settings file, its dialog and
 * the files it saves. LoadWith writes the settings and loads the library, Begin announces the run
 * and the record size, each PLUGIN_DISPLAY_CAPTURE adds a buffer's records to one sum per board
 * and channel, and PLUGIN_END_ACQUISITION can save the sums. Display mode 2 also writes the
 * accumulated waveform back into the buffer. The expected file names rely on the fixture's stopped
 * clock, and the progress requests arrive at a window that the fixture owns.
 */
#include "board/BoardSettingsRecord.h"
#include "platform/Messages.h"
#include "platform/Utf.h"
#include "tests/plugins/PluginsFixture.h"
#include "tests/support/Python.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// The plugin learns this number from host.facts, and the window below answers no other message.
constexpr std::uint32_t kProgressMessage = 0xC321;

// The accumulator loaded by the plugin list, with a stand-in main window that serves its
// progress requests (and cancels at a chosen accumulator).
class SumstackTest : public PluginsFixture
{
protected:
    SumstackTest()
    {
        m_window = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
            if (msg != kProgressMessage)
                return std::intptr_t(0);
            // w holds the request; l points to UTF-16 text, or for a cancel query to the 32-bit
            // answer.
            if (w == PROGRESS_SET_TEXT) {
                progress.push_back(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(l)));
                // Counts the announced accumulators, so a cancel query is answered yes while the
                // count equals cancelAt: with 3, right after the third text. The default of -1
                // can't match, as the count starts at 0.
                ++queried;
            } else if (w == PROGRESS_OPEN) {
                progress.push_back("open " + platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(l)));
            } else if (w == PROGRESS_CLOSE) {
                progress.push_back("close");
            } else if (w == PROGRESS_QUERY_CANCEL) {
                *reinterpret_cast<std::int32_t*>(l) = queried == cancelAt ? 1 : 0;
            }
            return std::intptr_t(1);
        });
        // Filled in here so that the facts are in place before a test loads the plugin.
        host.facts.MainWindow = m_window;
        host.facts.ProgressMessage = kProgressMessage;
    }
    ~SumstackTest() override
    {
        // The window handler uses this object's members, so the plugins must be gone before the
        // window and those members are. The base destructor then finds the list already empty.
        list.RemoveAll();
        platform::DestroyWindowHandle(m_window);
    }

    // Settings written as the plugin writes them, then the plugin loaded.
    CPluginInfo& LoadWith(int before, int mode, int percent, int between, int save, int format, int perSave)
    {
        // Unloading a plugin writes its settings over this file, so a test that loads again must
        // call list.RemoveAll() before this. Save 1 writes the sums at the end of the run, save 0
        // after every perSave records. Formats 0 and 1 are binary, 2 and 3 text; the even ones
        // hold volts, the odd ones raw sums. Display mode 0 shows nothing, 1 shows the capture and
        // 2 the accumulated waveform.
        WriteWhole(UserPlugins() / "Sumstack.ini",
                   platform::Format("[Sumstack.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\n"
                                    "RecordsBeforeAccumulate, %d\r\nDisplayMode, %d\r\nDisplayScale_percent, %d\r\n"
                                    "RecordsBetweenDisplayUpdates, %d\r\nSaveAccumulatorsToFile, %d\r\n"
                                    "Directory, %s\r\nFileFormat, %d\r\nRecordsToAccumulate, %d\r\n",
                                    before, mode, percent, between, save, Sums().string(), format, perSave));
        std::filesystem::create_directories(Sums());
        return Load(kSumstackLibrary, "Sumstack.so");
    }

    std::filesystem::path Sums() const { return home.Root() / "sums"; }
    std::filesystem::path SumFile(int board, char channel, const char* ext = "txt") const
    {
        // Boards count from 1 here but from 0 in BoardIndex. Board 1, channel A gives
        // Sumstack_2026.03.04_05.06.07_1.A.txt.
        return Sums() / platform::Format("Sumstack_2026.03.04_05.06.07_%d.%c.%s", board, channel, ext);
    }

    void Begin(CPluginInfo& p, std::uint32_t channels, std::uint32_t boards, std::uint32_t samples)
    {
        // The counts must reach the plugin before the record size. A failed ASSERT ends this
        // helper but not the test that called it.
        PLUGIN_BEGIN_PARAMS begin{};
        begin.ChannelsPerBoard = channels;
        begin.BoardCount = boards;
        ASSERT_EQ(Call(p, PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_OK);
        BOARD_SETTINGS settings{};
        settings.SamplesPerRecord = samples;
        ASSERT_EQ(Call(p, PLUGIN_APPLY_SETTINGS, &settings), PLUGIN_OK);
    }

    bool LogHasPart(const std::string& part) const
    {
        // Searches everything logged so far, so a text that an earlier step also logs would match
        // too.
        for (const std::string& line : log.Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> progress;
    int queried = 0;
    // Number of the accumulator to cancel at, counted from 1; -1 cancels none.
    int cancelAt = -1;

private:
    platform::HWND m_window = nullptr;
};

// Makes a word function for MakeCapture that gives the same code for each channel, record and
// sample.
const auto kCode = [](std::uint32_t code) { return [code](int, std::uint32_t, std::uint32_t) { return code; }; };

TEST_F(SumstackTest, ExcludesAddsAndSavesByTheCounts)
{
    // 2 left out, 3 added, saved after capture 5 as sums, then 2 left out again.
    CPluginInfo& p = LoadWith(2, 1, 100, 0, 0, 3, 3);
    Begin(p, 1, 1, 4);
    // Sample s is 1000 + s in each capture, so three records add up to 3000, 3003, 3006 and 3009.
    // The one buffer serves all seven captures, so display mode 1 must leave its words as they
    // are.
    auto buffer = MakeCapture(1, 1, 4, 16, false, [](int, std::uint32_t, std::uint32_t s) { return 1000 + s; });
    for (int capture = 1; capture <= 7; ++capture) {
        SCOPED_TRACE(capture);
        EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
        EXPECT_EQ(std::filesystem::exists(SumFile(1, 'A')), capture >= 5);
    }
    EXPECT_EQ(Call(p, PLUGIN_END_ACQUISITION), PLUGIN_OK); // no end-of-run save
    // Comparing the whole file also shows that captures 6 and 7 and the end of the run appended
    // nothing.
    EXPECT_EQ(ReadWhole(SumFile(1, 'A')), "\r\n\r\nAccumulation 0\t Records 3\r\n\r\nSample\t Value\r\n0\t 3000\r\n"
                                         "1\t 3003\r\n2\t 3006\r\n3\t 3009\r\n");
}

TEST_F(SumstackTest, ShowsTheAccumulatedWaveformInTheBoardsCodes)
{
    struct Case
    {
        int percent;
        std::uint32_t shown;
    };
    // The part above mid-scale is scaled and added to the 8-bit mid-scale of 128. At 100 percent
    // 128 + 288 = 416 is limited to 255; at 10 percent 128 + 28.8 is cut to 156.
    for (const Case c : {Case{100, 255}, Case{10, 156}}) {
        SCOPED_TRACE(c.percent);
        list.RemoveAll();
        CPluginInfo& p = LoadWith(0, 2, c.percent, 0, 0, 2, 0);
        Begin(p, 1, 1, 8);
        // 4 records at code 200: sum 800, 512 of it the mid-scale, 288 above it.
        auto buffer = MakeCapture(1, 4, 8, 8, false, kCode(200));
        EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
        // The four records have become a single one that holds the waveform of the sums.
        EXPECT_EQ(buffer->RecordsPerCapture, 1u);
        for (std::uint32_t s = 0; s < 8; ++s)
            EXPECT_EQ(GetWord(*buffer, 0, 0, s), c.shown);
    }
}

TEST_F(SumstackTest, InterleavedFileBackedDisplayKeepsTheOtherChannels)
{
    CPluginInfo& p = LoadWith(0, 2, 100, 0, 0, 2, 0);
    Begin(p, 2, 1, 100);
    const auto word = [](int c, std::uint32_t, std::uint32_t s) { return c == 0 ? 0x9000u : 0x1000u + s; };
    // The window of 32 samples is smaller than the record of 100, so the display has to work
    // through the file in pieces. Channel 1's words rise with s, so a write to the wrong place in
    // the interleaved data would show.
    auto buffer = MakeCapture(2, 1, 100, 16, true, word, 32, true);
    buffer->Channels[1].Disabled = 1;
    ASSERT_EQ(buffer->SampleStride, 2u);
    EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
    for (std::uint32_t s = 0; s < 100; ++s) {
        // One record at 100 percent gives back its own code: mid-scale 0x8000 plus the 0x1000
        // above it.
        EXPECT_EQ(GetWord(*buffer, 0, 0, s), 0x9000u);
        EXPECT_EQ(GetWord(*buffer, 1, 0, s), 0x1000u + s);
    }
}

TEST_F(SumstackTest, DisplayCountsAndChecksAsATable)
{
    struct Case
    {
        const char* what;
        int between;
        std::uint32_t records;
        // Empty means that every capture is shown, not that none is.
        std::vector<int> shown; // of captures 1 .. 20
    };
    // The first capture is shown and then one whenever the set number of records has gone by: with
    // 9 that is 1, 10 and 19. Ten records a capture exceed a count of 5 each time, so all are
    // shown.
    const Case cases[] = {
        {"9 between", 9, 1, {1, 10, 19}},
        {"1 between", 1, 1, {}},
        {"10 records a capture, 5 between", 5, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.RemoveAll();
        CPluginInfo& p = LoadWith(0, 1, 100, c.between, 0, 2, 0);
        Begin(p, 1, 1, 16);
        auto buffer = MakeCapture(1, c.records, 16, 16, false, kCode(7));
        for (int capture = 1; capture <= 20; ++capture) {
            const bool expected = c.shown.empty() || std::find(c.shown.begin(), c.shown.end(), capture) != c.shown.end();
            EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), expected ? PLUGIN_OK : PLUGIN_NO_DISPLAY)
                << capture;
        }
    }
    list.RemoveAll();
    // Display mode 0: the capture is taken but reported as having nothing to display.
    CPluginInfo& p = LoadWith(0, 0, 100, 0, 0, 2, 0);
    Begin(p, 1, 1, 16);
    auto buffer = MakeCapture(1, 1, 16, 16, false, kCode(7));
    EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_NO_DISPLAY);
    struct Check
    {
        std::function<void(CCaptureBuffer&)> spoil;
        const char* text;
    };
    // Each entry spoils one field against a run begun with 1 board and 16 samples a record, so
    // board index 1 and 17 samples are both out of range.
    const Check checks[] = {
        {[](CCaptureBuffer& b) { b.BytesPerSample = 3; }, "[807] Invalid bytes per sample 3"},
        {[](CCaptureBuffer& b) { b.SamplesPerRecord = 17; }, "[808] Invalid samples per record 17"},
        {[](CCaptureBuffer& b) { b.RecordsPerCapture = 256001; }, "[809] Invalid records per capture 256001"},
        {[](CCaptureBuffer& b) { b.BoardIndex = 1; }, "[810] Invalid board index 1"},
    };
    for (const Check& check : checks) {
        // A fresh capture each time, so that one spoiled field can't hide the next.
        auto bad = MakeCapture(1, 1, 16, 16, false, kCode(7));
        check.spoil(*bad);
        EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, bad.get()), PLUGIN_FAILED) << check.text;
        EXPECT_TRUE(LogHasPart(check.text)) << check.text;
        char16_t text[PLUGIN_ERROR_TEXT_LENGTH] = {};
        EXPECT_EQ(Call(p, PLUGIN_GET_LAST_ERROR, text), PLUGIN_OK);
        // rfind from position 0 compares the beginning alone, so the plugin may add more text
        // after the message.
        EXPECT_EQ(platform::Utf16ToUtf8(text).rfind(check.text, 0), 0u);
    }
    EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, nullptr), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("[806] Capture buffer is NULL"));
    // All counts are zero here, and the channel count is checked first. Giving it a valid 4 lets
    // the check of the board count be reached.
    PLUGIN_BEGIN_PARAMS begin{};
    EXPECT_EQ(Call(p, PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("[801] Invalid channels per board 0"));
    begin.ChannelsPerBoard = 4;
    EXPECT_EQ(Call(p, PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("[802] Invalid board count 0"));
    EXPECT_EQ(Call(p, PLUGIN_BEGIN_ACQUISITION, nullptr), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("[813] NULL parameter"));
}

TEST_F(SumstackTest, VoltsOfTwelveBitMethodOneAndOfAnOffsetRange)
{
    CPluginInfo& p = LoadWith(0, 1, 100, 0, 1, 2, 0);
    // Record length 2 and save 1: the volts are written when the run ends.
    Begin(p, 2, 1, 2);
    // One record: channel A 16 words (1 code) above the mid-scale 2048; channel B spans 0 .. 2 V.
    auto buffer = MakeCapture(2, 1, 2, 12, false, [](int c, std::uint32_t, std::uint32_t s) {
        return c == 0 ? 2048u * 16 + 16 : s == 0 ? 4095u * 16 : 0u;
    });
    // With this flag a 12-bit code becomes (code - 2048) / 2047 of the 1 V half range, plus the
    // offset. Channel A's code 2049 gives 1/2047 V. Channel B's 4095 gives 1 + 1 = 2 V, and its 0
    // gives -2048/2047 + 1, just below 0 V.
    buffer->Flags |= CCaptureBuffer::FlagOldAdcCalibration;
    buffer->Channels[1].OffsetVolts = 1.0;
    EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
    EXPECT_EQ(Call(p, PLUGIN_END_ACQUISITION), PLUGIN_OK);
    EXPECT_EQ(ReadWhole(SumFile(1, 'A')), platform::Format("Sample\t Volts\r\n0\t %g\r\n1\t %g\r\n", 1.0 / 2047, 1.0 / 2047));
    EXPECT_EQ(ReadWhole(SumFile(1, 'B')), platform::Format("Sample\t Volts\r\n0\t %g\r\n1\t %g\r\n", 2047.0 / 2047 + 1,
                                                           -2048.0 / 2047 + 1));
    // Each accumulator is announced by its number before the window closes.
    EXPECT_EQ(progress, (std::vector<std::string>{"open Sumstack", "Saving accumulator 1 of 2 ...",
                                                  "Saving accumulator 2 of 2 ...", "close"}));
    EXPECT_TRUE(LogHasPart("> Accumulated 1 records for Ch 1 = BoardId 1 Ch A to " + SumFile(1, 'A').string()));
}

TEST_F(SumstackTest, TwoBoardsOfFourChannelsAppendEightFilesPerSave)
{
    CPluginInfo& p = LoadWith(0, 1, 100, 0, 0, 3, 2);
    Begin(p, 4, 2, 3);
    // Board 1's capture comes first each round, so its accumulators reach the count and save
    // all eight, board 2's holding one record then.
    for (int round = 0; round < 4; ++round)
        for (int board = 0; board < 2; ++board) {
            // The digits tell the source apart: board index 1, channel B, sample 2 is 100 + 10 + 2
            // = 112, so a sum in the wrong file can't pass.
            auto buffer = MakeCapture(4, 1, 3, 16, false, [board](int c, std::uint32_t, std::uint32_t s) {
                return std::uint32_t(board * 100 + c * 10 + s);
            });
            buffer->BoardIndex = board;
            EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
        }
    for (int board = 1; board <= 2; ++board)
        for (char c = 'A'; c <= 'D'; ++c) {
            // The first save comes with board 1's second capture. Board 1, channel B, sample 2
            // then holds 2 * 12 = 24, while board 2 has one record and holds 112. The heading says
            // 2 records in both files.
            const std::string text = ReadWhole(SumFile(board, c));
            const int code = (board - 1) * 100 + (c - 'A') * 10 + 2;
            const int records = board == 1 ? 2 : 1;
            EXPECT_NE(text.find(platform::Format("\r\n\r\nAccumulation 0\t Records 2\r\n\r\nSample\t Value\r\n0\t %d\r\n",
                                                 records * (code - 2))),
                      std::string::npos)
                << text;
            // Sample 2 is the last of the record, so the next heading right behind it shows that
            // the second save was appended.
            EXPECT_NE(text.find(platform::Format("2\t %d\r\n\r\n\r\nAccumulation 1\t Records 2", records * code)),
                      std::string::npos)
                << text;
        }
}

TEST_F(SumstackTest, AWiderBufferLeavesTheNextBoardsSumsAlone)
{
    CPluginInfo& p = LoadWith(0, 1, 100, 0, 1, 3, 0);
    Begin(p, 4, 2, 2);
    // Five channels where the run announced four. In a row with four accumulators to a board, the
    // fifth channel's place would be board 2's channel A.
    auto buffer = MakeCapture(5, 1, 2, 16, false, kCode(9));
    EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
    EXPECT_EQ(Call(p, PLUGIN_END_ACQUISITION), PLUGIN_OK);
    EXPECT_TRUE(std::filesystem::exists(SumFile(1, 'D')));
    EXPECT_FALSE(std::filesystem::exists(SumFile(2, 'A'))); // board 2 saw nothing: still disabled
}

TEST_F(SumstackTest, ACancelledEndOfRunSaveLeavesTheRestUnwritten)
{
    CPluginInfo& p = LoadWith(0, 1, 100, 0, 1, 3, 0);
    Begin(p, 4, 1, 2);
    auto buffer = MakeCapture(4, 1, 2, 16, false, kCode(9));
    EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
    // The third text announces channel C, and the cancel is seen before its file is written. A and
    // B stay on disk, the command still succeeds and the progress window is still closed.
    cancelAt = 3;
    EXPECT_EQ(Call(p, PLUGIN_END_ACQUISITION), PLUGIN_OK);
    EXPECT_TRUE(std::filesystem::exists(SumFile(1, 'A')));
    EXPECT_TRUE(std::filesystem::exists(SumFile(1, 'B')));
    EXPECT_FALSE(std::filesystem::exists(SumFile(1, 'C')));
    EXPECT_FALSE(std::filesystem::exists(SumFile(1, 'D')));
    EXPECT_EQ(progress.back(), "close");
}

TEST_F(SumstackTest, EveryFormatReadsBackWithNumpy)
{
    if (!HavePython("numpy"))
        GTEST_SKIP() << "no python3 with numpy: the files are not read back";
    // Three records at sample s add up to 3 * (30000 + 11 * s) + 0 + 1 + 2, the sums that the
    // script computes.
    const auto word = [](int, std::uint32_t r, std::uint32_t s) { return 30000u + 11u * s + r; };
    for (int format = 0; format < 4; ++format) {
        SCOPED_TRACE(format);
        list.RemoveAll();
        // The stopped clock gives formats of the same kind the same file name, so old files must
        // go first. LoadWith creates the folder again.
        std::filesystem::remove_all(Sums());
        CPluginInfo& p = LoadWith(0, 1, 100, 0, 1, format, 0);
        Begin(p, 1, 1, 50);
        auto buffer = MakeCapture(1, 3, 50, 16, false, word);
        EXPECT_EQ(Call(p, PLUGIN_DISPLAY_CAPTURE, buffer.get()), PLUGIN_OK);
        EXPECT_EQ(Call(p, PLUGIN_END_ACQUISITION), PLUGIN_OK);
        const std::filesystem::path file = SumFile(1, 'A', format < 2 ? "bin" : "txt");
        // The binary files are bare little-endian values, 8-byte floats or integers. In the text
        // files the first line is a heading and the second column holds the value.
        const std::string read = format == 0   ? "v = numpy.fromfile(path, '<f8')"
                                 : format == 1 ? "v = numpy.fromfile(path, '<i8')"
                                               : "v = numpy.loadtxt(path, skiprows=1)[:, 1]";
        // Volts are those of the three records added, not their mean: at sample 0 (90003 - 3 *
        // 32767.5) / 32767.5 is about -0.2533. The tolerances allow for the digits lost in text. A
        // failed assert makes Python exit with a code other than 0.
        const std::string script =
            "import numpy\npath = r'''" + file.string() + "'''\n" + read +
            "\nj = numpy.arange(50)\nsums = 3 * (30000 + 11 * j) + 3\n"
            "volts = (sums - 3 * 32767.5) / 32767.5\n"
            "want = sums if " + std::to_string(format % 2) + " else volts\n"
            "assert v.shape == (50,), v.shape\nassert numpy.allclose(v, want, rtol=1e-5, atol=1e-4), (v, want)\n";
        EXPECT_EQ(RunPythonScript(home.Root(), script), 0);
    }
}

TEST_F(SumstackTest, TheEngineRunsItOverATestBoard)
{
    CPluginInfo& p = LoadWith(0, 2, 100, 0, 1, 3, 0);
    OpenSystem(1, 2, 256);
    std::vector<std::uint8_t> pattern(512);
    // 256 16-bit words, 1000 + i, copied into the byte pattern that the test board supplies.
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint16_t w = static_cast<std::uint16_t>(1000 + i);
        std::memcpy(&pattern[2 * i], &w, 2);
    }
    system->Board(0).pattern = pattern;
    ASSERT_TRUE(engine.Start(1, 1, 3, false, true));
    // The sums are saved when the run ends, so the file can be read once the engine has stopped.
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(p.IsEnabled());
    const std::string text = ReadWhole(SumFile(1, 'A'));
    // Three records of 1000 and 1001 give 3000 and 3003; just the beginning of the file is
    // compared.
    EXPECT_EQ(text.rfind("Sample\t Value\r\n0\t 3000\r\n1\t 3003\r\n", 0), 0u) << text.substr(0, 200);
    EXPECT_EQ(progress.front(), "open Sumstack");
}

TEST_F(SumstackTest, SettingsFileGoldenAndItsFallBacks)
{
    WriteWhole(UserPlugins() / "Sumstack.ini", GoldenFile("Sumstack.ini"));
    // Loading and unloading without a change must give back the same bytes, so reading and writing
    // have to agree on every field, its order and its line ends.
    Load(kSumstackLibrary, "Sumstack.so");
    list.RemoveAll();
    EXPECT_EQ(ReadWhole(UserPlugins() / "Sumstack.ini"), GoldenFile("Sumstack.ini"));
    // A scale of 0 rejects the file: everything but the redraw count falls back.
    std::string zero = GoldenFile("Sumstack.ini");
    // 24 is the length of the text being replaced, its two digits included.
    zero.replace(zero.find("DisplayScale_percent, 10"), 24, "DisplayScale_percent, 0");
    // Written while no plugin is loaded. Reload's own RemoveAll then has nothing to unload, so the
    // changed file survives until it is read.
    WriteWhole(UserPlugins() / "Sumstack.ini", zero);
    Reload("Sumstack.so");
    list.RemoveAll();
    EXPECT_EQ(ReadWhole(UserPlugins() / "Sumstack.ini"),
              "[Sumstack.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nRecordsBeforeAccumulate, 0\r\nDisplayMode, 2\r\n"
              "DisplayScale_percent, 100\r\nRecordsBetweenDisplayUpdates, 0\r\nSaveAccumulatorsToFile, 1\r\n"
              "Directory, " + UserData().string() + "\r\nFileFormat, 2\r\nRecordsToAccumulate, 1000000\r\n");
}

TEST_F(SumstackTest, TheDialogChecksInOrderAndTakesWhatPassed)
{
    CPluginInfo& p = LoadWith(0, 2, 100, 0, 1, 2, 0);
    EXPECT_EQ(p.m_name, "Calculate sum of multiple records");
    EXPECT_EQ(p.m_description,
              "This plugin accumulates sample values during an acquisition sequence, and saves these values to file.");
    const std::filesystem::path missing = home.Root() / "new" / "folder";
    ScriptedPrompts prompts;
    // Registers what to do once dialog 101 opens; it runs inside Configure below.
    prompts.Dialog(101, [&](platform::Dialog& dlg) {
        EXPECT_TRUE(dlg.Item(1002)->isEnabled());
        // setChecked changes the button's state and Click runs the dialog's handler, which then
        // enables or disables the fields for the chosen mode.
        dlg.Control<QRadioButton>(1009)->setChecked(true);
        dlg.Click(1009);
        EXPECT_FALSE(dlg.Item(1002)->isEnabled());
        EXPECT_FALSE(dlg.Item(1004)->isEnabled());
        dlg.Control<QRadioButton>(1010)->setChecked(true);
        dlg.Click(1010);
        EXPECT_TRUE(dlg.Item(1004)->isEnabled());
        // Enters a wrong value and presses OK. The answer is queued before the click because the
        // message box appears during it. The dialog must stay open.
        const auto step = [&](int id, const char* text, const std::string& message) {
            dlg.SetItemText(id, text);
            prompts.Answer(platform::IDOK, message);
            dlg.Click(platform::IDOK);
            EXPECT_TRUE(dlg.IsOpen());
            // A disabled field can't take the focus, so the focus is checked just for an enabled
            // one.
            if (dlg.Item(id)->isEnabled())
                EXPECT_EQ(dlg.focusWidget(), dlg.Item(id)) << id;
        };
        // Each wrong value is put right before the next step, since the first failed check ends
        // the attempt. This fixes the order as 1000, 1006, 1002 and then the folder.
        step(1000, "abc", "Please enter a positive integer.");
        dlg.SetItemText(1000, "5");
        step(1006, "-1", "Please enter an integer between 0 and 2147483647.");
        dlg.SetItemText(1006, "7");
        step(1002, "0", "Please enter an integer between 1 and 100.");
        dlg.SetItemText(1002, "50");
        dlg.SetItemText(1004, "3");
        dlg.SetItemText(1007, missing.string());
        // Answering No to the missing folder keeps the dialog open. The second OK asks again, and
        // Yes creates the folder and lets the dialog finish.
        prompts.Answer(platform::IDNO, "The directory '" + missing.string() + "' does not exist.");
        dlg.Click(platform::IDOK);
        EXPECT_TRUE(dlg.IsOpen());
        prompts.Answer(platform::IDYES, "Do you want to create it?");
        dlg.Control<QComboBox>(1012)->setCurrentIndex(1);
        dlg.Click(platform::IDOK);
    });
    p.Configure(nullptr);
    // Fails if a scripted dialog or answer was left unused.
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(std::filesystem::is_directory(missing));
    // Read while the plugin is still loaded, so the settings were written by the dialog and not by
    // unloading.
    EXPECT_EQ(ReadWhole(UserPlugins() / "Sumstack.ini"),
              "[Sumstack.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nRecordsBeforeAccumulate, 5\r\nDisplayMode, 1\r\n"
              "DisplayScale_percent, 50\r\nRecordsBetweenDisplayUpdates, 3\r\nSaveAccumulatorsToFile, 1\r\n"
              "Directory, " + missing.string() + "\r\nFileFormat, 1\r\nRecordsToAccumulate, 7\r\n");
}

} // namespace
} // namespace korvel::test
