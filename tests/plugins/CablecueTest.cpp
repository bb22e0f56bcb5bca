// The manual switch plugin, Cablecue.so, loaded by path: the connection prompts, its switch
// lists, its settings file and its dates.
#include "calibration/wizard/CalPlugin.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "kvx/CalibratorDate.h"
#include "plugins/Cablecue/SwitchSettings.h"
#include "tests/plugins/CalibratorPluginFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <initializer_list>

namespace korvel::test {
namespace {

inline const std::filesystem::path kCablecueLibrary = KORVEL_CABLECUE_PLUGIN;
// The low half, 0x270F, is 9999, the year that CalibratorUnpackDate returns in the date test
// below.
constexpr CALIBRATOR_DATE kNeverDue = 0x0101270F;

using cablecue::CSwitchSettings;
using platform::IDCANCEL;
using platform::IDOK;

class CablecueTest : public CalibratorPluginFixture
{
protected:
    CablecueTest() : CalibratorPluginFixture(kCablecueLibrary) {}

    // The plugin receives the folder from Open and adds this file name itself, so the tests and
    // the plugin have to agree on it.
    std::filesystem::path SettingsPath() const { return std::filesystem::path(folder) / "Cablecue.ini"; }

    // Sends the paths in the given order and returns the plugin's result. The matrix is zeroed
    // first, so the entry after the last path is {0, 0}, which ends the list for the plugin.
    std::int32_t Request(std::initializer_list<CALIBRATOR_SWITCH_PATH> paths)
    {
        CALIBRATOR_SWITCH_MATRIX matrix{};
        std::size_t i = 0;
        for (const CALIBRATOR_SWITCH_PATH& p : paths)
            matrix.paths[i++] = p;
        return entry(CALIBRATOR_SET_SWITCH_PATHS, &matrix);
    }
};

// The plugin remembers the last accepted request and prompts for what changed. Each step here
// builds on the connections left by the one before.
TEST_F(CablecueTest, PromptsTheDifferenceToTheLastConnections)
{
    Open();
    EXPECT_EQ(Request({{1, 17}}), CALIBRATOR_OK);
    ASSERT_EQ(owner.Count(), 1u);
    EXPECT_EQ(owner.Last(), "please connect the following:\n - calibrator output to board channel A\n");
    EXPECT_EQ(owner.boards.back(), -1);
    // Input 1 moves from output 17, channel A, to output 18, channel B. The prompt lists the
    // addition before the removal.
    EXPECT_EQ(Request({{1, 18}}), CALIBRATOR_OK);
    EXPECT_EQ(owner.Last(), "please connect the following:\n"
                            " - calibrator output to board channel B\n"
                            "and please remove the following connections:\n"
                            " - calibrator output to board channel A\n");

    // The same paths in another order ask nothing.
    EXPECT_EQ(Request({{3, 26}, {1, 18}, {7, 25}}), CALIBRATOR_OK);
    // The prompt for the first order was the third; comparing without regard to order keeps the
    // count there.
    EXPECT_EQ(Request({{7, 25}, {3, 26}, {1, 18}}), CALIBRATOR_OK);
    EXPECT_EQ(owner.Count(), 3u);
    // Nothing requested: only the removals.
    EXPECT_EQ(Request({{3, 26}, {7, 25}}), CALIBRATOR_OK);
    // The request before it dropped {1, 18} as the fourth prompt. This one drops the remaining
    // two, listed in the order they were requested.
    EXPECT_EQ(Request({}), CALIBRATOR_OK);
    EXPECT_EQ(owner.Last(), "please remove the following connections:\n"
                            " - waveform generator channel 1 to board trigger input\n"
                            " - 10 MHz reference signal to board external clock\n");
    // {0, 0} ends the list: a request that starts with it is empty.
    EXPECT_EQ(Request({{0, 0}, {1, 17}}), CALIBRATOR_OK);
    // Nothing was connected and nothing is requested, so there is no difference to ask about, and
    // {1, 17} behind the end mark is not seen.
    EXPECT_EQ(owner.Count(), 5u);
    // Input 26 and output 41 are one past the last known ids, 25 and 40. {0, 5} does not end the
    // list, since both numbers must be 0 for that; its input is merely unrecognized.
    EXPECT_EQ(Request({{26, 41}, {0, 5}, {25, 40}, {14, 29}, {2, 16}}), CALIBRATOR_OK);
    EXPECT_EQ(owner.Last(),
              "please connect the following:\n"
              " - unrecognized input to Unrecognized output\n"
              " - unrecognized input to board channel 5\n"
              " - high signal to noise ratio high frequency generator output to HFG pulse negative "
              "spare 3\n"
              " - spare 1 to filter out spare 1\n"
              " - filter box output to board channel 16\n");
}

TEST_F(CablecueTest, CancelKeepsTheConnectionsSoTheSameRequestPromptsAgainInFull)
{
    // Without an owner window the prompts come up as message boxes, which the scripted prompts
    // answer.
    Open(false);
    ScriptedPrompts prompts;
    prompts.Answer(IDOK, "please connect the following:\n - calibrator output to board channel A\n");
    EXPECT_EQ(Request({{1, 17}}), CALIBRATOR_OK);
    const std::string full =
        "please connect the following:\n - filter box output to board channel B\n"
        "and please remove the following connections:\n - calibrator output to board channel A\n";
    // Cancel leaves {1, 17} as the remembered connection, so the repeated request has the same
    // additions and the same removals to show.
    prompts.Answer(IDCANCEL, full);
    EXPECT_EQ(Request({{2, 18}}), CALIBRATOR_ABORTED);
    prompts.Answer(IDOK, full);
    EXPECT_EQ(Request({{2, 18}}), CALIBRATOR_OK);
    ASSERT_EQ(prompts.Asked().size(), 3u);
    EXPECT_EQ(prompts.Asked()[1].text, full);
    EXPECT_EQ(prompts.Asked()[1].type, platform::MB_OKCANCEL | platform::MB_ICONQUESTION);
    EXPECT_TRUE(prompts.Done());
}

TEST_F(CablecueTest, AnswersItsIdentitySwitchListsAndOtherCommands)
{
    const CALIBRATOR_OPEN_PARAMS open = Open();
    EXPECT_EQ(open.versionMajor, 3u);
    // The fixture puts 7 into this field before the open, and the plugin does not overwrite it.
    EXPECT_EQ(open.versionMinor, 7u);
    EXPECT_EQ(open.versionPatch, 0u);
    EXPECT_EQ(Identity(), "Manual Calibration Plugin");
    auto matrix = std::make_unique<CALIBRATOR_SWITCH_MATRIX>();
    // Filling with -1 shows which entries the plugin writes: ids 0 to 25 for inputs and 0 to 40
    // for outputs, with the rest left untouched.
    std::fill(std::begin(matrix->inputs), std::end(matrix->inputs), -1);
    std::fill(std::begin(matrix->outputs), std::end(matrix->outputs), -1);
    EXPECT_EQ(entry(CALIBRATOR_GET_SWITCH_INFO, matrix.get()), CALIBRATOR_OK);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(matrix->inputs[i], i <= 25 ? i : -1) << i;
        EXPECT_EQ(matrix->outputs[i], i <= 40 ? i : -1) << i;
    }
    // A null matrix is accepted and reports success.
    EXPECT_EQ(entry(CALIBRATOR_GET_SWITCH_INFO, nullptr), CALIBRATOR_OK);
    EXPECT_EQ(entry(CALIBRATOR_RESET, nullptr), CALIBRATOR_OK);
    for (const std::uint32_t command :
         {CALIBRATOR_SET_WAVEFORM, CALIBRATOR_MEASURE_VOLTAGE, CALIBRATOR_GET_FILTERS,
          CALIBRATOR_GET_POWER_LIMITS, CALIBRATOR_GET_DC_LIMITS})
        EXPECT_EQ(entry(command, nullptr), CALIBRATOR_UNSUPPORTED_COMMAND) << command;
    EXPECT_EQ(owner.Count(), 0u);
    // Its dialog shows OK and Cancel and stores nothing either way.
    ScriptedPrompts prompts;
    // Both buttons are tried because the command answers OK for either, even for Cancel.
    for (const int button : {IDOK, IDCANCEL}) {
        prompts.Dialog(26026, [&](platform::Dialog& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), "Manual Switch Plugin");
            EXPECT_NE(d.Item(IDOK), nullptr);
            EXPECT_NE(d.Item(IDCANCEL), nullptr);
            EXPECT_EQ(d.Controls().size(), 2u);
            d.Click(button);
        });
        EXPECT_EQ(entry(CALIBRATOR_CONFIGURE, nullptr), CALIBRATOR_OK);
    }
    EXPECT_TRUE(prompts.Done());
    // No file exists until the close, so the dialog did not write one; the Close that follows
    // does.
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
    Close();
    EXPECT_EQ(ReadFileBytes(SettingsPath()),
              ReadFileBytes(std::filesystem::path(KORVEL_TEST_DATA_DIR) / "plugins/Cablecue.ini"));
}

