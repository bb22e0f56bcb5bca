// The calibrator plugin host over the scripted test calibrators, loaded by path.
#include "calibration/wizard/CalPlugin.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvel::test {
namespace {

// Copies the object's raw bytes, so T must be trivially copyable. It makes both the scripted
// replies and the expected records, and comparing whole records also covers the fields a test did
// not name.
template <class T> std::vector<std::uint8_t> Bytes(const T& record)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return {p, p + sizeof(T)};
}

// Turns a call into the text of its exception, so one EXPECT_EQ checks both that it threw and what
// it said. An exception of any other type passes through and fails the test.
template <class F> std::string ThrownText(F&& call)
{
    try {
        call();
    } catch (const Tchar_exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Matches none of the expected texts, so a call that should have thrown fails with a readable
    // difference.
    return "(nothing thrown)";
}

class CalPluginTest : public ::testing::Test
{
protected:
    // Redirects the program path and the user data root into the temporary home. The program path
    // is one that the copies made by Calibrator() do not have, so they are loaded as libraries and
    // not taken for the built-in calibrator.
    void SetUp() override
    {
        CGlobal& global = CGlobal::Instance();
        // The two paths are kept for TearDown, because they point into a folder that belongs to
        // this test alone. The other values are set anew before each test of this fixture.
        saved = {global.m_programPath, global.m_userDataRoot};
        global.m_programPath = home.Root() / "bin/KorvelDSO";
        global.m_userDataRoot = home.Documents() / "KorvelDSO/";
        global.m_language = 9;
        // Two 16-bit halves per word: 2 << 16 | 1 is 131073 for 2.1, and 5 << 16 below is 327680
        // for 5.0. The shift binds tighter than the bitwise or, so no parentheses are needed.
        global.m_productVersionMS = 2u << 16 | 1u;
        global.m_productVersionLS = 5u << 16;
        global.WM_DSO_CALIBRATOR = platform::RegisterWindowMessage("WM_DSO_CALIBRATOR");
    }
    void TearDown() override
    {
        CGlobal::Instance().m_programPath = saved.first;
        CGlobal::Instance().m_userDataRoot = saved.second;
    }

    // Each name gives a file of its own under cal/, so cases in one test can use differently
    // scripted calibrators without sharing a loaded library.
    TestCalibratorCopy Calibrator(const std::string& name = "Cal.so")
    {
        return CopyTestCalibrator(KORVEL_TEST_CALIBRATOR, home.Root() / "cal" / name);
    }

    TempHome home;
    LogCapture log;
    std::pair<std::filesystem::path, std::filesystem::path> saved;
};

TEST_F(CalPluginTest, VersionFloorIsThreeAndARefusedOpenSendsNoClose)
{
    // 3.0.0 sits exactly on the floor and passes. 2.9.9 shows that the major number decides first:
    // high minor and patch numbers do not lift it over the floor.
    const struct
    {
        std::uint32_t major, minor, patch;
        const char* line; // null: accepted
    } cases[] = {{3, 0, 0, nullptr},
                 {2, 9, 9, "Plugin version 2.9.9 is too low, minimum is 3.0.0"},
                 {0, 0, 0, "Plugin version 0.0.0 is too low, minimum is 3.0.0"}};
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives Cal0.so, Cal1.so and Cal2.so, a new copy for each version.
        TestCalibratorCopy cal = Calibrator("Cal" + std::to_string(n++) + ".so");
        cal.script->versionMajor = c.major;
        cal.script->versionMinor = c.minor;
        cal.script->versionPatch = c.patch;
        CCalPlugin plugin(cal.path);
        if (!c.line) {
            plugin.Open();
            EXPECT_EQ(plugin.GetLastResult(), 0);
            EXPECT_TRUE(plugin.IsBound());
            EXPECT_EQ(plugin.GetDisplayName(), "Test calibrator");
            continue;
        }
        // The exception carries the general text, while the exact reason with both versions goes
        // to the log.
        EXPECT_EQ(ThrownText([&] { plugin.Open(); }), "CALIBRATOR_OPEN failed");
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        // A refused Open undoes everything: the function is unbound, the library is released and
        // the name is emptied.
        EXPECT_FALSE(plugin.IsBound());
        EXPECT_FALSE(plugin.IsLoaded());
        EXPECT_EQ(plugin.GetDisplayName(), "");
        // Close on such an object neither throws nor sends a command, since a calibrator that was
        // not accepted has no session to end.
        plugin.Close();
        EXPECT_EQ(cal.script->Count(CALIBRATOR_CLOSE), 0u);
    }
}

