// The devices of a calibration run: opening them by role over scripted test calibrators of the
// catalogue, the users' texts of a device that did not open, and closing them again.
#include "calibration/wizard/CalSheetState.h"

#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Global.h"
#include "kvx/CalibratorDate.h"
#include "platform/Tick.h"
#include "platform/ui/Ids.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <list>
#include <string>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// A calibrator date so many days from today (local calendar).
CALIBRATOR_DATE DaysFromToday(int days)
{
    // Uses the platform's wall clock and adds 24 hours per day, so negative days lie in the past.
    // The date is then taken in local time.
    const std::time_t t =
        std::chrono::system_clock::to_time_t(platform::WallClockNow() + std::chrono::hours(24 * days));
    std::tm local{};
    localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0, hence the two corrections.
    return CalibratorPackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Builds the scripted answer to a device query with one entry per due date. The bytes contain the
// name as a pointer, which stays valid after the list is gone because it points to a string
// literal.
std::vector<std::uint8_t> DeviceList(std::initializer_list<CALIBRATOR_DATE> dueDates)
{
    CALIBRATOR_DEVICE_LIST list{};
    list.count = static_cast<std::int32_t>(dueDates.size());
    int i = 0;
    for (const CALIBRATOR_DATE due : dueDates) {
        list.devices[i].name = "Meter";
        list.devices[i].calibrationDate = DaysFromToday(-300);
        // The index advances with the last field, so the count and the filled entries agree.
        list.devices[i++].dueDate = due;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(&list);
    return {p, p + sizeof list};
}

class CalSheetStateTest : public ::testing::Test
{
protected:
    // The configuration is saved in the initializer list, before the body replaces the shared
    // instance with a default one. Each test thus starts without clock plugin paths from
    // elsewhere.
    CalSheetStateTest() : savedCal(CCalConfig::Instance())
    {
        CGlobal& global = CGlobal::Instance();
        savedProgram = global.m_programPath;
        global.m_programPath = home.Root() / "bin/KorvelDSO";
        savedUserData = global.m_userDataRoot;
        global.m_userDataRoot = home.Documents() / "KorvelDSO/";
        CCalConfig::Instance() = CCalConfig();
    }
    ~CalSheetStateTest() override
    {
        CGlobal::Instance().m_programPath = savedProgram;
        CGlobal::Instance().m_userDataRoot = savedUserData;
        CCalConfig::Instance() = savedCal;
    }

    // A test calibrator in the user's Plugins folder; Catalogue() lists them all.
    TestCalibratorCopy& Calibrator(const std::string& name)
    {
        // The copies live in a std::list, so the references handed out stay valid while further
        // calibrators are added. A vector could move them.
        return copies.emplace_back(
            CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, home.Documents() / "KorvelDSO/Plugins" / name));
    }
    void Catalogue()
    {
        // The folder is scanned at this moment, so the calibrators a test wants listed have to be
        // copied before.
        CCalPluginInfoList::Sources sources;
        sources.programPath = home.Root() / "bin/KorvelDSO";
        sources.programFolder = home.Root() / "bin/";
        sources.userDataFolder = home.Documents() / "KorvelDSO/";
        list.Fill(sources);
        state.catalogue = &list;
    }

    TempHome home;
    LogCapture log;
    CCalConfig savedCal;
    fs::path savedProgram, savedUserData;
    std::list<TestCalibratorCopy> copies;
    CCalPluginInfoList list;
    // Declared last and so destroyed first, while the catalogue it points to and the calibrator
    // copies still exist.
    CCalSheetState state;
};

TEST_F(CalSheetStateTest, EachFailureNamesTheFileAndTheRole)
{
    TestCalibratorCopy& analog = Calibrator("Analog.so");
    TestCalibratorCopy& matrix = Calibrator("Matrix.so");
    Catalogue();
    // Each setUp breaks one thing in an otherwise working arrangement. The error is the user's
    // text, with the file name and the role, and logLine is the detail that goes to the log.
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        const char* error;
        std::string logLine;
    } cases[] = {
        {"no switch path", [&] { state.switchPluginPath.clear(); }, "Empty plugin path (Switch)",
         "[1283] Empty plugin path"},
        {"version 2.9.9",
         [&] {
             // The user reads just that the device failed to open, while the version and the
             // required minimum appear in the log.
             analog.script->versionMajor = 2;
             analog.script->versionMinor = 9;
             analog.script->versionPatch = 9;
         },
         "Failed to open Analog (Analog inputs)", "Plugin version 2.9.9 is too low, minimum is 3.0.0"},
        {"a throwing IDENTIFY", [&] { matrix.script->throws = true; }, "Failed to identify Matrix (Switch)",
         "[1286] Identify plugin \"Test calibrator\" failed"},
        {"a path not in the catalogue",
         [&] { state.pluginPath = (home.Root() / "elsewhere/Analog.so").string(); },
         "Failed to open Analog (Analog inputs)",
         "[1288] Plugin \"" + (home.Root() / "elsewhere/Analog.so").string() +
             "\" is not in the calibrator plugin list"},
    };
    for (const Case& c : cases) {
        *analog.script = TestCalibratorScript();
        *matrix.script = TestCalibratorScript();
        // Scripts and paths are restored first, so the fault of one case does not carry over into
        // the next.
        state.pluginPath = analog.path.string();
        state.switchPluginPath = matrix.path.string();
        c.setUp();
        std::string error;
        EXPECT_EQ(state.OpenPlugins(&error), 0) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(log.Has(c.logLine)) << c.what;
        // Whatever did open is closed again with the rest.
        state.ClosePlugins();
        // After the closing the slot is empty, whether or not the analog device had opened before
        // the failure.
        EXPECT_EQ(state.Device(CAL_DEVICE_ANALOG), nullptr);
    }
    // The unlisted copy was never loaded.
    copies.emplace_back(CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, home.Root() / "elsewhere/Analog.so"));
    // This copy exists and would open, but it lies outside the scanned folder. It received no
    // command, so the catalogue is consulted before the plugin is opened. The null second argument
    // means that the kind of error is not wanted.
    state.pluginPath = copies.back().path.string();
    EXPECT_EQ(state.OpenPlugin(state.pluginPath, nullptr), nullptr);
    EXPECT_TRUE(copies.back().script->commands.empty());
}

