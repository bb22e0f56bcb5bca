/*
 * Runs the capture-dump plugin as a loaded library and checks the text files it leaves in the user
 * data folder. A test first writes the plugin's ini file, then loads the plugin, then sends it
 * begin, settings, capture and end calls, either directly, through the engine over a test board,
 * or through its dialog. The dump is read back after the run has ended and compared with exact
 * text. The expected file name holds a fixed date and time, so the tests depend on the plugin
 * seeing that same instant on every run.
 */
#include "board/BoardSettingsRecord.h"
#include "tests/plugins/PluginsFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

class CaptureDumpTest : public PluginsFixture
{
protected:
    // The ini file is written before the library is loaded, so the values are in place whenever
    // the plugin first reads them. Calling this again replaces the file, which also undoes
    // anything the plugin stored there in an earlier round.
    CPluginInfo& LoadWith(std::uint32_t sampleCount, int saveAll = 0, bool french = false)
    {
        WriteWhole(UserPlugins() / "Plugin.ini",
                   platform::Format("[Plugin.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nSaveAllSamples, %d\r\n"
                                    "SampleCount, %u\r\n",
                                    saveAll, sampleCount));
        return Load(kPluginLibrary, "Plugin.so", french);
    }

    // The suffix goes between the time and the extension: "-2" gives the name of the second dump
    // made within the same second.
    std::filesystem::path DumpName(const std::string& suffix = "") const
    {
        return UserData() / ("Plugin-2026.03.04-05.06.07" + suffix + ".txt");
    }