TEST_F(CalPluginTest, OpenRecordCarriesTheHostsFacts)
{
    TestCalibratorCopy cal = Calibrator();
    // Makes the calibrator write a line through the log function it receives in the open record,
    // which is looked for in the log further down.
    cal.script->logOnOpen = true;
    // The window answers every message with 0. The test needs its handle as a value to find again
    // in the record.
    const platform::HWND owner = platform::CreateWindowHandle([](std::uint32_t, std::uintptr_t, std::intptr_t) {
        return std::intptr_t{0};
    });
    {
        // Close is not called in this block, so the CALIBRATOR_CLOSE expected after it comes from
        // the destructor.
        CCalPlugin plugin(cal.path, owner);
        plugin.Open();
        const std::vector<std::uint8_t>& bytes = cal.script->records.at(0);
        // Asserted before the copy, because memcpy would read past the end of a shorter record.
        ASSERT_EQ(bytes.size(), 188u);
        CALIBRATOR_OPEN_PARAMS open;
        std::memcpy(&open, bytes.data(), sizeof open);
        EXPECT_EQ(open.size, 188u);
        EXPECT_EQ(open.languageId, 9u);
        // The folder is the user data root with "Plugins/" added, in UTF-16 and with its trailing
        // slash, so a plugin can append a file name directly.
        EXPECT_EQ(cal.script->dataFolder, (home.Documents() / "KorvelDSO/Plugins/").u16string());
        EXPECT_EQ(open.logFunction, &LogPrintfV);
        EXPECT_EQ(open.ownerWindow, owner);
        EXPECT_EQ(open.promptMessage, CGlobal::Instance().WM_DSO_CALIBRATOR);
        EXPECT_EQ(open.hostVersionMS, 2u << 16 | 1u);
        EXPECT_EQ(open.hostVersionLS, 5u << 16);
        // The rest of the 188 bytes, from reserved to the end, must be zero and not leftover
        // memory.
        for (std::size_t i = offsetof(CALIBRATOR_OPEN_PARAMS, reserved); i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], 0) << i;
        // The plugin's line through the host's function with its argument list.
        EXPECT_TRUE(log.Has("text 42 narrow"));
    }
    EXPECT_EQ(cal.script->commands, (std::vector<std::uint32_t>{CALIBRATOR_OPEN, CALIBRATOR_CLOSE}));
    // Destroyed after the block, so the handle stays valid for as long as the plugin object holds
    // it.
    platform::DestroyWindowHandle(owner);
}

TEST_F(CalPluginTest, LoadFailuresAndRefusedOpens)
{
    std::filesystem::create_directories(home.Root() / "cal");
    const std::filesystem::path text = home.Root() / "cal/Text.so";
    std::ofstream(text) << "not a library\n";
    CCalPlugin notLibrary(text);
    // The extension is right but the content is plain text, so the failure comes from the loader
    // itself.
    EXPECT_EQ(ThrownText([&] { notLibrary.Load(); }), "LoadLibrary failed.");
    EXPECT_FALSE(notLibrary.IsBound());

    // An acquisition plugin has a version record but no calibrator entry.
    const std::filesystem::path acquisition = home.Root() / "cal/Acquisition.so";
    std::filesystem::copy_file(KORVEL_TEST_ACQUISITION_PLUGIN, acquisition);
    CCalPlugin noEntry(acquisition);
    // Open loads the library on its own when Load was not called. Here loading works and the entry
    // look-up fails, after which the library is released again and no display name remains.
    EXPECT_EQ(ThrownText([&] { noEntry.Open(); }), "GetProcAddress failed.");
    EXPECT_EQ(noEntry.GetDisplayName(), "");
    EXPECT_FALSE(noEntry.IsLoaded());

    // A calibrator can refuse to open by throwing or by returning an error. Both must end in the
    // same text and the same unloaded state, so a caller need not tell them apart.
    for (const bool throws : {true, false}) {
        TestCalibratorCopy cal = Calibrator(throws ? "Throws.so" : "Fails.so");
        cal.script->openThrows = throws;
        cal.script->openResult = CALIBRATOR_ERROR;
        CCalPlugin plugin(cal.path);
        EXPECT_EQ(ThrownText([&] { plugin.Open(); }), "CALIBRATOR_OPEN failed");
        EXPECT_FALSE(plugin.IsBound());
        EXPECT_FALSE(plugin.IsLoaded());
    }
    // Nothing was loaded, so Command has to notice the null function before calling through it.
    CCalPlugin unbound(text);
    EXPECT_EQ(ThrownText([&] { unbound.Command(CALIBRATOR_RESET, nullptr); }), "NULL plugin function");
}