TEST_F(CablecueTest, ReportsNoCalibrationAndADueDateIn9999WithOrWithoutAFile)
{
    const std::string valid =
        ReadFileBytes(std::filesystem::path(KORVEL_TEST_DATA_DIR) / "plugins/Cablecue.ini");
    for (const char* text :
         {static_cast<const char*>(nullptr), "[Switchcue.ini]\r\nFileVersion, 2\r\n", "x"}) {
        // The previous pass left a valid file behind, which would hide the case under test.
        std::filesystem::remove(SettingsPath());
        if (text)
            WriteFileBytes(SettingsPath(), text);
        Open();
        const CALIBRATOR_DEVICE device = GetDevice();
        EXPECT_STREQ(device.name, "Manual Switch");
        EXPECT_EQ(device.calibrationDate, 0u);
        EXPECT_EQ(device.dueDate, kNeverDue);
        EXPECT_EQ(CalibratorUnpackDate(device.dueDate).year, 9999);
        // With the year 9999 the plugin does not count as due, though it reports no calibration
        // date.
        EXPECT_FALSE(CalibratorDueBeforeToday(device.dueDate));
        Close();
        // Each close leaves the valid file, which the next open reads.
        EXPECT_EQ(ReadFileBytes(SettingsPath()), valid);
        EXPECT_TRUE(CSwitchSettings::Read(SettingsPath()));
        Open();
        EXPECT_EQ(GetDevice().dueDate, kNeverDue);
        Close();
    }
}