TEST_F(CalSheetStateTest, AnInstrumentPastItsDueDateAsksAndNoEndsTheOpening)
{
    TestCalibratorCopy& analog = Calibrator("Analog.so");
    TestCalibratorCopy& matrix = Calibrator("Matrix.so");
    Catalogue();
    state.pluginPath = analog.path.string();
    state.switchPluginPath = matrix.path.string();

    // Due today: still in calibration, no question.
    analog.script->replies[CALIBRATOR_GET_DEVICES] = DeviceList({DaysFromToday(30), DaysFromToday(0)});
    {
        ScriptedPrompts prompts;
        std::string error;
        // One device is due in 30 days and one today. The due date itself still counts as in
        // calibration, so no question may come.
        EXPECT_EQ(state.OpenPlugins(&error), 1) << error;
        EXPECT_TRUE(prompts.Asked().empty());
        state.ClosePlugins();
    }
    // Due yesterday: asked once for the plugin; No is a text of its own.
    analog.script->replies[CALIBRATOR_GET_DEVICES] = DeviceList({DaysFromToday(-1), DaysFromToday(-2)});
    {
        ScriptedPrompts prompts;
        // Both devices are overdue but a single answer is scripted, because the question is put
        // per plugin and not per device.
        prompts.Answer(platform::IDNO,
                       "Warning: plugin Test calibrator is out of calibration. Do you want to continue?");
        std::string error;
        EXPECT_EQ(state.OpenPlugins(&error), 0);
        EXPECT_EQ(error, "Out-of-calibration device not accepted: Analog (Analog inputs)");
        // One close belongs to the first block and one to this opening, so a refused device is
        // closed without a call of ClosePlugins.
        EXPECT_EQ(analog.script->Count(CALIBRATOR_CLOSE), 2u);
        // The single open is from the first block. The analog device comes before the switch, and
        // No ends the opening before the switch is reached.
        EXPECT_EQ(matrix.script->Count(CALIBRATOR_OPEN), 1u);
    }
    {
        ScriptedPrompts prompts;
        // With Yes the opening continues, and the overdue device keeps its slot like any other.
        prompts.Answer(platform::IDYES, "out of calibration");
        EXPECT_EQ(state.OpenPlugins(nullptr), 1);
        EXPECT_NE(state.Device(CAL_DEVICE_ANALOG), nullptr);
    }
}