TEST_F(CalPluginTest, CommandTurnsResultsIntoTextsAndKeepsTheResult)
{
    TestCalibratorCopy cal = Calibrator();
    CCalPlugin plugin(cal.path);
    plugin.Open();
    // Results 1 to 6 have a text each. 7 and -1 lie outside that range on either side and share
    // the text for an unknown error.
    const std::pair<std::int32_t, const char*> cases[] = {{1, "[773] Calibrator error"},
                                                          {2, "[774] Calibrator unsupported command"},
                                                          {3, "[775] Calibrator unsupported parameter"},
                                                          {4, "[776] Calibrator operation aborted by user"},
                                                          {5, "[777] Calibrator I/O error"},
                                                          {6, "[778] Calibrator plugin exception"},
                                                          {7, "[779] Calibrator unknown error"},
                                                          {-1, "[779] Calibrator unknown error"}};
    // Runs parallel to cases by index, so a case added there needs its line at the same position
    // here. For an unknown result the line includes the number, which the exception text leaves
    // out.
    const char* const lines[] = {"The calibrator plugin reported an unspecified error.",
                                 "The calibrator plugin reported an unsupported command error.",
                                 "The calibrator plugin reported an unsupported parameter error.",
                                 "The calibrator plugin was aborted by the user.",
                                 "The calibrator plugin reported an I/O error.",
                                 "The calibrator plugin caused an exception.",
                                 "The calibrator reported an unknown error -- 7",
                                 "The calibrator reported an unknown error -- -1"};
    int n = 0;
    for (const auto& [result, text] : cases) {
        cal.script->result = result;
        EXPECT_EQ(ThrownText([&] { plugin.Command(CALIBRATOR_CONFIGURE, nullptr); }), text);
        EXPECT_EQ(plugin.GetLastResult(), result);
        EXPECT_EQ(CCalPlugin::RunResultLine(plugin.GetLastResult()), lines[n++]);
    }
    // Success has no line.
    EXPECT_EQ(CCalPlugin::RunResultLine(0), "");
    cal.script->result = CALIBRATOR_OK;
    // The return value is the new result, 0, while GetLastResult still gives the -1 of the last
    // case above. Success therefore has to be read from the return value.
    EXPECT_EQ(plugin.Command(CALIBRATOR_RESET, nullptr), 0);
    EXPECT_EQ(plugin.GetLastResult(), -1); // kept until the next failure or open

    cal.script->throws = true;
    // An exception inside the plugin does not reach the caller as it is. It becomes result 6, with
    // the same text and the same stored value as a plugin that returns 6.
    EXPECT_EQ(ThrownText([&] { plugin.Reset(); }), "[778] Calibrator plugin exception");
    EXPECT_EQ(plugin.GetLastResult(), CALIBRATOR_EXCEPTION);
    // Switched off before the plugin object is destroyed, because its destructor still sends
    // CALIBRATOR_CLOSE.
    cal.script->throws = false;
}