TEST_F(CablecueTest, AFolderLongerThan260CharactersNamesItsOwnFile)
{
    std::filesystem::path deep = home.Root();
    // Six folders of 50 characters and their separators add 306 characters to the root, more than
    // a 260 character path buffer holds.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, static_cast<char>('k' + i));
    std::filesystem::create_directories(deep);
    ASSERT_GT(deep.string().size() + 1, 260u);
    Open(true, deep.string() + "/");
    Close();
    EXPECT_EQ(ReadFileBytes(deep / "Cablecue.ini"),
              ReadFileBytes(std::filesystem::path(KORVEL_TEST_DATA_DIR) / "plugins/Cablecue.ini"));
}

TEST_F(CablecueTest, TheReaderTakesOnlyTheHeader)
{
    // The second case shows how loose the reader is: text after the header, a missing space, bare
    // line feeds and any third line pass. In the third case the blank line is missing, so
    // [Preferences] is taken as the third line and the fourth is not found.
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {{"[Switchcue.ini]\r\nFileVersion, 3\r\n\r\n[Preferences]\r\n", true},
                 {"[Switchcue.ini] more\nFileVersion,3\nanything\n[Preferences]", true},
                 {"[Switchcue.ini]\r\nFileVersion, 3\r\n[Preferences]\r\n", false},
                 {"[Switchcue.ini]\r\nFileVersion, 4\r\n\r\n[Preferences]\r\n", false},
                 {"[Cablecue.ini]\r\nFileVersion, 3\r\n\r\n[Preferences]\r\n", false},
                 {"", false}};
    for (const auto& c : cases) {
        WriteFileBytes(SettingsPath(), c.text);
        EXPECT_EQ(CSwitchSettings::Read(SettingsPath()), c.valid) << c.text;
    }
    // A header line longer than a line read leaves its rest to the next step.
    WriteFileBytes(SettingsPath(),
                   "[Switchcue.ini]" + std::string(200, ' ') + "\r\nFileVersion, 3\r\n\r\n[Preferences]\r\n");
    // The header line is 215 characters long. Its unread rest is taken for the version line, and
    // the file is refused.
    EXPECT_FALSE(CSwitchSettings::Read(SettingsPath()));
    EXPECT_FALSE(CSwitchSettings::Read(std::filesystem::path(folder) / "missing.ini"));
    // A folder in place of a file is refused as well.
    EXPECT_FALSE(CSwitchSettings::Read(folder));
}

TEST_F(CablecueTest, AReloadThroughTheHostStartsWithNoConnections)
{
    // Must be in scope before the plugin opens, since the host takes the data folder and the
    // prompt message from these globals.
    const CalibratorHostScope hostFacts(home.Root(), owner.message);
    const std::vector<CALIBRATOR_SWITCH_PATH> paths = {{1, 17}, {10, 26}};
    const std::string first = "please connect the following:\n - calibrator output to board channel A\n"
                              " - calibrator sync output to board trigger input\n";
    // The second pass must see the full first prompt again. Had the connections survived the
    // reload, the text would contain removals or not appear.
    for (int use = 0; use < 2; ++use) {
        CCalPlugin plugin(kCablecueLibrary, owner.handle);
        plugin.Open();
        plugin.Identify();
        EXPECT_EQ(plugin.GetDisplayName(), "Manual switch plugin");
        ASSERT_EQ(plugin.GetDevices().size(), 1u);
        EXPECT_EQ(plugin.GetDevices()[0].dueDate, kNeverDue);
        std::vector<CALIBRATOR_SWITCH_PATH> request = paths;
        plugin.SetSwitchMatrix(request);
        EXPECT_EQ(owner.Last(), first) << use;
        // One answer is queued, so the next prompt is cancelled and later ones fall back to OK.
        owner.answers = {IDCANCEL};
        request = {{1, 18}};
        std::string thrown;
        try {
            plugin.SetSwitchMatrix(request);
        } catch (const Tchar_exception& e) {
            thrown = e.Message();
        }
        EXPECT_EQ(thrown, "[776] Calibrator operation aborted by user");
        plugin.Close();
    }
    // Two prompts in each pass, the accepted one and the cancelled one.
    EXPECT_EQ(owner.Count(), 4u);
    EXPECT_TRUE(std::filesystem::exists(home.Root() / "data/Plugins/Cablecue.ini"));
}

} // namespace
} // namespace korvel::test