TEST_F(CalSheetStateTest, ClockRolesOfOnePathShareOneDeviceClosedOnce)
{
    TestCalibratorCopy& analog = Calibrator("Analog.so");
    TestCalibratorCopy& clock = Calibrator("Clock.so");
    Catalogue();
    CCalConfig& cal = CCalConfig::Instance();
    // Three roles with one path, which must lead to one device and not to three.
    cal.ExtFastPluginPath = clock.path.string();
    cal.ExtSlowPluginPath = clock.path.string();
    cal.ExtPllPluginPath = clock.path.string();
    state.pluginPath = analog.path.string();
    state.switchPluginPath = analog.path.string();
    // The tasks decide which further roles are opened. No task here needs the filter bank, so its
    // slot stays null.
    state.taskMask = CalTaskBit(CAL_TASK_FAST_EXT_CLOCK) | CalTaskBit(CAL_TASK_SLOW_EXT_CLOCK) |
                     CalTaskBit(CAL_TASK_PLL_EXT_CLOCK);
    ASSERT_EQ(state.OpenPlugins(nullptr), 1);
    EXPECT_EQ(state.Device(CAL_DEVICE_SLOW_CLOCK), state.Device(CAL_DEVICE_FAST_CLOCK));
    EXPECT_EQ(state.Device(CAL_DEVICE_PLL_CLOCK), state.Device(CAL_DEVICE_FAST_CLOCK));
    EXPECT_EQ(state.Device(CAL_DEVICE_FILTER_BANK), nullptr);
    EXPECT_EQ(clock.script->Count(CALIBRATOR_OPEN), 1u);
    state.ClosePlugins();
    // Three slots point to one device, yet it is reset once and closed once. Closing slot by slot
    // without regard to the sharing would use the object after its end.
    EXPECT_EQ(clock.script->Count(CALIBRATOR_RESET), 1u);
    EXPECT_EQ(clock.script->Count(CALIBRATOR_CLOSE), 1u);
    // Analog and switch are one library too, but each role opens its own device.
    EXPECT_EQ(analog.script->Count(CALIBRATOR_OPEN), 2u);
    EXPECT_EQ(analog.script->Count(CALIBRATOR_CLOSE), 2u);
    for (int role = 0; role < kCalDeviceCount; ++role)
        EXPECT_EQ(state.Device(role), nullptr);
}

TEST_F(CalSheetStateTest, ADeviceWhoseCloseFailsStaysInItsSlot)
{
    TestCalibratorCopy& analog = Calibrator("Analog.so");
    Catalogue();
    state.pluginPath = state.switchPluginPath = analog.path.string();
    ASSERT_EQ(state.OpenPlugins(nullptr), 1);
    // Set after the opening, so the failure hits what closing sends.
    analog.script->result = CALIBRATOR_IO_ERROR;
    state.ClosePlugin(CAL_DEVICE_ANALOG);
    // ClosePlugin does not throw. It logs the failure and keeps the device in its slot, since the
    // session may still be open.
    EXPECT_NE(state.Device(CAL_DEVICE_ANALOG), nullptr);
    EXPECT_TRUE(log.Has("[777] Calibrator I/O error"));
    analog.script->result = CALIBRATOR_OK;
    // The device that was kept gets its second attempt here, and with the calibrator answering
    // again the slot is emptied.
    state.ClosePlugins();
    EXPECT_EQ(state.Device(CAL_DEVICE_ANALOG), nullptr);
}

TEST(CalSheetStateTexts, TheTextOfEachErrorKind)
{
    // The folder and the extension are dropped for the user's text, while the space in the file
    // name stays.
    const std::string path = "/opt/cal/Fluke 5500.so";
    const struct
    {
        int kind;
        const char* text;
    } cases[] = {{0, "No error creating Fluke 5500"},
                 {1, "Empty plugin path"},
                 {2, "Failed to create Fluke 5500"},
                 {3, "Failed to open Fluke 5500"},
                 {4, "Failed to identify Fluke 5500"},
                 {5, "Out-of-calibration device not accepted: Fluke 5500"},
                 {6, ""},
                 {-1, ""}};
    for (const auto& c : cases) {
        // Starts with a text, so the kinds 6 and -1 show that an unknown kind empties it and does
        // not leave the old one standing.
        std::string text = "old";
        CCalSheetState::FormatPluginError(path, &c.kind, &text);
        EXPECT_EQ(text, c.text) << c.kind;
    }
    std::string untouched = "old";
    // With no kind there is nothing to report, so the text is not touched, unlike with an unknown
    // kind.
    CCalSheetState::FormatPluginError(path, nullptr, &untouched);
    EXPECT_EQ(untouched, "old");
    const int kind = 3;
    // A caller that wants no text may pass null, and the call must simply return.
    CCalSheetState::FormatPluginError(path, &kind, nullptr);
}

} // namespace
} // namespace korvel::test