// Each typed operation: the record the plugin got (zero outside the named fields) and the
// outputs copied back from the plugin's answer.
TEST_F(CalPluginTest, TypedOperationsSendTheirFieldsAndCopyTheirOutputs)
{
    TestCalibratorCopy cal = Calibrator();
    CCalPlugin plugin(cal.path);
    plugin.Open();

    // The ten values all differ, so an output copied from the wrong field shows: minLevel can give
    // nothing but 5, and maxPower nothing but 10.
    CALIBRATOR_LIMITS limitsOut{};
    limitsOut.minFrequency = 1;
    limitsOut.maxFrequency = 2;
    limitsOut.minAmplitude = 3;
    limitsOut.maxAmplitude = 4;
    limitsOut.minLevel = 5;
    limitsOut.maxLevel = 6;
    limitsOut.minPulseWidth = 7;
    limitsOut.maxPulseWidth = 8;
    limitsOut.minPower = 9;
    limitsOut.maxPower = 10;
    CALIBRATOR_MEASUREMENT measured{};
    measured.impedance = 50.5;
    measured.capacitance = 1e-11;
    // An integer in the record that has to arrive as a bool in the caller's variable.
    measured.outOfRange = 1;
    measured.voltage = 0.75;
    measured.power = 2e-3;
    // Replies are stored by command. The four limit queries get the same record, and the checks
    // below show which fields each of them copies out.
    cal.script->replies[CALIBRATOR_GET_WAVEFORM_LIMITS] = Bytes(limitsOut);
    cal.script->replies[CALIBRATOR_GET_DC_LIMITS] = Bytes(limitsOut);
    cal.script->replies[CALIBRATOR_GET_TRIGGER_LIMITS] = Bytes(limitsOut);
    cal.script->replies[CALIBRATOR_GET_POWER_LIMITS] = Bytes(limitsOut);
    for (const std::uint32_t c : {CALIBRATOR_MEASURE_IMPEDANCE, CALIBRATOR_MEASURE_CAPACITANCE,
                                  CALIBRATOR_MEASURE_VOLTAGE, CALIBRATOR_MEASURE_POWER})
        cal.script->replies[c] = Bytes(measured);

    // No reply contains -1, so an output that still holds -1 after a call was not written.
    double a = -1, b = -1, c = -1, d = -1, e = -1, f = -1;
    bool out = false;
    auto clear = [&] { a = b = c = d = e = f = -1, out = false; };

    // One operation: the call, the exact bytes the calibrator must have received, and the check of
    // the outputs. The lambdas refer to the variables of this test, so a case must run inside it.
    struct Case
    {
        const char* name;
        std::uint32_t command;
        std::function<void()> call;
        std::vector<std::uint8_t> sent;
        std::function<void()> check;
    };
    // Starts from a zeroed record and sets the named fields, so the later comparison also proves
    // that everything else was sent as zero. The two helpers below do the same for the other
    // record types.
    auto limits = [](auto fill) {
        CALIBRATOR_LIMITS r{};
        fill(r);
        return Bytes(r);
    };
    auto signal = [](auto fill) {
        CALIBRATOR_SIGNAL r{};
        fill(r);
        return Bytes(r);
    };
    auto measurement = [](auto fill) {
        CALIBRATOR_MEASUREMENT r{};
        fill(r);
        return Bytes(r);
    };
    const std::vector<Case> cases = {
        {"Reset", CALIBRATOR_RESET, [&] { plugin.Reset(); }, {}, [] {}},
        {"GetWaveformLimits sine", CALIBRATOR_GET_WAVEFORM_LIMITS,
         [&] { plugin.GetWaveformLimits(0, 2, 1e3, a, b, c, d, &e, &f); },
         limits([](CALIBRATOR_LIMITS& r) { r.frequency = 1e3; }),
         [&] {
             // The frequency and amplitude pairs come back in order. Impedance 2 leaves
             // highImpedance at 0, which is why the expected record names just the frequency.
             EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({1, 2, 3, 4}));
             EXPECT_EQ(e, -1); // pulse widths only for the pulse
             EXPECT_EQ(f, -1);
         }},
        {"GetWaveformLimits pulse", CALIBRATOR_GET_WAVEFORM_LIMITS,
         [&] { plugin.GetWaveformLimits(4, 1, 5e3, a, b, c, d, &e, &f); },
         limits([](CALIBRATOR_LIMITS& r) {
             // 4 is the pulse, the one waveform here for which the two optional width outputs are
             // filled. Impedance 1 becomes highImpedance 1.
             r.waveform = 4;
             r.highImpedance = 1;
             r.frequency = 5e3;
         }),
         [&] {
             EXPECT_EQ(e, 7);
             EXPECT_EQ(f, 8);
         }},
        {"GetWaveformLimits pulse without widths", CALIBRATOR_GET_WAVEFORM_LIMITS,
         [&] { plugin.GetWaveformLimits(4, 2, 0, a, b, c, d); },
         limits([](CALIBRATOR_LIMITS& r) { r.waveform = 4; }), [&] { EXPECT_EQ(d, 4); }},
        {"SetWaveform 100 ohm", CALIBRATOR_SET_WAVEFORM, [&] { plugin.SetWaveform(4, 16, 1e6, 0.5, 0.1, 2e-9, true); },
         signal([](CALIBRATOR_SIGNAL& r) {
             // highImpedance is absent from this list, so impedance 16 is sent as 0 by
             // SetWaveform. SetDcLevel sends 1 for the same 16, so the two cannot share one
             // conversion.
             r.waveform = 4;
             r.frequency = 1e6;
             r.amplitude = 0.5;
             r.level = 0.1;
             r.pulseWidth = 2e-9;
             r.negatePulse = 1;
         }),
         [] {}},
        {"SetWaveform 1 MOhm", CALIBRATOR_SET_WAVEFORM, [&] { plugin.SetWaveform(1, 0, 10, 1, 0, 0, false); },
         signal([](CALIBRATOR_SIGNAL& r) {
             // Impedance 0 is sent as highImpedance 1. The level, the width and the cleared negate
             // flag are zero and need no line.
             r.waveform = 1;
             r.highImpedance = 1;
             r.frequency = 10;
             r.amplitude = 1;
         }),
         [] {}},
        {"GetDcLimits", CALIBRATOR_GET_DC_LIMITS, [&] { plugin.GetDcLimits(1, a, b); },
         limits([](CALIBRATOR_LIMITS& r) { r.highImpedance = 1; }),
         [&] {
             // The DC limits come from the level pair, 5 and 6, not from the amplitude pair, 3 and
             // 4.
             EXPECT_EQ(a, 5);
             EXPECT_EQ(b, 6);
         }},
        {"SetDcLevel 100 ohm", CALIBRATOR_SET_DC_LEVEL, [&] { plugin.SetDcLevel(16, 0.25); },
         signal([](CALIBRATOR_SIGNAL& r) {
             // Impedance 16 counts as high here, unlike in SetWaveform above.
             r.highImpedance = 1;
             r.level = 0.25;
         }),
         [] {}},
        {"SetDcLevelKvx 50 ohm", CALIBRATOR_SET_DC_LEVEL, [&] { plugin.SetDcLevelKvx(kvx::impedance_t(2), -1.5); },
         signal([](CALIBRATOR_SIGNAL& r) { r.level = -1.5; }), [] {}},
        {"GetTriggerLimits", CALIBRATOR_GET_TRIGGER_LIMITS, [&] { plugin.GetTriggerLimits(1e4, a, b); },
         limits([](CALIBRATOR_LIMITS& r) { r.triggerFrequency = 1e4; }),
         [&] {
             // Trigger limits also use the level pair. The frequency travels in triggerFrequency,
             // so the plain frequency field stays 0.
             EXPECT_EQ(a, 5);
             EXPECT_EQ(b, 6);
         }},
        {"SetTrigger", CALIBRATOR_SET_TRIGGER, [&] { plugin.SetTrigger(0.5, 1e4); },
         signal([](CALIBRATOR_SIGNAL& r) {
             r.level = 0.5;
             r.triggerFrequency = 1e4;
         }),
         [] {}},
        {"PrepareImpedance", CALIBRATOR_PREPARE_IMPEDANCE, [&] { plugin.PrepareImpedance(2); },
         limits([](CALIBRATOR_LIMITS&) {}), [] {}},
        {"MeasureImpedance", CALIBRATOR_MEASURE_IMPEDANCE, [&] { plugin.MeasureImpedance(11, 1, a, out); },
         measurement([](CALIBRATOR_MEASUREMENT& r) {
             // The range code 11 goes through unchanged, and the impedance argument 1 becomes the
             // flag.
             r.highImpedance = 1;
             r.inputRange = 11;
         }),
         [&] {
             EXPECT_EQ(a, 50.5);
             EXPECT_TRUE(out);
         }},
        {"PrepareCapacitance", CALIBRATOR_PREPARE_CAPACITANCE, [&] { plugin.PrepareCapacitance(1); },
         limits([](CALIBRATOR_LIMITS& r) { r.highImpedance = 1; }), [] {}},
        {"MeasureCapacitance", CALIBRATOR_MEASURE_CAPACITANCE, [&] { plugin.MeasureCapacitance(7, 2, a, out); },
         measurement([](CALIBRATOR_MEASUREMENT& r) { r.inputRange = 7; }),
         [&] {
             // Comes from the capacitance field. The same reply also holds an impedance of 50.5,
             // which would show a mix-up.
             EXPECT_EQ(a, 1e-11);
             EXPECT_TRUE(out);
         }},
        {"PrepareVoltage", CALIBRATOR_PREPARE_VOLTAGE, [&] { plugin.PrepareVoltage(); },
         limits([](CALIBRATOR_LIMITS&) {}), [] {}},
        {"MeasureVoltage", CALIBRATOR_MEASURE_VOLTAGE, [&] { plugin.MeasureVoltage(a, out); },
         measurement([](CALIBRATOR_MEASUREMENT&) {}), [&] { EXPECT_EQ(a, 0.75); }},
        {"GetPowerLimits", CALIBRATOR_GET_POWER_LIMITS, [&] { plugin.GetPowerLimits(2, &a, nullptr, &c, &d); },
         limits([](CALIBRATOR_LIMITS&) {}),
         [&] {
             // The outputs are pointers and may be null. The skipped one is the maximum frequency,
             // and the others still get 1, 9 and 10.
             EXPECT_EQ(a, 1);
             EXPECT_EQ(b, -1);
             EXPECT_EQ(c, 9);
             EXPECT_EQ(d, 10);
         }},
        {"MeasurePower", CALIBRATOR_MEASURE_POWER, [&] { plugin.MeasurePower(1, 1e8, a, out); },
         measurement([](CALIBRATOR_MEASUREMENT& r) {
             r.highImpedance = 1;
             r.frequency = 1e8;
         }),
         [&] { EXPECT_EQ(a, 2e-3); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Outputs, commands and records are emptied before each call, so no check can pass on what
        // an earlier case or the opening left behind.
        clear();
        cal.script->commands.clear();
        cal.script->records.clear();
        k.call();
        // Each operation sends exactly one command. This is an assertion because the next line
        // reads the first record.
        ASSERT_EQ(cal.script->commands, std::vector<std::uint32_t>{k.command});
        EXPECT_EQ(cal.script->records[0], k.sent);
        k.check();
    }
}

TEST_F(CalPluginTest, SwitchPathsAndFilters)
{
    TestCalibratorCopy cal = Calibrator();
    CCalPlugin plugin(cal.path);
    plugin.Open();

    // 256 pairs fill the matrix exactly. Pair i is {i, 1000 + i}, so the last slot must hold 256
    // and 1256.
    std::vector<CALIBRATOR_SWITCH_PATH> paths;
    for (int i = 1; i <= 256; ++i)
        paths.push_back({i, 1000 + i});
    plugin.SetSwitchMatrix(paths);
    // SetSwitchMatrix takes the caller's vector and empties it. The cases below show the same
    // after a refusal, so a caller has to build the paths again before a retry.
    EXPECT_TRUE(paths.empty());
    auto matrix = std::make_unique<CALIBRATOR_SWITCH_MATRIX>();
    std::memcpy(matrix.get(), cal.script->records.back().data(), sizeof *matrix);
    EXPECT_EQ(matrix->paths[255].input, 256);
    EXPECT_EQ(matrix->paths[255].output, 1256);
    // The host describes the connections through paths, and the 256 zeros counted here show that
    // inputs is left unused.
    EXPECT_EQ(std::count(std::begin(matrix->inputs), std::end(matrix->inputs), 0), 256);

    paths = {{1, 17}};
    plugin.SetSwitchMatrix(paths);
    std::memcpy(matrix.get(), cal.script->records.back().data(), sizeof *matrix);
    EXPECT_EQ(matrix->paths[0].output, 17);
    // The slot after the single path is zero, so nothing of the 256 paths sent before remains in
    // the record.
    EXPECT_EQ(matrix->paths[1].input, 0);
    EXPECT_EQ(matrix->paths[1].output, 0);

    const std::size_t sent = cal.script->commands.size();
    // One path more than fits. It is refused before anything is sent, which the unchanged number
    // of commands shows.
    paths.assign(257, {1, 2});
    EXPECT_EQ(ThrownText([&] { plugin.SetSwitchMatrix(paths); }), "SetSwitchMatrix called with too many paths.");
    EXPECT_EQ(cal.script->commands.size(), sent);
    EXPECT_TRUE(paths.empty());

    cal.script->result = CALIBRATOR_UNSUPPORTED_PARAMETER;
    paths = {{9, 9}};
    EXPECT_EQ(ThrownText([&] { plugin.SetSwitchMatrix(paths); }), "[775] Calibrator unsupported parameter");
    EXPECT_TRUE(paths.empty());
    cal.script->result = CALIBRATOR_OK;

    // A full list of 256 has no end mark, so reading must stop at the array's end. The last
    // frequency2 is 2e6 * 256 = 512e6.
    auto filters = std::make_unique<CALIBRATOR_FILTER_LIST>();
    for (int i = 0; i < 256; ++i)
        filters->filters[i] = {2, 1e6 * (i + 1), 2e6 * (i + 1)};
    cal.script->replies[CALIBRATOR_GET_FILTERS] = Bytes(*filters);
    std::vector<CALIBRATOR_FILTER> got;
    plugin.GetFilters(&got);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[255].frequency2, 512e6);
    // Type 0 ends the list: entries 0, 1 and 2 are taken, although the ones after index 3 still
    // hold values. The result replaces the 256 filters in got and is not added to them.
    filters->filters[3].type = 0;
    cal.script->replies[CALIBRATOR_GET_FILTERS] = Bytes(*filters);
    plugin.GetFilters(&got);
    EXPECT_EQ(got.size(), 3u);
    // The vector may be left out, and the query then runs without handing its result over.
    plugin.GetFilters();

    plugin.SetFilter({2, 1e7, 2e7});
    // SetFilter sends a whole filter list record in which just selected is filled, so the expected
    // filters array stays zero.
    auto expected = std::make_unique<CALIBRATOR_FILTER_LIST>();
    expected->selected = {2, 1e7, 2e7};
    EXPECT_EQ(cal.script->records.back(), Bytes(*expected));
}