    // One run of the plugin over the capture: begin, the capture, end; the dump's text.
    std::string DumpOf(CPluginInfo& plugin, CCaptureBuffer& buffer, std::int32_t* result = nullptr)
    {
        PLUGIN_BEGIN_PARAMS begin{};
        // EXPECT rather than ASSERT here and below lets a failed run still reach the end call and
        // the removal of its file.
        EXPECT_EQ(Call(plugin, PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_OK);
        const std::int32_t r = Call(plugin, PLUGIN_DISPLAY_CAPTURE, &buffer);
        if (result)
            *result = r;
        EXPECT_EQ(Call(plugin, PLUGIN_END_ACQUISITION), PLUGIN_OK);
        const std::string text = ReadWhole(DumpName());
        // A dump left behind would push the next run to a "-2" name, and the next read of the
        // plain name would return this old text.
        std::filesystem::remove(DumpName());
        return text;
    }

    // Searches every line logged since the last Clear, so a match may come from an earlier call in
    // the same test.
    bool LogHasPart(const std::string& part) const
    {
        for (const std::string& line : log.Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    static std::size_t Count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(CaptureDumpTest, DumpsRecordsAsTheConventionsSay)
{
    struct Case
    {
        const char* what;
        std::uint32_t sampleCount;
        std::uint32_t samples;
        std::uint32_t bits;
        std::uint32_t flags;
        bool disabledB;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::size_t sampleLines; // for both channels of one record
    };
    // The line counts follow from two channels: 16 of 1024 samples give 2 x 16 = 32 lines and
    // leave 1008 unsaid, 5000 asked of 64 give 2 x 64 = 128 with no remainder line, and a disabled
    // channel B leaves just the 4 lines of channel A.
    const Case cases[] = {
        {"16 of 1024", 16, 1024, 16, 0, false, {"Sample 15 = ", "1008 more samples ...\r\n"}, {"Sample 16 = "}, 32},
        {"more asked than there are", 5000, 64, 16, 0, false, {"Sample 63 = "}, {"more samples"}, 128},
        {"12 bits shifted by 4, method 1: 2048 is 0 V", 4, 8, 12, CCaptureBuffer::FlagOldAdcCalibration, false,
         {"BitsPerSample = 12\r\n", "Sample 0 = 2048 = 0.000000000 volts\r\n",
          "Sample 1 = 4095 = 1.000000000 volts\r\n"},
         {},
         8},
        {"a disabled channel", 4, 8, 16, 0, true, {"[ Record 0 Channel B Data ]\r\nChannel disabled\r\n", "Disabled = 1"},
         {}, 4},
    };
    CPluginInfo* plugin = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the plugin of the previous case so that the next load starts with the new sample
        // count; the pointer is reassigned at once, so the removed plugin is not used again.
        list.RemoveAll();
        plugin = &LoadWith(c.sampleCount);
        const std::uint32_t B = c.bits > 8 ? 2 : 1;
        auto buffer = MakeCapture(2, 1, c.samples, c.bits, false, [&](int, std::uint32_t, std::uint32_t s) {
            // The 12-bit codes sit in the upper bits of a 16-bit word: 2048 is stored as 32768 and
            // 4095 as 65520. The dump has to shift them back by 4 to print 2048 and 4095, with
            // volts (4095 - 2048) / 2047 = 1.
            const std::uint32_t code = s == 0 ? 2048u : s == 1 ? 4095u : s;
            return c.bits == 12 ? code << 4 : s * 7;
        });
        (void)B;
        buffer->Flags |= c.flags;
        buffer->Channels[1].Disabled = c.disabledB ? 1 : 0;
        const std::string text = DumpOf(*plugin, *buffer);
        // Searching backwards from position 0 can match at the very start alone, so this tests a
        // prefix.
        EXPECT_EQ(text.rfind("2026.03.04 05.06.07 -- DisplayCapture\r\n\r\n[ Acquistion Settings ]\r\n", 0), 0u);
        for (const std::string& part : c.present)
            EXPECT_NE(text.find(part), std::string::npos) << part;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << part;
        // The trailing space keeps SamplesPerRecord and SampleRateID out of the count, and the
        // leading line break keeps out the "more samples" line.
        EXPECT_EQ(Count(text, "\r\nSample "), c.sampleLines);
        EXPECT_EQ(text.find("\n\n"), std::string::npos); // every line ends in CR LF
    }
}

TEST_F(CaptureDumpTest, MemoryAndFileBackedDumpsAgreeAndOffsetRangesAreLinear)
{
    // With SaveAllSamples at 1 the samples are written although SampleCount is 0.
    CPluginInfo& plugin = LoadWith(0, 1);
    // Samples 0 and 1 hold the lowest and highest code, to pin both ends of the volt scale. The
    // others mix sample, record and channel, so reading the wrong record or channel would change
    // the text.
    const auto word = [](int c, std::uint32_t r, std::uint32_t s) {
        return s == 0 ? 0u : s == 1 ? 65535u : (s * 2654435761u + r * 977u + std::uint32_t(c) * 131u) & 0xFFFFu;
    };
    auto memory = MakeCapture(2, 3, 200, 16, false, word);
    auto file = MakeCapture(2, 3, 200, 16, true, word, 48);
    // If both captures were held the same way, comparing their dumps would prove nothing.
    ASSERT_EQ(memory->FileBacked, 0u);
    ASSERT_EQ(file->FileBacked, 1u);
    for (CCaptureBuffer* b : {memory.get(), file.get()}) {
        // Channel A spans 0 .. 2 V: a range of 2 V with an offset of 1 V.
        b->Channels[0].OffsetVolts = 1.0;
        // The factor of 10 stretches channel B from -1 .. 1 V to -10 .. 10 V, which codes 0 and
        // 65535 must show below.
        b->Channels[1].ProbeAttenuation = 10.0;
    }
    const std::string inMemory = DumpOf(plugin, *memory);
    const std::string fromFile = DumpOf(plugin, *file);
    EXPECT_EQ(inMemory, fromFile);
    EXPECT_NE(inMemory.find("[ Record 2 Channel B Data ]"), std::string::npos);
    EXPECT_NE(inMemory.find("[ Record 0 Channel A Data ]\r\nSample 0 = 0 = 0.000000000 volts\r\n"
                            "Sample 1 = 65535 = 2.000000000 volts\r\n"),
              std::string::npos);
    EXPECT_NE(inMemory.find("[ Record 0 Channel B Data ]\r\nSample 0 = 0 = -10.000000000 volts\r\n"
                            "Sample 1 = 65535 = 10.000000000 volts\r\n"),
              std::string::npos);
    // Each record's timestamp: 256 ticks x 2 samples per tick at 1 MS/s.
    EXPECT_NE(inMemory.find("[ Record 1 Timestamp ]\r\n1 = 0.000512 sec (1, 0)\r\n"), std::string::npos);
}

TEST_F(CaptureDumpTest, SettingsDumpAndItsFailures)
{
    CPluginInfo& plugin = LoadWith(16);
    PLUGIN_BEGIN_PARAMS begin{};
    ASSERT_EQ(Call(plugin, PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_OK);
    BOARD_SETTINGS settings{};
    settings.SamplesPerRecord = 1024;
    settings.ClockEdgeID = 3;
    settings.ExtTrigCouplingID = 2;
    settings.TrigDelaySamples = 77;
    settings.HasSampleClock = 1;
    // The extra 0.4 Hz must not stop the rate from being matched: the dump still names
    // SampleRateID 20.
    settings.SampleClockHz = 1000000.4;
    EXPECT_EQ(Call(plugin, PLUGIN_APPLY_SETTINGS, &settings), PLUGIN_OK);
    // An external clock: no rate to name, the dump ends after "ClockEdgeID".
    settings.HasSampleClock = 0;
    EXPECT_EQ(Call(plugin, PLUGIN_APPLY_SETTINGS, &settings), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("Plugin: ProcessBoardSettings failed -- 0x0 "));
    // A rate of no identifier stays inside the plugin: logged and failed, through the host's
    // guarded call too, which then disables the plugin.
    settings.HasSampleClock = 1;
    settings.SampleClockHz = 1234.5;
    EXPECT_EQ(Call(plugin, PLUGIN_APPLY_SETTINGS, &settings), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("Plugin: Invalid frequency"));
    EXPECT_EQ(plugin.Call(PLUGIN_APPLY_SETTINGS, &settings), PLUGIN_FAILED);
    plugin.DisableAfterFailure();
    EXPECT_FALSE(plugin.IsEnabled());
    // The plugin is disabled by now, yet it still logs its own message, so this way of calling
    // does not depend on the enabled state.
    EXPECT_EQ(Call(plugin, PLUGIN_APPLY_SETTINGS, nullptr), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("Plugin: pBoardSettings is NULL"));
    EXPECT_EQ(Call(plugin, PLUGIN_DISPLAY_CAPTURE, nullptr), PLUGIN_FAILED);
    EXPECT_TRUE(LogHasPart("Plugin: pCaptureBuffer is NULL"));
    ASSERT_EQ(Call(plugin, PLUGIN_END_ACQUISITION), PLUGIN_OK);
    // No dump file open: failed without a word.
    log.Clear();
    // The settings still hold the 1234.5 Hz rate, which logged an error while a file was open. An
    // empty log shows that the missing file is noticed first.
    EXPECT_EQ(Call(plugin, PLUGIN_APPLY_SETTINGS, &settings), PLUGIN_FAILED);
    EXPECT_TRUE(log.Lines().empty());

    const std::string text = ReadWhole(DumpName());
    EXPECT_EQ(text.rfind("2026.03.04 05.06.07 -- ApplySettings\r\n\r\nSamplesPerRecord = 1024\r\n", 0), 0u);
    EXPECT_NE(text.find("ClockEdgeID = 3\r\nSampleRateID = 20\r\nDecimation = 0\r\n"), std::string::npos);
    EXPECT_NE(text.find("ExtTrigCouplingID = 2\r\nTrigDelaySamples = 77\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("ClockEdgeID = 3\r\n")); // the external-clock dump, the last written
    // Of all the settings calls, the first alone got as far as this line; the external clock
    // stopped before it and the unknown rate added nothing to the file's end.
    EXPECT_EQ(Count(text, "SampleRateID"), 1u);
}

TEST_F(CaptureDumpTest, TwoRunsInOneSecondWriteTwoFiles)
{
    CPluginInfo& plugin = LoadWith(16);
    PLUGIN_BEGIN_PARAMS begin{};
    // Begin and end without a capture are enough to leave a file, and each later run takes the
    // next free suffix instead of overwriting.
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(Call(plugin, PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_OK);
        ASSERT_EQ(Call(plugin, PLUGIN_END_ACQUISITION), PLUGIN_OK);
    }
    EXPECT_TRUE(std::filesystem::exists(DumpName()));
    EXPECT_TRUE(std::filesystem::exists(DumpName("-2")));
    EXPECT_TRUE(std::filesystem::exists(DumpName("-3")));
    // A folder where the file cannot be made fails the run's start, with the reason logged.
    for (const char* suffix : {"", "-2", "-3"})
        std::filesystem::remove(DumpName(suffix));
    // The old dumps are removed before this, because deleting them needs write permission on the
    // folder as well. With them gone, the plain name is the one the error must quote.
    std::filesystem::permissions(UserData(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // Root is not held back by permission bits, so the file would be created and the failure could
    // not be seen.
    const bool root = ::geteuid() == 0;
    if (!root) {
        EXPECT_EQ(Call(plugin, PLUGIN_BEGIN_ACQUISITION, &begin), PLUGIN_FAILED);
        // 13 is EACCES, permission denied.
        EXPECT_TRUE(LogHasPart("Plugin: Error opening file " + DumpName().string() + " -- 13 "));
    }
    // Gives the folder back its write permission; the checks above are EXPECTs, so a failure there
    // does not skip this.
    std::filesystem::permissions(UserData(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(CaptureDumpTest, TheEngineRunsItOverATestBoard)
{
    CPluginInfo& plugin = LoadWith(16);
    ASSERT_TRUE(plugin.IsEnabled());
    OpenSystem(1, 2, 1024);
    std::vector<std::uint8_t> pattern(2048);
    for (std::size_t i = 0; i < pattern.size() / 2; ++i) {
        // The cast wraps the larger values at 65536, but the first 16 stay small: sample 15 is 15
        // x 97 + 5 = 1460.
        const std::uint16_t w = static_cast<std::uint16_t>(i * 97 + 5);
        std::memcpy(&pattern[2 * i], &w, 2);
    }
    system->Board(0).pattern = pattern;
    // A rate of a sample-rate identifier: the PLL at 1 MHz.
    CConfig::Instance().Boards[0].UseIntClkPll = 1;
    CConfig::Instance().Boards[0].IntPllFreq_mhz = 1.0;
    // Comes after the two configuration fields are set, so that the board's settings are worked
    // out with the 1 MHz clock. A rate without an identifier would make the settings dump fail.
    system->Board(0).GetSettings().InitParameters();
    ASSERT_TRUE(engine.Start(1, 1, 1, false, true));
    // The dump is read after the engine has stopped, when the run's end has been handled.
    ASSERT_TRUE(WaitStopped());
    const std::string text = ReadWhole(DumpName());
    EXPECT_NE(text.find("-- ApplySettings"), std::string::npos);
    EXPECT_NE(text.find("[ Record 0 Channel A Data ]\r\nSample 0 = 5 = "), std::string::npos);
    EXPECT_NE(text.find("Sample 15 = " + std::to_string(15 * 97 + 5) + " = "), std::string::npos);
    EXPECT_NE(text.find("1008 more samples ..."), std::string::npos);
    EXPECT_TRUE(plugin.IsEnabled());
}

TEST_F(CaptureDumpTest, TheDialogRefusesBadCountsAndStoresAGoodOne)
{
    for (const bool french : {false, true}) {
        SCOPED_TRACE(french ? "French" : "English");
        list.RemoveAll();
        // Starts with save-all on, so the dialog must open with the count field disabled and
        // enable it when the other choice is made.
        CPluginInfo& plugin = LoadWith(16, 1, french);
        EXPECT_EQ(plugin.m_name, french ? "Enregistrer les donnes" : "Save data");
        EXPECT_EQ(plugin.m_description,
                  french ? "Ce module d'extension cre un fichier dans \"Mes documents\\KorvelTech\"dans lequel il "
                           "enregistre toutes les donnes qu'il recoit."
                         : "This plugin writes all the configuration and sample data it receives to a file in the "
                           "\"My Documents\\KorvelTech\" folder");
        EXPECT_EQ(plugin.m_flags, std::uint32_t(PLUGIN_HAS_CONFIGURE));
        EXPECT_FALSE(plugin.m_version.empty());
        ScriptedPrompts prompts;
        // Scripts the dialog in advance; the body runs while Configure, further down, has the
        // dialog open.
        prompts.Dialog(french ? 102 : 101, [&](platform::Dialog& dlg) {
            EXPECT_TRUE(dlg.Control<QRadioButton>(1003)->isChecked());
            EXPECT_FALSE(dlg.Item(1000)->isEnabled());
            dlg.Click(1004);
            dlg.Control<QRadioButton>(1004)->setChecked(true);
            dlg.Click(1004);
            EXPECT_TRUE(dlg.Item(1000)->isEnabled());
            EXPECT_TRUE(dlg.Item(1001)->isEnabled());
            auto* edit = dlg.Control<QLineEdit>(1000);
            EXPECT_EQ(edit->text().toStdString(), "16");
            // The answer has to be queued before the click that raises the message, since the
            // click does not return until the message is answered.
            prompts.Answer(platform::IDOK, french ? "Veuillez entrer un nombre entier positif."
                                                  : "Please enter a positive integer.");
            edit->setText("abc");
            dlg.Click(platform::IDOK);
            EXPECT_TRUE(dlg.IsOpen());
            EXPECT_EQ(dlg.focusWidget(), edit);
            // Zero is a number but below the range; the upper limit is the largest 32-bit unsigned
            // value.
            prompts.Answer(platform::IDOK, french ? "compris entre 1 et 4294967295." : "between 1 and 4294967295.");
            edit->setText("0");
            dlg.Click(platform::IDOK);
            EXPECT_TRUE(dlg.IsOpen());
            edit->setText("20");
            dlg.Click(platform::IDOK);
        });
        plugin.Configure(nullptr);
        EXPECT_TRUE(prompts.Done());
        // One message for "abc" and one for "0"; the accepted 20 raises none. ASSERT guards the
        // indexing that follows.
        ASSERT_EQ(prompts.Asked().size(), 2u);
        EXPECT_EQ(prompts.Asked()[0].caption, "Plugin");
        // Compares the whole file: the save-all flag has gone from 1 to 0 and the count from 16 to
        // 20, with the header intact.
        EXPECT_EQ(ReadWhole(UserPlugins() / "Plugin.ini"),
                  "[Plugin.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nSaveAllSamples, 0\r\nSampleCount, 20\r\n");
    }
}

} // namespace
} // namespace korvel::test