TEST_F(CalPluginTest, IdentitySplitAndDeviceList)
{
    TestCalibratorCopy cal = Calibrator();
    CCalPlugin plugin(cal.path);
    plugin.Open();
    // Copies at most 260 units into a zeroed record. A shorter text is thereby terminated, and one
    // of 260 or more fills the record without a terminator.
    auto identify = [&](const std::u16string& text) {
        CALIBRATOR_IDENTITY_TEXT identity{};
        std::copy(text.begin(), text.begin() + std::min<std::size_t>(text.size(), 260), identity.text);
        cal.script->replies[CALIBRATOR_IDENTIFY] = Bytes(identity);
        plugin.Identify();
    };
    identify(u" Maker , Model 1 , SN42 ");
    EXPECT_EQ(plugin.GetManufacturer(), "Maker");
    EXPECT_EQ(plugin.GetModel(), "Model 1");
    // A field counts when a comma follows it. There are two commas here, so SN42 is not taken as
    // the serial number. The next text has a third comma after it, and there it is.
    EXPECT_EQ(plugin.GetSerialNumber(), "");
    identify(u" Maker , Model 1 , SN42 , more, text");
    EXPECT_EQ(plugin.GetSerialNumber(), "SN42");
    // The identity text is kept as received, with its spaces, while the fields cut from it are
    // trimmed.
    EXPECT_EQ(plugin.GetIdentityText(), " Maker , Model 1 , SN42 , more, text");
    // Without its comma a field keeps its value; a leading comma takes none.
    identify(u"Other,Second");
    EXPECT_EQ(plugin.GetManufacturer(), "Other");
    // "Second" has no comma after it, so the model from the text before stays.
    EXPECT_EQ(plugin.GetModel(), "Model 1");
    identify(u",A,B,C,");
    EXPECT_EQ(plugin.GetManufacturer(), "Other");
    identify(u"no commas at all");
    EXPECT_EQ(plugin.GetManufacturer(), "Other");
    // 260 units without a terminator: read up to the record's end, no further.
    identify(std::u16string(300, u'x'));
    EXPECT_EQ(plugin.GetIdentityText(), std::string(260, 'x'));

    auto devices = std::make_unique<CALIBRATOR_DEVICE_LIST>();
    static const char* const names[10] = {"Zero", "One", "Two", "Three", "Four",
                                          "Five", "Six", "Seven", "Eight", "Nine"};
    for (int i = 0; i < 10; ++i)
        devices->devices[i] = {names[i], 100u + i, 200u + i};
    // The count comes from the plugin and is limited to the ten entries of the array: 11 gives 10
    // and -1 gives 0. The 3 stands last because the checks after the loop read the third device.
    const std::pair<std::int32_t, std::size_t> counts[] = {{0, 0}, {10, 10}, {11, 10}, {-1, 0}, {3, 3}};
    for (const auto& [count, expected] : counts) {
        devices->count = count;
        cal.script->replies[CALIBRATOR_GET_DEVICES] = Bytes(*devices);
        plugin.Identify();
        ASSERT_EQ(plugin.GetDevices().size(), expected) << count;
    }
    EXPECT_EQ(plugin.GetDevices()[2].name, "Two");
    // Index 2 was filled with 100 + 2 and 200 + 2, so each device keeps its own pair of dates.
    EXPECT_EQ(plugin.GetDevices()[2].calibrationDate, 102u);
    EXPECT_EQ(plugin.GetDevices()[2].dueDate, 202u);

    devices->count = 2;
    // A null name is accepted and becomes an empty string.
    devices->devices[0].name = nullptr;
    // The two bytes C3 A9 are valid UTF-8 and stay. FF cannot occur in UTF-8, so it becomes the
    // replacement character, EF BF BD.
    devices->devices[1].name = "Caf\xC3\xA9 \xFF!";
    cal.script->replies[CALIBRATOR_GET_DEVICES] = Bytes(*devices);
    plugin.Identify();
    EXPECT_EQ(plugin.GetDevices()[0].name, "");
    EXPECT_EQ(plugin.GetDevices()[1].name, "Caf\xC3\xA9 \xEF\xBF\xBD!");

    cal.script->result = CALIBRATOR_IO_ERROR;
    EXPECT_EQ(ThrownText([&] { plugin.Identify(); }), "[777] Calibrator I/O error");
    cal.script->result = CALIBRATOR_OK;
}

TEST_F(CalPluginTest, OneLibraryForTwoRolesAndAFailedClose)
{
    TestCalibratorCopy cal = Calibrator();
    {
        // Both objects use the same path and so the same library and script, yet each opens a
        // session of its own. That is why the script counts two opens and later two closes.
        CCalPlugin first(cal.path);
        CCalPlugin second(cal.path);
        first.Open();
        second.Open();
        EXPECT_EQ(cal.script->Count(CALIBRATOR_OPEN), 2u);
        first.Close();
        // Closing clears the state of this object alone. Were the library unloaded with it, the
        // Reset through the second one would call into code that is gone.
        EXPECT_FALSE(first.IsBound());
        EXPECT_EQ(first.GetDisplayName(), "");
        second.Reset(); // the library is still loaded for the other role
        second.Close();
        EXPECT_EQ(cal.script->Count(CALIBRATOR_CLOSE), 2u);
    }
    EXPECT_EQ(cal.script->Count(CALIBRATOR_CLOSE), 2u); // closed objects send nothing more

    // Gives CALIBRATOR_CLOSE a result of its own, so opening still succeeds and the closing fails.
    cal.script->closeResultSet = true;
    cal.script->closeResult = CALIBRATOR_IO_ERROR;
    {
        CCalPlugin plugin(cal.path);
        plugin.Open();
        EXPECT_EQ(ThrownText([&] { plugin.Close(); }), "[777] Calibrator I/O error");
        // A Close that fails changes nothing: the object stays bound, loaded and named, which
        // makes another attempt possible.
        EXPECT_TRUE(plugin.IsBound());
        EXPECT_TRUE(plugin.IsLoaded());
        EXPECT_EQ(plugin.GetDisplayName(), "Test calibrator");
        // The destructor tries once more and swallows the failure.
    }
    // Two closes from the first block, one from the explicit Close that failed and one from the
    // destructor make 4.
    EXPECT_EQ(cal.script->Count(CALIBRATOR_CLOSE), 4u);
}

TEST_F(CalPluginTest, OnlyTheExactProgramPathBindsTheBuiltInCalibrator)
{
    // A real calibrator library lies at the program's path, so the unloaded state below proves
    // that the path alone selected the built-in one and the file was not opened.
    TestCalibratorCopy cal = Calibrator("KorvelDSO.so");
    CGlobal::Instance().m_programPath = cal.path;
    CCalPlugin builtIn(cal.path);
    builtIn.Load();
    EXPECT_TRUE(builtIn.IsBound());
    EXPECT_FALSE(builtIn.IsLoaded());
    EXPECT_EQ(builtIn.GetDisplayName(), "Simulator calibrator plugin");
    builtIn.Unload();

    std::string upper = cal.path.string();
    // "KorvelDSO.so" has 12 characters, so this changes the case of the file name and leaves the
    // folders as they are.
    upper.replace(upper.size() - 12, 12, "KORVELDSO.so");
    CCalPlugin otherCase(upper);
    // The other spelling is not taken for the program, so it goes to the loader as an ordinary
    // library, and no file of that name exists.
    EXPECT_EQ(ThrownText([&] { otherCase.Load(); }), "LoadLibrary failed.");
    EXPECT_EQ(cal.script->commands.size(), 0u);
}

} // namespace
} // namespace korvel::test
